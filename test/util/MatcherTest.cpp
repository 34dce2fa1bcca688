// Tests of Matcher: the search walk, empty matches, groups, templates and
// replacement, including the reshaping of a public-key PEM into record lines.
#include "util/Matcher.h"

#include <string>

#include "TestSupport.h"

namespace {

std::string replaceAll(char const* pattern, int flags, StringDsc const& subject, char const* replacement) {
    return str(Pattern::compile(pattern, flags)->matcher(subject)->replaceAll(replacement));
}

// The four replacements that turn a public-key PEM into the quoted,
// tab-indented lines of a DNS TXT record.
std::string reshapePem(StringDsc const& pem) {
    String text(pem);
    text = Pattern::compile("^-+BEGIN PUBLIC KEY-+\\s*\\n", 0)->matcher(text)->replaceAll("");
    text = Pattern::compile("\n-+END PUBLIC KEY-+\\s*\\n$", 0)->matcher(text)->replaceAll("");
    text = Pattern::compile("(?m)^", 0)->matcher(text)->replaceAll("\t\t\t\"");
    text = Pattern::compile("(?m)$", 0)->matcher(text)->replaceAll("\"");
    return str(text);
}

} // namespace

// find walks the matches left to right and stays false at the end.
TEST(MatcherTest, FindWalksMatches) {
    Ptr<Matcher> m = Pattern::compile("a+", 0)->matcher("baaca");
    ASSERT_TRUE(m->find());
    EXPECT_EQ("aa", str(m->group(0)));
    ASSERT_TRUE(m->find());
    EXPECT_EQ("a", str(m->group(0)));
    EXPECT_FALSE(m->find());
    EXPECT_EQ("", str(m->group(0)));
    // matches() and reset() start over.
    EXPECT_TRUE(m->matches());
    EXPECT_EQ("aa", str(m->group(0)));
    m->reset();
    ASSERT_TRUE(m->find());
    EXPECT_EQ("aa", str(m->group(0)));
}

TEST(MatcherTest, Groups) {
    Ptr<Matcher> m = Pattern::compile("(\\w)(\\d+)(x)?", 0)->matcher("<k42>");
    EXPECT_THROW_MSG(m->group(0), IllegalStateException, "neither find nor matches invoked before Matcher::group");
    ASSERT_TRUE(m->find());
    EXPECT_EQ("k42", str(m->group(0)));
    EXPECT_EQ("k", str(m->group(1)));
    EXPECT_EQ("42", str(m->group(2)));
    EXPECT_EQ("", str(m->group(3)));  // did not take part
    EXPECT_EQ("", str(m->group(4)));  // no such group
    EXPECT_EQ("", str(m->group(30))); // beyond the vector
    EXPECT_EQ("", str(m->group(-1)));
}

// A pattern with more groups than the offset vector holds still matches;
// groups 0 to 25 are filled in.
TEST(MatcherTest, MoreGroupsThanTheVector) {
    Ptr<Matcher> m =
        Pattern::compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)(r)(s)(t)(u)(v)(w)(x)(y)(z)(0)", 0)
            ->matcher("abcdefghijklmnopqrstuvwxyz0");
    ASSERT_TRUE(m->find());
    EXPECT_EQ("y", str(m->group(25)));
    EXPECT_EQ("", str(m->group(26)));
    EXPECT_EQ("abcdefghijklmnopqrstuvwxyz0", str(m->group(0)));
}

