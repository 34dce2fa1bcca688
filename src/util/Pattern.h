// Pattern: a compiled regular expression, and PatternSyntaxException.
#ifndef TVLO_UTIL_PATTERN_H
#define TVLO_UTIL_PATTERN_H

#include "lang/Exception.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/String.h"
#include "util/Matcher.h"

struct real_pcre;

// A pattern text that does not compile. The two-argument form reads
// "missing ) in \"(a\"".
class PatternSyntaxException : public IllegalArgumentException {
public:
    explicit PatternSyntaxException(CString const& message) : IllegalArgumentException(message) {}
    PatternSyntaxException(CString const& message, CString const& pattern);
};

// A regular expression compiled once by the PCRE library (8-bit interface),
// owning its compiled form. Immutable after construction: any number of
// matchers and threads may share one Pattern. Matchers keep it alive.
class Pattern : public Object {
public:
    // Flags given at construction; other bits are ignored. Note that 2 is
    // dot-all and 4 multi-line.
    enum {
        IgnoreCase = 1,
        DotAll = 2,
        Multiline = 4,
        Utf8 = 8,
    };

    // Throws PatternSyntaxException "<library text> in \"<text>\"" when the
    // text does not compile, std::bad_alloc when the library runs out of
    // memory while compiling.
    Pattern(CString const& text, int flags);
    ~Pattern() override;

    static Ptr<Pattern> compile(CString const& text, int flags);

    // A copy of the source text.
    String pattern() const { return _source; }
    // A new matcher over a copy of `subject`, keeping this pattern alive.
    Ptr<Matcher> matcher(StringDsc const& subject) const;
    // Whether the pattern matches anywhere in `text`; not anchored at either
    // end unless the pattern is. Invalid UTF-8 under Utf8 gives false.
    bool matches(StringDsc const& text) const;
    static bool matches(CString const& pattern, CString const& text, int flags);

    // `text` with a backslash before every byte that is not an ASCII letter or
    // digit: "a.b*c" -> "a\\.b\\*c", " " -> "\\ ".
    static String literal(StringDsc const& text);
    static String literal(CString const& text) { return literal(static_cast<StringDsc const&>(text)); }
    static String literal(char const* text) { return literal(StringDsc(text)); }

    // The length of the longest prefix of `text` all of whose own prefixes
    // match or could still grow into a match: "^abc" on "abx" -> 2, on
    // "abc" -> 3, on "" -> 0. Under UTF-8 a character cut at the end still
    // grows, and any other bad UTF-8 ends the prefix before it: "^a" on
    // "a\x80" -> 1.
    int longestMatchingPrefix(CString const& text) const;

    // The library's name of a result code: -1 -> "PCRE_ERROR_NOMATCH"; codes
    // without a name (-6 among them) -> "PCRE error -6".
    static String pcreError(int code);

private:
    friend class Matcher;

    // Runs the library: `count` is the size of `offsets` (0 for none).
    int exec(StringDsc const& subject, int start, int options, int* offsets, int count) const;
    // Throws std::bad_alloc for the library's memory error and
    // RuntimeException "Unable to match pattern: <code name>" for any other.
    [[noreturn]] static void matchFailed(int result);

    String _source;
    real_pcre* _compiled;
    // Whether the compiled pattern works on UTF-8 characters, by flag or by
    // a leading (*UTF8).
    bool _utf8;
};

#endif
