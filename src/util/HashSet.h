// HashSet: a hashed set of objects.
#ifndef TVLO_UTIL_HASHSET_H
#define TVLO_UTIL_HASHSET_H

#include "lang/Object.h"
#include "util/HashMap.h"
#include "util/Iterator.h"
#include "util/LinkedList.h"

// A set of shared objects kept in a HashMap as entries whose key and value are
// both the element, so elements equal by hashCode() and equals() occur once.
// Iteration gives the map's values in the map's order. Handled through
// Ptr<HashSet>; no operation locks.
class HashSet : public Object {
public:
    HashSet();

    int size() const;
    void clear();
    // False when an equal element is present; the set then gives `e` in its
    // place when iterated, the first one staying the map's key.
    bool add(Ptr<Object const> const& e);
    bool contains(Ptr<Object const> const& e) const;
    // False when no element is equal to `e`.
    bool remove(Ptr<Object const> const& e);
    // Keeps the underlying map alive.
    Ptr<Iterator<Ptr<Object>>> iterator() const;
    // The elements in iteration order.
    Ptr<LinkedList> toList() const;

private:
    Ptr<HashMap> _map;
};

#endif
