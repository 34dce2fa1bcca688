// StringKeyIndex: the lookup index of the string-keyed hash tables.
#ifndef TVLO_UTIL_STRINGKEYINDEX_H
#define TVLO_UTIL_STRINGKEYINDEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "lang/HugePageArray.h"
#include "lang/String.h"
#include "util/StringKeyHash.h"
#include "util/StringSet.h"

// Finds the items of a Map<StringDsc, I> by a strong hash of their keys, so
// that a lookup does not walk the runs of keys that share the table's own
// hash ("key1", "key7" ... fall on few values of it). The table's buckets and
// iteration order stay as they are; the index only points at the items and
// owns none. An open-addressing array of 8-byte slots, each the item's
// address with the top 16 bits of its key's hash above it (so that a lookup
// fetches only the item whose key it very likely is, and a missing key
// usually reads no item at all), linear probing, at most four fifths full
// (a missing key probes 13 slots on average at that fill, two cache lines):
// 10 to 20 bytes per item. Items provide `key()`, a StringDsc whose
// text stays in place while the item lives; growing hashes the keys again,
// unless the item has a uint32_t `_indexHash` that keeps the low half of
// the hash for it.
// Built when the table reaches MinItems; below that lookups walk the bucket.
// Never throws: when it cannot get memory, or an item lies above the 48-bit
// addresses a slot holds, it drops itself, and lookups walk the buckets until
// a later insertion builds it again. Not thread-safe.
template <class I> class StringKeyIndex {
public:
    static constexpr bool Enabled = true;
    static constexpr int32_t MinItems = 8;

    StringKeyIndex() : _slots(nullptr), _mask(0), _used(0), _live(0), _caseSensitive(false) {}
    ~StringKeyIndex() { freeSlots(_slots, _mask + 1); }
    StringKeyIndex(StringKeyIndex const&) = delete;
    StringKeyIndex& operator=(StringKeyIndex const&) = delete;

    bool active() const { return _slots != nullptr; }
    // Keys compared exactly, or with ASCII letters matching their other case
    // (the default), as StringSet::keysEqual does.
    void setCaseSensitive(bool caseSensitive) { _caseSensitive = caseSensitive; }

    // StringKeyHash::indexHash: keys equal under either case rule hash alike.
    static uint64_t hash(StringDsc const& key);

    // The item whose key equals `key`, whose hash is `h`; null when none.
    // Only while active().
    I* find(StringDsc const& key, uint64_t h) const;

    // Indexes `item`, whose key hashes to `h` and is not indexed yet.
    void insert(I* item, uint64_t h) noexcept;
    // Forgets `item`, which is indexed.
    void erase(I const* item) noexcept;
    // Forgets every item; the array is kept.
    void clear() noexcept;
    // Indexes the items `next` gives one by one (null ends them); false, and
    // the index inactive, when the array cannot be had.
    template <class Next> bool build(int32_t count, Next next) noexcept;

private:
    // A slot is 0 when empty, Erased when its item was erased (probing
    // passes over it), else the item's address with tag() in the top bits.
    using Slot = uint64_t;
    static constexpr Slot Erased = 1;
    static constexpr int AddressBits = 48;
    static constexpr Slot AddressMask = (Slot{1} << AddressBits) - 1;
    static Slot tag(uint64_t h) { return h >> AddressBits << AddressBits; }
    static I* itemOf(Slot slot) { return reinterpret_cast<I*>(static_cast<uintptr_t>(slot & AddressMask)); }
    // The slot of `item`, or 0 when its address does not fit.
    static Slot slotFor(I const* item, uint64_t h) {
        auto const address = static_cast<Slot>(reinterpret_cast<uintptr_t>(item));
        return address >> AddressBits ? 0 : address | tag(h);
    }
    bool keyMatches(StringDsc const& key, I const* item) const;
    // The hash of the key of the item in `slot` as place() uses it: the whole
    // hash, or, when the item keeps `_indexHash`, that low half under the
    // tag() the slot holds, without reading the key.
    static uint64_t rehashed(Slot slot);
    // Keeps the low half of `h` in `item` when it has `_indexHash`.
    static void remember(I* item, uint64_t h);

    // A zeroed array of `capacity` slots, in huge pages from 2 MiB on (a
    // lookup then rarely waits for the page tables as well); null without
    // memory.
    static Slot* allocateSlots(std::size_t capacity) noexcept;
    static void freeSlots(Slot* slots, std::size_t capacity) noexcept;

    // Room for `count` items at most four fifths full, at least 16 slots.
    static std::size_t capacityFor(int32_t count);
    // Moves the live items into a new array of `capacity` slots.
    bool rehash(std::size_t capacity) noexcept;
    void place(Slot slot, uint64_t h) noexcept;
    void drop() noexcept;

    Slot* _slots;
    std::size_t _mask;
    // Slots in use, erased ones included; items indexed.
    int32_t _used;
    int32_t _live;
    bool _caseSensitive;
};

template <class I> uint64_t StringKeyIndex<I>::hash(StringDsc const& key) { return StringKeyHash::indexHash(key); }