// Empty matches take part: after one, the next attempt wants a non-empty
// match at the same place, then moves on by one character.
TEST(MatcherTest, EmptyMatches) {
    struct {
        char const* pattern;
        int flags;
        char const* subject;
        char const* replacement;
        char const* result;
    } const cases[] = {
        {"(?m)^", 0, "a\nb", "\t\t\t\"", "\t\t\t\"a\n\t\t\t\"b"},
        {"(?m)$", 0, "a\nb", "\"", "a\"\nb\""},
        {"(?m)$", 0, "a\nb\n", "X", "aX\nbX\nX"},
        // Multi-line ^ does not match after a line feed that ends the text.
        {"(?m)^", 0, "a\n\nb\n", "X", "Xa\nX\nXb\n"},
        {"", 0, "ab", "-", "-a-b-"},
        {"", 0, "", "-", "-"},
        {"x*", 0, "axxb", "-", "-a--b-"},
        {"a|", 0, "ba", "-", "-b--"},
        {"\\b", 0, "ab cd", "|", "|ab| |cd|"},
        {"q", 0, "abc", "-", "abc"},
        // The retry after an empty match is anchored there: it does not skip
        // ahead to the "c".
        {"\\G|c", 0, "bac", "-", "-b-a---"},
        // One byte at a time in byte mode, one character under UTF-8.
        {"", 0, "\xC3\xA9", "-", "-\xC3-\xA9-"},
        {"", Pattern::Utf8, "\xC3\xA9z", "-", "-\xC3\xA9-z-"},
        {"(*UTF8)", 0, "\xC3\xA9z", "-", "-\xC3\xA9-z-"},
        {"", Pattern::Utf8, "\xE2\x82\xAC\xF0\x9F\x98\x80", "-", "-\xE2\x82\xAC-\xF0\x9F\x98\x80-"},
        {"x?", Pattern::Utf8, "\xC3\xA9x\xC3\xA9", "-", "-\xC3\xA9--\xC3\xA9-"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
        EXPECT_EQ(std::string(c.result), replaceAll(c.pattern, c.flags, c.subject, c.replacement));
    }
}

// Under UTF-8 every match found after an empty one starts on a character.
TEST(MatcherTest, EmptyMatchUnderUtf8NeverSplitsACharacter) {
    Ptr<Matcher> m = Pattern::compile("", Pattern::Utf8)->matcher("\xC3\xA9\xC3\xA9");
    std::string starts;
    while (m->find())
        starts += std::to_string(str(m->group(0)).size()) + ",";
    EXPECT_EQ("0,0,0,", starts);
    Ptr<Matcher> dots = Pattern::compile(".?", Pattern::Utf8)->matcher("\xC3\xA9\xC3\xA9");
    std::string pieces;
    while (dots->find())
        pieces += str(dots->group(0)) + "|";
    EXPECT_EQ("\xC3\xA9|\xC3\xA9||", pieces);
}

// \K inside a lookahead gives a match that ends before it starts: the search
// still moves on, and its text is out of bounds.
TEST(MatcherTest, MatchEndingBeforeItsStart) {
    Ptr<Matcher> m = Pattern::compile("(?=a\\K)", 0)->matcher("xaa");
    int found = 0;
    while (found < 10 && m->find()) {
        ++found;
        EXPECT_THROW_MSG(m->group(0), StringIndexOutOfBoundsException, "String index out of bounds");
    }
    EXPECT_EQ(2, found);
    EXPECT_THROW_MSG(m->replaceAll("-"), StringIndexOutOfBoundsException, "String index out of bounds");
}

TEST(MatcherTest, Interpolate) {
    Ptr<Matcher> m = Pattern::compile("(\\w)(\\d+)(x)?", 0)->matcher("<k42>");
    ASSERT_TRUE(m->find());
    struct {
        char const* replacement;
        char const* result;
    } const cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"$0", "k42"},
        {"[$1]", "[k]"},
        {"${2}x", "42x"},
        {"$2x", "42x"},
        {"$12", ""},
        {"${1}2", "k2"},
        {"$01", "k"},
        {"\\$", "$"},
        {"\\\\", "\\"},
        {"\\2", "42"},
        {"\\12", ""},
        {"\\n\\}", "n}"},
        {"$3", ""},
        {"$26", ""},
        {"${-1}", ""},
        {"${2", "42"},
        {"a$1b\\$2c${2}d", "akb$2c42d"},
        {"}{", "}{"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.replacement);
        EXPECT_EQ(std::string(c.result), str(m->interpolate(c.replacement)));
    }
}

