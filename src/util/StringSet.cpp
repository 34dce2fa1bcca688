// StringSet: the set, its table of StringItems and its iterator.
#include "util/StringSet.h"

#include <cstring>

#include "lang/StringObject.h"
#include "util/Comparator.h"
#include "util/Csv.h"
#include "util/LinkedList.h"
#include "util/Map.h"
#include "util/StringKeyIndex.h"

// An element of a StringSet: the bucket links and the element's own copy of
// its text.
class StringItem : public Item, public String {
public:
    // A public explicit constructor, so a text turns into an element only where newItem() asks for
    // one.
    explicit StringItem(StringDsc const& text) : String(text) {}

    StringDsc const& key() const { return *this; }
};

class StringSet::SetMap final : public Map<StringDsc, StringItem, StringKeyIndex<StringItem>> {
public:
    // The case rule is held twice, in the index and in _caseSensitive, which keyEqualsItemsKey()
    // and clone() read. Both must stay equal.
    explicit SetMap(bool caseSensitive) : _caseSensitive(caseSensitive) { index().setCaseSensitive(caseSensitive); }

    // The hash ignores case even in an exact set: "abc" and "ABC" both hash to 3014, and
    // keyEqualsItemsKey() tells them apart.
    int32_t hashCode(StringDsc const& key) const override { return keyHash(key); }
    bool keyEqualsItemsKey(StringDsc const& key, StringItem const* item) const override {
        return keysEqual(key, *item, _caseSensitive);
    }
    StringItem* newItem(StringDsc const& key) const override { return new StringItem(key); }

    bool _caseSensitive;
};

// Gives copies of the elements; remove() is refused when made by the const
// iterator(). Keeps the set alive.
class StringSet::SetIterator : public TableIterator<Iterator<String>, StringSet::SetMap> {
public:
    SetIterator(Object const* owner, SetMap* table, bool isConst) : TableIterator(owner, table), _isConst(isConst) {}

    String next() override { return String(*step()); }
    void remove() override {
        // Thrown before the base class is reached, so the set is unchanged.
        if (_isConst) throw UnsupportedOperationException("remove invoked on const iterator");
        TableIterator::remove();
    }

private:
    bool _isConst;
};

// Only bit 0 is read: flags 2 acts as 0, and 3 as 1.
StringSet::StringSet(int flags) : _map(new SetMap((flags & 1) != 0)) {}

StringSet::~StringSet() { delete _map; }

int StringSet::size() const { return _map->size(); }

void StringSet::clear() { _map->clear(); }

bool StringSet::add(StringDsc const& s) {
    _map->findOrCreate(s);
    // The map remembers the outcome of findOrCreate(), so no other findOrCreate() may come between
    // the two calls.
    return _map->wasCreated();
}

bool StringSet::remove(StringDsc const& s) {
    StringItem* item = _map->find(s);
    if (!item) return false;
    _map->removeItem(item);
    return true;
}

bool StringSet::contains(StringDsc const& s) const { return _map->find(s) != nullptr; }

bool StringSet::containsAnyOf(Ptr<StringSet const> other) const {
    for (StringItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        // The lookup follows the case rule of `other`, so swapping the sets can change the answer:
        // "a" is found in a caseless {A}, but not in an exact one.
        if (other->contains(*item)) return true;
    }
    return false;
}

bool StringSet::containsAll(Ptr<StringSet> const& other) const {
    SetMap const* theirs = other->_map;
    for (StringItem* item = theirs->successor(nullptr); item; item = theirs->successor(item)) {
        // Here this set's own rule decides: a caseless {a} contains all of an exact {a, A},
        // although it is smaller.
        if (!contains(*item)) return false;
    }
    return true;
}

void StringSet::addAll(Ptr<StringSet const> other) {
    SetMap const* theirs = other->_map;
    for (StringItem* item = theirs->successor(nullptr); item; item = theirs->successor(item)) {
        // When `other` is this very set, each add() finds its element present, so the table does
        // not change during the walk.
        add(*item);
    }
}

void StringSet::removeAll(Ptr<StringSet const> other) {
    _map->removeItemsIf([&other](StringItem const* item) { return other->contains(*item); });
}

void StringSet::retainAll(Ptr<StringSet const> other) {
    // As in removeAll(), the rule of `other` decides: an exact {A} makes even a caseless set drop
    // its "a".
    _map->removeItemsIf([&other](StringItem const* item) { return !other->contains(*item); });
}

Ptr<StringSet> StringSet::clone() const {
    // With the same rule no two elements can merge, so the copy ends up with the same size.
    Ptr<StringSet> copy(new StringSet(_map->_caseSensitive ? 1 : 0));
    for (StringItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        copy->add(*item);
    }
    return copy;
}

// The constness of this method does not reach the table behind _map; the true flag is what blocks
// removal.
Ptr<Iterator<String>> StringSet::iterator() const { return Ptr<Iterator<String>>(new SetIterator(this, _map, true)); }

Ptr<Iterator<String>> StringSet::iterator() { return Ptr<Iterator<String>>(new SetIterator(this, _map, false)); }

Ptr<LinkedList> StringSet::toList() const {
    Ptr<LinkedList> list(new LinkedList());
    for (StringItem* item = _map->successor(nullptr); item; item = _map->successor(item)) {
        list->addLast(StringObject::New(*item));
    }
    return list;
}

String StringSet::sortedCsv(CString const& separator, CharSet const& special) const {
    Ptr<LinkedList> list = toList();
    // Sorting comes before encoding, so quotes that encodeItem() adds cannot affect the order.
    list->sort(Ptr<Comparator const>(new StringObject::Comparator()));
    String csv;
    Ptr<ListIterator> it = list->iterator();
    while (it->hasNext()) {
        Ptr<StringObject> element(it->next());
        String const encoded = Csv::encodeItem(*element, special);
        csv.append(encoded);
        // Added only when another element follows: three elements get two separators.
        if (it->hasNext()) csv.append(separator);
    }
    return csv;
}
