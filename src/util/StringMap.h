// StringMap: a hashed map from string keys to objects.
#ifndef TVLO_UTIL_STRINGMAP_H
#define TVLO_UTIL_STRINGMAP_H

#include "lang/Object.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "util/Iterator.h"
#include "util/LinkedList.h"
#include "util/StringSet.h"

// Maps copied string keys, compared exactly or ignoring ASCII case, to
// Ptr<Object> values (null allowed). A key keeps the text of the put() that
// made it. Iteration order is Map's. Handled through Ptr<StringMap>; an
// iterator keeps a map that a Ptr holds alive (one on the stack or inside
// another object must outlive its iterators). No operation locks: users
// sharing a map between threads lock it themselves.
class StringMap : public Object {
public:
    class MapItem;
    class MapMap;
    class KeysIterator;
    class ValuesIterator;

    // Bit 0 of `flags` set: keys compared exactly; clear: ASCII letters
    // compared without case.
    explicit StringMap(int flags);
    ~StringMap() override;

    int size() const;
    void clear();
    bool containsKey(StringDsc const& key) const;
    bool containsKey(Ptr<StringObject> const& key) const { return containsKey(*key); }
    // Null when the key is missing (or its value is null).
    Ptr<Object> get(StringDsc const& key) const;
    Ptr<Object> get(Ptr<StringObject> const& key) const { return get(*key); }
    // Replaces the value of an equal key, which keeps its text and place.
    void put(StringDsc const& key, Ptr<Object> value);
    void put(Ptr<StringObject> const& key, Ptr<Object> value) { put(*key, value); }
    // The value of the removed entry; null when the key is missing.
    Ptr<Object> remove(StringDsc const& key) const;
    Ptr<Object> remove(Ptr<StringObject> const& key) const { return remove(*key); }
    // Removes every entry whose key `set` does not contain, by the set's own
    // case rule.
    void retainAllKeys(Ptr<StringSet const> set);
    // The same case rule and entries, put in iteration order; the values are
    // shared.
    Ptr<StringMap> clone() const;
    // next() gives a copy of each key, getValue() its value.
    Ptr<MapIterator<String>> keys() const;
    Ptr<Iterator<Ptr<Object>>> iterator() const;
    // A new StringObject for every key, in iteration order.
    Ptr<LinkedList> keysToList() const;
    // The values in iteration order.
    Ptr<LinkedList> toList() const;

private:
    MapMap* _map;
};

#endif
