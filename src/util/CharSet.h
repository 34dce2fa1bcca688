// CharSet: a set of byte values, and the process-wide sets of white space.
#ifndef TVLO_UTIL_CHARSET_H
#define TVLO_UTIL_CHARSET_H

#include <cstddef>

#include "lang/Exception.h"
#include "lang/String.h"

// 256 flags, one per unsigned byte value; a plain value that copies its whole
// table. Built at compile time where the member text is a constant, so a set
// defined at namespace scope is ready before any dynamic initialiser runs.
// Immutable after construction: any number of threads may read one set.
class CharSet {
public:
    // The members are the bytes of the NUL-terminated `members`: "\r\n" is
    // the set of carriage return and line feed.
    constexpr CharSet(char const* members);
    CharSet(std::nullptr_t) = delete;

    constexpr bool contains(char c) const { return _flags[static_cast<unsigned char>(c)] != 0; }
    // True when some byte of `text` is a member; false for an empty text.
    bool foundIn(StringDsc const& text) const;
    // Throws ParseException for the first byte of `text` that is not a member:
    // "a#b" against letters with context "in domain" ->
    // "invalid character ('#', 0x23) in domain"; the byte E9 with an empty
    // context -> "invalid character (0xE9)". A context that starts with a
    // space is appended as it is, any other gets a space in front.
    void checkContains(StringDsc const& text, CString const& context) const;
    // As checkContains for the first byte that is a member.
    void checkDoesntContain(StringDsc const& text, CString const& context) const;

private:
    unsigned char _flags[256];
};

constexpr CharSet::CharSet(char const* members) : _flags() {
    for (char const* p = members; *p != '\0'; ++p)
        _flags[static_cast<unsigned char>(*p)] = 1;
}

// Space and tab.
extern CharSet const spaceAndTab;
// Carriage return and line feed.
extern CharSet const endOfLine;
// Space, tab, carriage return and line feed.
extern CharSet const whiteSpace;

#endif
