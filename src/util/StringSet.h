// StringSet: a hashed set of strings compared exactly or ignoring ASCII case.
#ifndef TVLO_UTIL_STRINGSET_H
#define TVLO_UTIL_STRINGSET_H

#include <cstdint>

#include "lang/Object.h"
#include "lang/String.h"
#include "util/CharSet.h"
#include "util/Iterator.h"
#include "util/LinkedList.h"
#include "util/StringKeyHash.h"

class StringItem;

// A set of strings that copies every text it adds; an element keeps the text
// of the add() that brought it in. Iteration order is that of Map. Handled
// through Ptr<StringSet>; an iterator keeps a set that a Ptr holds alive (one
// on the stack or inside another object must outlive its iterators). No
// operation locks: users sharing a set between threads lock it themselves.
class StringSet : public Object {
public:
    class SetMap;
    class SetIterator;

    // Bit 0 of `flags` set: elements compared exactly; clear: ASCII letters
    // compared without case.
    explicit StringSet(int flags);
    ~StringSet() override;

    int size() const;
    void clear();
    // False when an equal element is present already (it keeps its text).
    bool add(StringDsc const& s);
    // False when no element is equal to `s`.
    bool remove(StringDsc const& s);
    bool contains(StringDsc const& s) const;
    // Whether `other` contains some element of this set (by its own case
    // rule); false when this set is empty.
    bool containsAnyOf(Ptr<StringSet const> other) const;
    // Whether this set contains every element of `other`; true when `other`
    // is empty.
    bool containsAll(Ptr<StringSet> const& other) const;
    void addAll(Ptr<StringSet const> other);
    // Removes every element that `other` contains, by `other`'s case rule.
    void removeAll(Ptr<StringSet const> other);
    // Removes every element that `other` does not contain.
    void retainAll(Ptr<StringSet const> other);
    // The same case rule and elements, added in iteration order.
    Ptr<StringSet> clone() const;
    // Its remove() throws UnsupportedOperationException "remove invoked on
    // const iterator".
    Ptr<Iterator<String>> iterator() const;
    // Its remove() deletes the element last returned.
    Ptr<Iterator<String>> iterator();
    // A new StringObject for every element, in iteration order.
    Ptr<LinkedList> toList() const;
    // The elements in byte order, a proper prefix first, each passed through
    // Csv::encodeItem and joined by `separator`: {b, a, B} with "," ->
    // B,a,b; {y,z and x} with ", " -> x, "y,z". The empty set gives "".
    String sortedCsv(CString const& separator, CharSet const& special) const;

    // The hash of a string key, the same under both case rules: h = 5 * h +
    // each byte as a signed char, ASCII letters lowered, wrapping at 32 bits.
    // "abc" -> 3014, "ABC" -> 3014, "" -> 0, bytes E9 61 -> -18.
    static int32_t keyHash(StringDsc const& key);
    // Same length and bytes; without `caseSensitive` an ASCII letter also
    // matches its other case, and every other byte (NUL included) only itself.
    static bool keysEqual(StringDsc const& a, StringDsc const& b, bool caseSensitive);

private:
    SetMap* _map;
};

// Lookups hash and compare on every call: both stay inline.

inline int32_t StringSet::keyHash(StringDsc const& key) { return StringKeyHash::tableHash(key); }

inline bool StringSet::keysEqual(StringDsc const& a, StringDsc const& b, bool caseSensitive) {
    if (a.length != b.length) return false;
    if (StringKeyHash::sameBytes(a.pointer, b.pointer, a.length)) return true;
    return !caseSensitive && StringKeyHash::sameIgnoringCase(a, b);
}

#endif