namespace stringkeyindex {

template <class I, class = void> struct HasIndexHash : std::false_type {};
template <class I> struct HasIndexHash<I, decltype(void(std::declval<I&>()._indexHash))> : std::true_type {};

} // namespace stringkeyindex

template <class I> uint64_t StringKeyIndex<I>::rehashed(Slot slot) {
    I const* item = itemOf(slot);
    if constexpr (stringkeyindex::HasIndexHash<I>::value)
        return tag(slot) | item->_indexHash;
    else
        return hash(item->key());
}

template <class I> void StringKeyIndex<I>::remember(I* item, uint64_t h) {
    if constexpr (stringkeyindex::HasIndexHash<I>::value) item->_indexHash = static_cast<uint32_t>(h);
}

template <class I> bool StringKeyIndex<I>::keyMatches(StringDsc const& key, I const* item) const {
    return StringSet::keysEqual(key, item->key(), _caseSensitive);
}

template <class I> I* StringKeyIndex<I>::find(StringDsc const& key, uint64_t h) const {
    Slot const wanted = tag(h);
    for (std::size_t i = h & _mask;; i = (i + 1) & _mask) {
        Slot const slot = _slots[i];
        if (slot == 0) return nullptr;
        if ((slot & ~AddressMask) == wanted && slot != Erased) {
            I* item = itemOf(slot);
            if (keyMatches(key, item)) return item;
        }
    }
}

template <class I> std::size_t StringKeyIndex<I>::capacityFor(int32_t count) {
    std::size_t capacity = 16;
    while (capacity * 4 / 5 < static_cast<std::size_t>(count) + 1)
        capacity *= 2;
    return capacity;
}

template <class I> void StringKeyIndex<I>::place(Slot slot, uint64_t h) noexcept {
    std::size_t i = h & _mask;
    while (_slots[i] > Erased)
        i = (i + 1) & _mask;
    if (_slots[i] == 0) ++_used;
    _slots[i] = slot;
}

template <class I> typename StringKeyIndex<I>::Slot* StringKeyIndex<I>::allocateSlots(std::size_t capacity) noexcept {
    std::size_t const bytes = capacity * sizeof(Slot);
    void* block = HugePageArray::allocate(bytes, alignof(Slot));
    if (block) memset(block, 0, bytes);
    return static_cast<Slot*>(block);
}

template <class I> void StringKeyIndex<I>::freeSlots(Slot* slots, std::size_t capacity) noexcept {
    HugePageArray::free(slots, capacity * sizeof(Slot), alignof(Slot));
}

template <class I> bool StringKeyIndex<I>::rehash(std::size_t capacity) noexcept {
    Slot* fresh = allocateSlots(capacity);
    if (!fresh) return false;
    Slot* old = _slots;
    std::size_t const oldCapacity = old ? _mask + 1 : 0;
    _slots = fresh;
    _mask = capacity - 1;
    _used = 0;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (i + 8 < oldCapacity && old[i + 8] > Erased) __builtin_prefetch(itemOf(old[i + 8]));
        if (old[i] > Erased) place(old[i], rehashed(old[i]));
    }
    freeSlots(old, oldCapacity);
    return true;
}

template <class I> void StringKeyIndex<I>::insert(I* item, uint64_t h) noexcept {
    Slot const slot = slotFor(item, h);
    if (slot == 0) {
        drop();
        return;
    }
    if (static_cast<std::size_t>(_used) + 1 > (_mask + 1) * 4 / 5) {
        // Erased slots are cleaned out at the same size; live items double it.
        if (!rehash(capacityFor(_live))) {
            drop();
            return;
        }
    }
    remember(item, h);
    place(slot, h);
    ++_live;
}

template <class I> void StringKeyIndex<I>::erase(I const* item) noexcept {
    uint64_t const h = hash(item->key());
    Slot const slot = slotFor(item, h);
    for (std::size_t i = h & _mask;; i = (i + 1) & _mask) {
        if (_slots[i] == slot) {
            _slots[i] = Erased;
            --_live;
            return;
        }
        if (_slots[i] == 0) return;
    }
}

template <class I> void StringKeyIndex<I>::clear() noexcept {
    for (std::size_t i = 0; _slots && i <= _mask; ++i)
        _slots[i] = 0;
    _used = 0;
    _live = 0;
}

template <class I> template <class Next> bool StringKeyIndex<I>::build(int32_t count, Next next) noexcept {
    drop();
    if (!rehash(capacityFor(count))) return false;
    for (I* item = next(nullptr); item; item = next(item)) {
        uint64_t const h = hash(item->key());
        Slot const slot = slotFor(item, h);
        if (slot == 0) {
            drop();
            return false;
        }
        remember(item, h);
        place(slot, h);
        ++_live;
    }
    return true;
}

template <class I> void StringKeyIndex<I>::drop() noexcept {
    freeSlots(_slots, _mask + 1);
    _slots = nullptr;
    _mask = 0;
    _used = 0;
    _live = 0;
}

#endif
