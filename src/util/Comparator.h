// Comparator, and StringObject::Comparator for byte order of texts.
#ifndef TVLO_UTIL_COMPARATOR_H
#define TVLO_UTIL_COMPARATOR_H

#include "lang/Object.h"
#include "lang/StringObject.h"

// Orders two objects for sorting; shared through Ptr<Comparator const>. An
// implementation keeps no state that compare() changes, so one comparator may
// serve any number of sorts.
class Comparator : public Object {
public:
    // Negative when `a` sorts before `b`, zero when they are equal, positive
    // when `a` sorts after `b`.
    virtual int compare(Ptr<Object> a, Ptr<Object> b) const = 0;
};

// Plain byte order of two StringObjects, case-sensitive, a proper prefix
// first: ("abc", "abd") -> -1, ("abd", "abc") -> 1, ("ab", "abc") -> -1.
class StringObject::Comparator : public ::Comparator {
public:
    // The first differing byte, compared unsigned, gives 1 or -1; when the
    // shorter text is a prefix of the other, a's length minus b's length.
    // Throws std::bad_cast for an object that is not a StringObject; null
    // fails an assertion.
    int compare(Ptr<Object> a, Ptr<Object> b) const override;

    // The same order on the texts themselves: what compare() gives for the
    // two objects, without the casts and counted copies.
    static int compareTexts(StringDsc const& a, StringDsc const& b);
};

#endif
