// HashMap: a hashed map from objects to objects.
#ifndef TVLO_UTIL_HASHMAP_H
#define TVLO_UTIL_HASHMAP_H

#include "lang/Object.h"
#include "util/Iterator.h"
#include "util/LinkedList.h"

// Maps Ptr<Object> keys, hashed and compared by their own hashCode() and
// equals(), to Ptr<Object> values. Both are shared with the caller, not copied:
// a key must not change its hash or equality while in the map. A null key
// fails an assertion; a null value is allowed. Iteration order is Map's.
// Handled through Ptr<HashMap>; an iterator keeps a map that a Ptr holds
// alive (one on the stack or inside another object must outlive its
// iterators). No operation locks: users sharing a map between threads lock it
// themselves.
class HashMap : public Object {
public:
    class MapItem;
    class MapMap;
    class KeysIterator;
    class ValuesIterator;

    HashMap();
    ~HashMap() override;
    static Ptr<HashMap> New();

    int size() const;
    void clear();
    bool containsKey(Ptr<Object const> const& key) const;
    // Null when the key is missing (or its value is null).
    Ptr<Object> get(Ptr<Object const> const& key) const;
    // The previous value, null for a new key. An equal key already present
    // stays the map's key object.
    Ptr<Object> put(Ptr<Object const> const& key, Ptr<Object const> const& value);
    // The value of the removed entry; null when the key is missing.
    Ptr<Object> remove(Ptr<Object const> const& key);
    // A new map holding the same key and value objects, put in iteration order.
    Ptr<HashMap> clone() const;
    // next() gives each key object, getValue() its value.
    Ptr<MapIterator<Ptr<Object>>> keys() const;
    Ptr<Iterator<Ptr<Object>>> iterator() const;
    // The key objects, resp. the value objects, in iteration order.
    Ptr<LinkedList> keysToList() const;
    Ptr<LinkedList> toList() const;

private:
    MapMap* _map;
};

#endif