TEST(MatcherTest, InterpolateErrors) {
    Ptr<Matcher> m = Pattern::compile("(a)", 0)->matcher("a");
    ASSERT_TRUE(m->find());
    struct {
        char const* replacement;
        char const* message;
    } const parseErrors[] = {
        {"$x", "number missing"},
        {"$", "number missing"},
        {"ab$-1", "number missing"},
        {"${}", "number missing"},
        {"${ 1}", "number missing"},
        {"${1a}", "trailing characters after value"},
        {"${1 }", "trailing characters after value"},
        {"$99999999999", "number too large"},
        {"${2147483648}", "number too large"},
        {"\\99999999999", "number too large"},
    };
    for (auto const& c : parseErrors) {
        SCOPED_TRACE(c.replacement);
        EXPECT_THROW_MSG(m->interpolate(c.replacement), ParseException, c.message);
        EXPECT_THROW_MSG(m->replaceAll(c.replacement), ParseException, c.message);
    }
    EXPECT_THROW_MSG(m->interpolate("a\\"), IllegalStateException, "string too short");
    EXPECT_THROW_MSG(m->interpolate("\\"), IllegalStateException, "string too short");
    // A template without group references needs no search first.
    EXPECT_EQ("x$", str(Pattern::compile("a", 0)->matcher("a")->interpolate("x\\$")));
    EXPECT_THROW_MSG(Pattern::compile("a", 0)->matcher("a")->interpolate("$0"), IllegalStateException,
                     "neither find nor matches invoked before Matcher::group");
}

// Groups come from the unchanged subject, not from the text being rewritten.
TEST(MatcherTest, ReplaceAllWithGroups) {
    EXPECT_EQ("y at x, q at p", replaceAll("(\\w+)@(\\w+)", 0, "x@y, p@q", "$2 at $1"));
    EXPECT_EQ("aabbcc", replaceAll("(\\w)", 0, "abc", "$1$1"));
    EXPECT_EQ("<ab>", replaceAll("^.*$", 0, "ab", "<$0>"));
    Ptr<Matcher> m = Pattern::compile("b", 0)->matcher("abcb");
    EXPECT_EQ("aXcX", str(m->replaceAll("X")));
    // A second call starts over.
    EXPECT_EQ("aYcY", str(m->replaceAll("Y")));
}

// The four reshaping steps one by one, on a made-up key.
TEST(MatcherTest, PemReshapingSteps) {
    struct {
        char const* pattern;
        char const* replacement;
        char const* result;
    } const steps[] = {
        {"^-+BEGIN PUBLIC KEY-+\\s*\\n", "", "QUJD\nREVG\n-----END PUBLIC KEY-----\n"},
        {"\n-+END PUBLIC KEY-+\\s*\\n$", "", "QUJD\nREVG"},
        {"(?m)^", "\t\t\t\"", "\t\t\t\"QUJD\n\t\t\t\"REVG"},
        {"(?m)$", "\"", "\t\t\t\"QUJD\"\n\t\t\t\"REVG\""},
    };
    String text("-----BEGIN PUBLIC KEY-----\nQUJD\nREVG\n-----END PUBLIC KEY-----\n");
    for (auto const& s : steps) {
        SCOPED_TRACE(s.pattern);
        text = Pattern::compile(s.pattern, 0)->matcher(text)->replaceAll(s.replacement);
        EXPECT_EQ(std::string(s.result), str(text));
    }
}

// Whole PEM texts: a real 1024-bit key, a one-line body, CRLF line ends.
TEST(MatcherTest, PemReshaping) {
    char const* const key1024 = "-----BEGIN PUBLIC KEY-----\n"
                                "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC7VJTUt9Us8cKjMzEfYyjiWA4R\n"
                                "4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvuNMoSfm76oqFv\n"
                                "AEyr2lfbHjHgDKXrPz7ChvbZNn9SETuQWYQaPJVXDMGp0zEhyJG7kwoHIlZ1QwbZ\n"
                                "nM0MK6SkHlQd1dtHfwIDAQAB\n"
                                "-----END PUBLIC KEY-----\n";
    EXPECT_EQ("\t\t\t\"MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC7VJTUt9Us8cKjMzEfYyjiWA4R\"\n"
              "\t\t\t\"4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvuNMoSfm76oqFv\"\n"
              "\t\t\t\"AEyr2lfbHjHgDKXrPz7ChvbZNn9SETuQWYQaPJVXDMGp0zEhyJG7kwoHIlZ1QwbZ\"\n"
              "\t\t\t\"nM0MK6SkHlQd1dtHfwIDAQAB\"",
              reshapePem(key1024));
    EXPECT_EQ("\t\t\t\"QUJD\"", reshapePem("-----BEGIN PUBLIC KEY-----\nQUJD\n-----END PUBLIC KEY-----\n"));
    EXPECT_EQ("\t\t\t\"QUJD\r\"\n\t\t\t\"REVG\"",
              reshapePem("-----BEGIN PUBLIC KEY-----\r\nQUJD\r\nREVG\n-----END PUBLIC KEY-----\r\n"));
}
