// HashSet: the set over its HashMap.
#include "util/HashSet.h"

#include "util/LinkedList.h"

HashSet::HashSet() : _map(HashMap::New()) {}

int HashSet::size() const { return _map->size(); }

void HashSet::clear() { _map->clear(); }

bool HashSet::add(Ptr<Object const> const& e) {
    // The previous value of a present element is that element, never null.
    return !_map->put(e, e);
}

bool HashSet::contains(Ptr<Object const> const& e) const { return _map->containsKey(e); }

bool HashSet::remove(Ptr<Object const> const& e) { return static_cast<bool>(_map->remove(e)); }

Ptr<Iterator<Ptr<Object>>> HashSet::iterator() const { return _map->iterator(); }

Ptr<LinkedList> HashSet::toList() const { return _map->toList(); }
