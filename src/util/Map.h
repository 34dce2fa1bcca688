// Map<K,I>, the chained hash table under the hashed collections, and
// TableIterator, the common part of their iterators.
#ifndef TVLO_UTIL_MAP_H
#define TVLO_UTIL_MAP_H

#include <cstdint>
#include <new>

#include "lang/Exception.h"
#include "lang/Object.h"
#include "util/DList.h"

// A counted reference to `collection` when a Ptr holds it already, else null:
// an iterator that took the first reference would delete a collection that
// lives on the stack or inside another object.
inline Ptr<Object> keptAlive(Object const* collection) {
    return collection->getRefCount() > 0 ? Ptr<Object>(const_cast<Object*>(collection)) : Ptr<Object>();
}

// No lookup index: every lookup walks the bucket of its key.
struct NoIndex {
    static constexpr bool Enabled = false;
};

// Buckets of List<I> that own their items; a derived class gives the key hash
// and comparison and makes the items. Each item caches its hash in
// Item::_hashCode. Iteration runs through the buckets in ascending index, each
// head to tail: with at most 7 items, one bucket in insertion order. Doubles
// when an insertion brings the count to 4 * buckets + 4; never shrinks.
// `Index` may find items faster than the buckets (StringKeyIndex); it changes
// nothing that iteration shows.
// Not thread-safe: the owning collection's users serialise access.
template <class K, class I, class Index = NoIndex> class Map {
public:
    using ItemType = I;

    // A table of this many buckets no longer grows.
    static constexpr int32_t MaxBucketCount = 1 << 30;

    Map() : _bucketCount(1), _buckets(&_firstBucket), _count(0), _created(false) {}
    Map(Map const&) = delete;
    Map& operator=(Map const&) = delete;

    virtual int32_t hashCode(K const& key) const = 0;
    virtual bool keyEqualsItemsKey(K const& key, I const* item) const = 0;
    // A new item holding a copy of `key` and no value.
    virtual I* newItem(K const& key) const = 0;
    virtual ~Map();
    // Deletes every item, head first in each bucket; the bucket count stays.
    virtual void clear();

    int size() const { return _count; }
    int bucketCount() const { return _bucketCount; }
    // True when the last findOrCreate() added its item, false when it found one.
    bool wasCreated() const { return _created; }

    // Null when no item has the key.
    I* find(K const& key) const;
    // The item of `key`, appended to its bucket when missing. When memory for
    // the item runs out, std::bad_alloc leaves the table unchanged; when it
    // runs out for a larger bucket array, the item is added and the table keeps
    // its size until a later insertion.
    I* findOrCreate(K const& key);
    // Unlinks and deletes `item`, which must be in this table.
    void removeItem(I* item);

    // The item iteration visits after `item`: the first item for null, null
    // after the last.
    I* successor(I const* item) const;

    // The steps of the collections' iterators, whose position is `item` (the
    // item last returned, or after a removal the one to return next) and
    // `removed` (true right after a removal).
    bool hasNextItem(I const* item, bool removed) const;
    // Throws NoSuchElementException "No such element" at the end.
    I* nextItem(I*& item, bool& removed) const;
    // Throws IllegalStateException "remove invoked twice" or "next not invoked
    // prior to remove".
    void removeAt(I*& item, bool& removed);
    // Throws IllegalStateException "getValue invoked after remove" or "next
    // not invoked prior to getValue" unless `item` has a value to give.
    static void checkValueAt(I const* item, bool removed);

    // Removes every item for which `doomed(item)` holds, examining each item
    // once in iteration order.
    template <class Pred> void removeItemsIf(Pred doomed);

    // Twice `bucketCount`, or `bucketCount` itself when twice would pass
    // MaxBucketCount.
    static int32_t grownBucketCount(int32_t bucketCount) {
        return bucketCount <= MaxBucketCount / 2 ? bucketCount * 2 : bucketCount;
    }

protected:
    Index& index() { return _index; }

private:
    List<I>& bucketOf(int32_t hash) const { return _buckets[hash & (_bucketCount - 1)]; }
    I* findHashed(K const& key, int32_t hash) const;
    // The item of `key` by the index, which is active; `strong` its hash there.
    I* findIndexed(K const& key, uint64_t strong) const { return _index.find(key, strong); }
    void grow();

    int32_t _bucketCount;
    List<I> _firstBucket;
    List<I>* _buckets;
    int32_t _count;
    bool _created;
    Index _index;
};

