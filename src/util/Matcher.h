// Matcher: one pattern applied to one subject, match after match.
#ifndef TVLO_UTIL_MATCHER_H
#define TVLO_UTIL_MATCHER_H

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/String.h"

class Pattern;

// Walks the matches of a pattern in a private copy of the subject, and builds
// replacements from templates with group references. Keeps its pattern alive.
// No lock: one thread at a time. Searching allocates nothing.
class Matcher : public Object {
public:
    // The capture groups 0 (the whole match) to 25 are available.
    static constexpr int MaxGroups = 26;

    // Usually made by Pattern::matcher. Copies `subject`; starts reset.
    Matcher(Ptr<Pattern const> pattern, StringDsc const& subject);

    // The next find starts at offset 0.
    void reset();
    // Finds the next match after the previous one. After an empty match the
    // next attempt looks for a non-empty match at the same place, then moves
    // on by one character (one byte unless the pattern is Utf8). Throws
    // std::bad_alloc when the library runs out of memory and
    // RuntimeException "Unable to match pattern: <code name>" on other library
    // errors; invalid UTF-8 under Utf8 gives false.
    bool find();
    // reset() and find(): a match anywhere, not a whole-subject test.
    bool matches();
    // The text of group `n` of the last match; empty for a number outside
    // 0 to 25 or a group that did not take part. Throws IllegalStateException
    // "neither find nor matches invoked before Matcher::group" before any search.
    String group(int n) const;
    // Expands `replacement` against the last match: "$n", "${n}" and "\n" (n
    // decimal) insert group n, "\x" inserts x for any other byte x. With the
    // match "ab" of "(a)(b)": "[$2${1}x\\$]" -> "[bax$]". Throws ParseException
    // "number missing" ("$" not followed by digits), "number too large",
    // "trailing characters after value" ("${1a}") and IllegalStateException
    // "string too short" for a template ending in one backslash.
    String interpolate(StringDsc const& replacement) const;
    // A copy of the subject with every match, empty ones included, replaced
    // by its expansion; group texts come from the unchanged subject. "(?m)^"
    // with "X" on "a\nb" -> "Xa\nXb". Leaves the matcher after its last find.
    // Throws what find and interpolate throw, and
    // StringIndexOutOfBoundsException for a match that ends before it starts
    // (\K inside a lookahead), discarding the partial result.
    String replaceAll(StringDsc const& replacement);

private:
    static constexpr int OffsetCount = MaxGroups * 3;

    Ptr<Pattern const> _pattern;
    String _subject;
    int _offsets[OffsetCount];
    bool _searched;
    // The subject passed the library's UTF-8 check once; it is not repeated.
    bool _utf8Checked;
};

// Matchers come from patterns: who uses one has the other as well.
#include "util/Pattern.h"

#endif
