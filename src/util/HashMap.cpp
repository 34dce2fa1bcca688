// HashMap: the map, its table of MapItems and its two iterators.
#include "util/HashMap.h"

#include <utility>

#include "lang/AssertionError.h"
#include "util/LinkedList.h"
#include "util/Map.h"

// One entry: the key object that created it and the value reference.
class HashMap::MapItem : public Item {
public:
    // The value starts out null; put() fills it in right after the item is created.
    explicit MapItem(Ptr<Object> const& key) : _key(key) {}

    Ptr<Object> _key;
    Ptr<Object> _value;
};

// Hashes and compares by the key objects' own hashCode() and equals().
class HashMap::MapMap final : public Map<Ptr<Object>, HashMap::MapItem> {
public:
    // Keys that are equal must return the same hash, and neither may change while the key is in
    // the map, or lookups miss the entry. A null key fails the assertion.
    int32_t hashCode(Ptr<Object> const& key) const override {
        TVLO_ASSERT(key);
        return key->hashCode();
    }
    // The key being looked up is asked, with the stored key as argument.
    bool keyEqualsItemsKey(Ptr<Object> const& key, MapItem const* item) const override {
        return key->equals(item->_key);
    }
    MapItem* newItem(Ptr<Object> const& key) const override { return new MapItem(key); }
};

// Gives the key objects; keeps the map alive.
class HashMap::KeysIterator : public TableIterator<MapIterator<Ptr<Object>>, HashMap::MapMap> {
public:
    using TableIterator::TableIterator;
    Ptr<Object> next() override { return step()->_key; }
    // Reads the value from the entry itself, sparing the caller a second lookup with get().
    Ptr<Object> getValue() const override { return valueItem()->_value; }
};

// Gives the values; keeps the map alive.
class HashMap::ValuesIterator : public TableIterator<Iterator<Ptr<Object>>, HashMap::MapMap> {
public:
    using TableIterator::TableIterator;
    Ptr<Object> next() override { return step()->_value; }
};

namespace {

// The map stores what it is given through non-const references.
Ptr<Object> unconst(Ptr<Object const> const& object) { return Ptr<Object>(const_cast<Object*>(object.get())); }

} // namespace

// The table is a raw pointer owned by this map alone and deleted in the destructor.
HashMap::HashMap() : _map(new MapMap()) {}

HashMap::~HashMap() { delete _map; }

Ptr<HashMap> HashMap::New() { return Ptr<HashMap>(new HashMap()); }

int HashMap::size() const { return _map->size(); }

void HashMap::clear() { _map->clear(); }

// Tells a missing key from one stored with a null value, which get() cannot.
bool HashMap::containsKey(Ptr<Object const> const& key) const { return _map->find(unconst(key)) != nullptr; }

// Null means either no entry or an entry whose value is null.
Ptr<Object> HashMap::get(Ptr<Object const> const& key) const {
    MapItem* item = _map->find(unconst(key));
    return item ? item->_value : Ptr<Object>();
}

Ptr<Object> HashMap::put(Ptr<Object const> const& key, Ptr<Object const> const& value) {
    // An entry that already exists keeps its original key object; only its value is replaced.
    MapItem* item = _map->findOrCreate(unconst(key));
    // The old reference is moved out before the new one is stored, so the caller receives it; for
    // a new entry it is null.
    Ptr<Object> previous = std::move(item->_value);
    item->_value = unconst(value);
    return previous;
}

Ptr<Object> HashMap::remove(Ptr<Object const> const& key) {
    MapItem* item = _map->find(unconst(key));
    if (!item) return Ptr<Object>();
    // Taken out first, as the item must not be used once it has been removed.
    Ptr<Object> value = std::move(item->_value);
    _map->removeItem(item);
    return value;
}

// A shallow copy: the new map has its own entries but shares the key and value objects with this
// one.
Ptr<HashMap> HashMap::clone() const {
    Ptr<HashMap> copy = New();
    // successor(nullptr) gives the first entry and null ends the walk, so an empty map yields an
    // empty copy.
    for (MapItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        copy->put(item->_key, item->_value);
    }
    return copy;
}

Ptr<MapIterator<Ptr<Object>>> HashMap::keys() const {
    // The map is passed along with its table because the iterator has to keep the table's owner
    // alive.
    return Ptr<MapIterator<Ptr<Object>>>(new KeysIterator(this, _map));
}

Ptr<Iterator<Ptr<Object>>> HashMap::iterator() const {
    return Ptr<Iterator<Ptr<Object>>>(new ValuesIterator(this, _map));
}

// The list holds references to the same key objects, but later puts and removals in the map do not
// alter it.
Ptr<LinkedList> HashMap::keysToList() const {
    Ptr<LinkedList> list(new LinkedList());
    for (MapItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        list->addLast(item->_key);
    }
    return list;
}

Ptr<LinkedList> HashMap::toList() const {
    Ptr<LinkedList> list(new LinkedList());
    // The same walk as in keysToList(), so while the map is unchanged, the values stand in the
    // order of their keys there.
    for (MapItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        list->addLast(item->_value);
    }
    return list;
}