template <class K, class I, class Index> Map<K, I, Index>::~Map() {
    if (_buckets != &_firstBucket) {
        // The order in which delete[] would destroy the lists, last bucket
        // first and each head first, fetching the head of a bucket to come.
        for (int32_t i = _bucketCount; i-- > 0;) {
            if (i >= 4) {
                if (I* ahead = _buckets[i - 4].first()) __builtin_prefetch(ahead);
            }
            List<I>& bucket = _buckets[i];
            I* item = bucket.first();
            bucket.forgetItems();
            while (item) {
                I* next = static_cast<I*>(static_cast<Item*>(item)->_next);
                if (next) __builtin_prefetch(next);
                delete item;
                item = next;
            }
        }
        delete[] _buckets;
    }
}

template <class K, class I, class Index> void Map<K, I, Index>::clear() {
    if constexpr (Index::Enabled) _index.clear();
    for (int32_t i = 0; i < _bucketCount; ++i) {
        List<I>& bucket = _buckets[i];
        while (I* item = bucket.first()) {
            bucket.unlink(item);
            delete item;
        }
    }
    _count = 0;
}

template <class K, class I, class Index> I* Map<K, I, Index>::find(K const& key) const {
    if constexpr (Index::Enabled) {
        if (_index.active()) return findIndexed(key, Index::hash(key));
    }
    return findHashed(key, hashCode(key));
}

template <class K, class I, class Index> I* Map<K, I, Index>::findHashed(K const& key, int32_t hash) const {
    List<I> const& bucket = bucketOf(hash);
    for (I* item = bucket.first(); item; item = bucket.next(item)) {
        if (item->_hashCode == hash && keyEqualsItemsKey(key, item)) return item;
    }
    return nullptr;
}

template <class K, class I, class Index> I* Map<K, I, Index>::findOrCreate(K const& key) {
    uint64_t strong = 0;
    int32_t hash = 0;
    I* found = nullptr;
    bool indexed = false;
    if constexpr (Index::Enabled) {
        indexed = _index.active();
        if (indexed) {
            strong = Index::hash(key);
            found = findIndexed(key, strong);
        }
    }
    if (!indexed) {
        hash = hashCode(key);
        found = findHashed(key, hash);
    }
    if (found) {
        _created = false;
        return found;
    }
    if (indexed) hash = hashCode(key);
    I* item = newItem(key);
    item->_hashCode = hash;
    List<I>& bucket = bucketOf(hash);
    bucket.linkAfter(bucket.last(), item);
    ++_count;
    _created = true;
    if constexpr (Index::Enabled) {
        if (indexed)
            _index.insert(item, strong);
        else if (_count >= Index::MinItems)
            _index.build(_count, [this](I const* previous) { return successor(previous); });
    }
    if (_count / 4 > _bucketCount) grow();
    return item;
}

template <class K, class I, class Index> void Map<K, I, Index>::removeItem(I* item) {
    if constexpr (Index::Enabled) {
        if (_index.active()) _index.erase(item);
    }
    bucketOf(item->_hashCode).unlink(item);
    --_count;
    delete item;
}

