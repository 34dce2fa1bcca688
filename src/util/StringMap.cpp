// StringMap: the map, its table of MapItems and its two iterators.
#include "util/StringMap.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "util/LinkedList.h"
#include "util/Map.h"
#include "util/StringKeyIndex.h"
#include "util/StringSet.h"

// One entry: the value reference and the key's own copy, whose text follows
// the item in the same heap block (made by make(), freed by delete).
class StringMap::MapItem : public Item {
public:
    static MapItem* make(StringDsc const& key) {
        void* block = ::operator new(sizeof(MapItem) + static_cast<std::size_t>(key.length) + 1);
        return new (block) MapItem(key);
    }
    // The block is the item and its text: freed without the item's size.
    static void operator delete(void* block) { ::operator delete(block); }

    StringDsc key() const { return StringDsc(text(), _length); }

    Ptr<Object> _value;
    // Kept by the lookup index: the low half of its hash of the key.
    uint32_t _indexHash;

private:
    explicit MapItem(StringDsc const& key) : _length(key.length) {
        char* copy = text();
        if (key.length > 0) memcpy(copy, key.pointer, static_cast<std::size_t>(key.length));
        copy[key.length] = '\0';
    }
    char* text() const { return reinterpret_cast<char*>(const_cast<MapItem*>(this) + 1); }

    int32_t _length;
};

// Hashes and compares keys as StringSet does.
class StringMap::MapMap final : public Map<StringDsc, StringMap::MapItem, StringKeyIndex<StringMap::MapItem>> {
public:
    explicit MapMap(bool caseSensitive) : _caseSensitive(caseSensitive) { index().setCaseSensitive(caseSensitive); }

    int32_t hashCode(StringDsc const& key) const override { return StringSet::keyHash(key); }
    bool keyEqualsItemsKey(StringDsc const& key, MapItem const* item) const override {
        return StringSet::keysEqual(key, item->key(), _caseSensitive);
    }
    MapItem* newItem(StringDsc const& key) const override { return MapItem::make(key); }

    bool _caseSensitive;
};

// Gives copies of the keys; keeps the map alive.
class StringMap::KeysIterator : public TableIterator<MapIterator<String>, StringMap::MapMap> {
public:
    using TableIterator::TableIterator;
    String next() override { return String(step()->key()); }
    Ptr<Object> getValue() const override { return valueItem()->_value; }
};

// Gives the values; keeps the map alive.
class StringMap::ValuesIterator : public TableIterator<Iterator<Ptr<Object>>, StringMap::MapMap> {
public:
    using TableIterator::TableIterator;
    Ptr<Object> next() override { return step()->_value; }
};

StringMap::StringMap(int flags) : _map(new MapMap((flags & 1) != 0)) {}

StringMap::~StringMap() { delete _map; }

int StringMap::size() const { return _map->size(); }

void StringMap::clear() { _map->clear(); }

bool StringMap::containsKey(StringDsc const& key) const { return _map->find(key) != nullptr; }

Ptr<Object> StringMap::get(StringDsc const& key) const {
    MapItem* item = _map->find(key);
    return item ? item->_value : Ptr<Object>();
}

void StringMap::put(StringDsc const& key, Ptr<Object> value) { _map->findOrCreate(key)->_value = std::move(value); }

Ptr<Object> StringMap::remove(StringDsc const& key) const {
    MapItem* item = _map->find(key);
    if (!item) return Ptr<Object>();
    Ptr<Object> value = std::move(item->_value);
    _map->removeItem(item);
    return value;
}

void StringMap::retainAllKeys(Ptr<StringSet const> set) {
    _map->removeItemsIf([&set](MapItem const* item) { return !set->contains(item->key()); });
}

Ptr<StringMap> StringMap::clone() const {
    Ptr<StringMap> copy(new StringMap(_map->_caseSensitive ? 1 : 0));
    for (MapItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        copy->put(item->key(), item->_value);
    }
    return copy;
}

Ptr<MapIterator<String>> StringMap::keys() const { return Ptr<MapIterator<String>>(new KeysIterator(this, _map)); }

Ptr<Iterator<Ptr<Object>>> StringMap::iterator() const {
    return Ptr<Iterator<Ptr<Object>>>(new ValuesIterator(this, _map));
}

Ptr<LinkedList> StringMap::keysToList() const {
    Ptr<LinkedList> list(new LinkedList());
    for (MapItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        list->addLast(StringObject::New(item->key()));
    }
    return list;
}

Ptr<LinkedList> StringMap::toList() const {
    Ptr<LinkedList> list(new LinkedList());
    for (MapItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        list->addLast(item->_value);
    }
    return list;
}