template <class K, class I, class Index> void Map<K, I, Index>::grow() {
    int32_t const newCount = grownBucketCount(_bucketCount);
    if (newCount == _bucketCount) return;
    List<I>* newBuckets;
    try {
        newBuckets = new List<I>[static_cast<size_t>(newCount)];
    } catch (std::bad_alloc const&) {
        return;
    }
    // Taking each old bucket from its head keeps the relative order of the
    // items that land in the same new bucket. Old bucket i feeds only new
    // buckets i and i + _bucketCount, so a group of old buckets can be walked
    // side by side, one item of each in turn, with the same result: the walks
    // wait on memory together instead of one after another.
    constexpr int32_t Group = 8;
    for (int32_t first = 0; first < _bucketCount; first += Group) {
        int32_t const width = _bucketCount - first < Group ? _bucketCount - first : Group;
        I* cursor[Group];
        for (int32_t k = 0; k < width; ++k)
            cursor[k] = _buckets[first + k].first();
        for (bool moved = true; moved;) {
            moved = false;
            for (int32_t k = 0; k < width; ++k) {
                I* item = cursor[k];
                if (!item) continue;
                moved = true;
                cursor[k] = static_cast<I*>(static_cast<Item*>(item)->_next);
                if (cursor[k]) __builtin_prefetch(cursor[k]);
                List<I>& target = newBuckets[item->_hashCode & (newCount - 1)];
                target.linkAfter(target.last(), item);
            }
        }
        for (int32_t k = 0; k < width; ++k)
            _buckets[first + k].forgetItems();
    }
    if (_buckets != &_firstBucket) delete[] _buckets;
    _buckets = newBuckets;
    _bucketCount = newCount;
}

template <class K, class I, class Index> I* Map<K, I, Index>::successor(I const* item) const {
    int32_t index = 0;
    if (item) {
        if (Item* next = item->_next) return static_cast<I*>(next);
        index = (item->_hashCode & (_bucketCount - 1)) + 1;
    }
    for (; index < _bucketCount; ++index) {
        if (I* head = _buckets[index].first()) return head;
    }
    return nullptr;
}

template <class K, class I, class Index> bool Map<K, I, Index>::hasNextItem(I const* item, bool removed) const {
    return removed ? item != nullptr : successor(item) != nullptr;
}

template <class K, class I, class Index> I* Map<K, I, Index>::nextItem(I*& item, bool& removed) const {
    I* candidate = removed ? item : successor(item);
    if (!candidate) throw NoSuchElementException("No such element");
    item = candidate;
    removed = false;
    return candidate;
}

template <class K, class I, class Index> void Map<K, I, Index>::removeAt(I*& item, bool& removed) {
    if (removed) throw IllegalStateException("remove invoked twice");
    if (!item) throw IllegalStateException("next not invoked prior to remove");
    I* following = successor(item);
    removeItem(item);
    item = following;
    removed = true;
}

template <class K, class I, class Index> void Map<K, I, Index>::checkValueAt(I const* item, bool removed) {
    if (removed) throw IllegalStateException("getValue invoked after remove");
    if (!item) throw IllegalStateException("next not invoked prior to getValue");
}

template <class K, class I, class Index> template <class Pred> void Map<K, I, Index>::removeItemsIf(Pred doomed) {
    // After a deletion the walk resumes from the item before the deleted one,
    // whose successor is now the item that followed it.
    I* previous = nullptr;
    I* current = successor(nullptr);
    while (current) {
        if (doomed(static_cast<I const*>(current))) {
            removeItem(current);
            current = successor(previous);
        } else {
            previous = current;
            current = successor(current);
        }
    }
}

// The part every iterator over a Map shares: the collection it keeps alive,
// its table, and the position (the item last returned, or after a removal the
// item next() returns, with `_removed` set). `Base` is the iterator
// interface; a subclass gives next(), and getValue() for the key iterators.
template <class Base, class Table> class TableIterator : public Base {
    using I = typename Table::ItemType;

public:
    // Keeps `owner` alive when a Ptr holds it; a collection no Ptr holds (on
    // the stack, a member) belongs to its owner, who must keep it while
    // iterating.
    TableIterator(Object const* owner, Table* table)
        : _owner(keptAlive(owner)), _table(table), _item(nullptr), _removed(false) {}

    bool hasNext() const override { return _table->hasNextItem(_item, _removed); }
    void remove() override { _table->removeAt(_item, _removed); }

protected:
    // Moves to the next item; throws NoSuchElementException at the end.
    I* step() { return _table->nextItem(_item, _removed); }
    // The item whose value getValue() gives; throws IllegalStateException
    // before the first next() and right after a remove().
    I const* valueItem() const {
        Table::checkValueAt(_item, _removed);
        return _item;
    }

private:
    Ptr<Object> _owner;
    Table* _table;
    I* _item;
    bool _removed;
};

#endif
