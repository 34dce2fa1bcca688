// Tests of Pattern: flags, compile errors, quoting, prefix matching, the
// library's result names and its allocation hooks.
#include "util/Pattern.h"

#include <cstdint>
#include <new>
#include <pcre.h>
#include <string>

#include "TestSupport.h"
#include "lang/MemoryHeap.h"

// Flag 2 is dot-all and 4 multi-line; bits beyond the four are ignored.
TEST(PatternTest, Flags) {
    struct {
        char const* pattern;
        int flags;
        char const* text;
        bool matches;
    } const cases[] = {
        {"^b", 0, "a\nb", false},
        {"^b", Pattern::Multiline, "a\nb", true},
        {"^b", Pattern::DotAll, "a\nb", false},
        {"a$", Pattern::Multiline, "a\nb", true},
        {"a$", 0, "a\nb", false},
        {"a.b", 0, "a\nb", false},
        {"a.b", Pattern::DotAll, "a\nb", true},
        {"a.b", Pattern::Multiline, "a\nb", false},
        {"ABC", 0, "xabcx", false},
        {"ABC", Pattern::IgnoreCase, "xabcx", true},
        {"^.$", 0, "\xC3\xA9", false},
        {"^.$", Pattern::Utf8, "\xC3\xA9", true},
        {"^b", 16 | 32 | 64, "a\nb", false},
        {"b", 0, "abc", true},
        {"^b$", 0, "abc", false},
        {"", 0, "", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(c.matches, Pattern::compile(c.pattern, c.flags)->matches(c.text));
        EXPECT_EQ(c.matches, Pattern::matches(c.pattern, c.text, c.flags));
        EXPECT_EQ(c.matches, Pattern::compile(c.pattern, c.flags)->matcher(c.text)->matches());
    }
}

// Invalid UTF-8 under the Utf8 flag is no match, not an error; in byte mode
// the same bytes are ordinary.
TEST(PatternTest, InvalidUtf8IsNoMatch) {
    EXPECT_FALSE(Pattern::matches("a",
                                  "\xFF"
                                  "a",
                                  Pattern::Utf8));
    EXPECT_FALSE(Pattern::compile("a", Pattern::Utf8)
                     ->matcher("\xC3"
                               "a")
                     ->find());
    EXPECT_TRUE(Pattern::matches("a",
                                 "\xFF"
                                 "a",
                                 0));
}

TEST(PatternTest, SyntaxError) {
    for (char const* text : {"(a", "a)", "[b", "x{2,1}", "\\"}) {
        SCOPED_TRACE(text);
        bool thrown = false;
        try {
            Pattern p(text, 0);
        } catch (IllegalArgumentException const& e) {
            thrown = true;
            EXPECT_NE(nullptr, dynamic_cast<PatternSyntaxException const*>(&e));
            std::string what = e.what();
            std::string suffix = std::string(" in \"") + text + "\"";
            ASSERT_GT(what.size(), suffix.size());
            EXPECT_EQ(suffix, what.substr(what.size() - suffix.size()));
        }
        EXPECT_TRUE(thrown);
    }
    EXPECT_THROW_MSG(throw PatternSyntaxException("bad"), PatternSyntaxException, "bad");
    EXPECT_THROW_MSG(throw PatternSyntaxException("missing )", "(a"), PatternSyntaxException, "missing ) in \"(a\"");
}

TEST(PatternTest, SourceIsKept) {
    Ptr<Pattern> p = Pattern::compile("(?m)^a+\\s", Pattern::IgnoreCase);
    EXPECT_EQ("(?m)^a+\\s", str(p->pattern()));
}

// A matcher keeps its pattern alive after the last outside reference goes.
TEST(PatternTest, MatcherKeepsPatternAlive) {
    Ptr<Pattern> p = Pattern::compile("b+", 0);
    Ptr<Matcher> m = p->matcher("abbc");
    EXPECT_EQ(2, p->getRefCount());
    p = nullptr;
    ASSERT_TRUE(m->find());
    EXPECT_EQ("bb", str(m->group(0)));
}

TEST(PatternTest, Literal) {
    struct {
        char const* text;
        char const* quoted;
    } const cases[] = {
        {"a.b*c", "a\\.b\\*c"},       {" ", "\\ "},       {"", ""},
        {"azAZ09", "azAZ09"},         {"\\$", "\\\\\\$"}, {"_-\n", "\\_\\-\\\n"},
        {"\xC3\xA9", "\\\xC3\\\xA9"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(c.quoted), str(Pattern::literal(c.text)));
        EXPECT_EQ(std::string(c.quoted), str(Pattern::literal(StringDsc(c.text))));
    }
}

// Every byte but NUL, quoted, is matched as itself and nothing else.
TEST(PatternTest, LiteralMatchesItself) {
    String all;
    for (int b = 1; b < 256; ++b)
        all.append(static_cast<char>(b));
    String quoted = String("^").append(Pattern::literal(all)).append("$");
    Ptr<Pattern> p = Pattern::compile(quoted, 0);
    EXPECT_TRUE(p->matches(all));
    String other(all);
    other.wpointer()[100] = 'x';
    EXPECT_FALSE(p->matches(other));
}

TEST(PatternTest, LongestMatchingPrefix) {
    struct {
        char const* pattern;
        int flags;
        char const* text;
        int length;
    } const cases[] = {
        {"^abc", 0, "abx", 2},
        {"^abc", 0, "abc", 3},
        {"^abc", 0, "", 0},
        {"^abc", 0, "abcdef", 6},
        {"^abc", 0, "xabc", 0},
        {"^abc$", 0, "abcd", 3},
        {"^a+b", 0, "aaab", 4},
        {"^[0-9]+\\.[0-9]+$", 0, "12.5x", 4},
        {"b", 0, "bax", 3},
        // Under UTF-8 a character cut at the end still grows; other bad
        // UTF-8, such as a stray continuation byte, ends the prefix before it.
        {"^\xC3\xA9+$", Pattern::Utf8, "\xC3\xA9\xC3\xA9", 4},
        {"^\xC3\xA9+$", Pattern::Utf8, "\xC3\xA9x", 2},
        {"^\xC3\xA9", Pattern::Utf8, "\xC3\xA9", 2},
        {"^ab", Pattern::Utf8, "a\xFF", 1},
        {"^a", Pattern::Utf8, "a\x80", 1},
        {"^ab", Pattern::Utf8, "ab\xBF", 2},
        {"(*UTF8)^a", 0, "a\x80", 1},
        {"(*UTF8)^ab", 0, "ab\xBF", 2},
        {"^a", Pattern::Utf8, "\x80", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        EXPECT_EQ(c.length, Pattern::compile(c.pattern, c.flags)->longestMatchingPrefix(c.text));
    }
}

TEST(PatternTest, PcreError) {
    struct {
        int code;
        char const* name;
    } const cases[] = {
        {-1, "PCRE_ERROR_NOMATCH"},
        {-2, "PCRE_ERROR_NULL"},
        {-5, "PCRE_ERROR_UNKNOWN_OPCODE"},
        {-6, "PCRE error -6"},
        {-7, "PCRE_ERROR_NOSUBSTRING"},
        {-8, "PCRE_ERROR_MATCHLIMIT"},
        {-12, "PCRE_ERROR_PARTIAL"},
        {-21, "PCRE_ERROR_RECURSIONLIMIT"},
        {-25, "PCRE_ERROR_SHORTUTF8"},
        {-29, "PCRE_ERROR_BADENDIANNESS"},
        {-30, "PCRE_ERROR_DFA_BADRESTART"},
        {-31, "PCRE error -31"},
        {0, "PCRE error 0"},
        {7, "PCRE error 7"},
        {INT32_MIN, "PCRE error -2147483648"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(std::string(c.name), str(Pattern::pcreError(c.code)));
    }
}

// Catastrophic backtracking hits the library's match limit, which is an error
// of its own, not a failed match.
TEST(PatternTest, LibraryErrorsAreRuntimeExceptions) {
    char const* const text = "aaaaaaaaaaaaaaaaaaaaaaaaaaaab";
    Ptr<Pattern> p = Pattern::compile("^(a+)+$", 0);
    EXPECT_THROW_MSG(p->matches(text), RuntimeException, "Unable to match pattern: PCRE_ERROR_MATCHLIMIT");
    EXPECT_THROW_MSG(p->matcher(text)->find(), RuntimeException, "Unable to match pattern: PCRE_ERROR_MATCHLIMIT");
}

// The library allocates through the heap, and its hooks report exhaustion as
// null instead of throwing through C code.
TEST(PatternTest, AllocationHooksUseTheHeap) {
    MemoryHeap::enableUsageAccounting();
    long long before = MemoryHeap::getMemoryUsage();
    {
        // Repeated groups are copied out in the compiled form: thousands of
        // bytes from a source of 17.
        Ptr<Pattern> p = Pattern::compile("(?:abcdefgh){200}", 0);
        EXPECT_GT(MemoryHeap::getMemoryUsage() - before, 3000);
    }
    EXPECT_EQ(before, MemoryHeap::getMemoryUsage());

    void* block = pcre_malloc(40);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(MemoryHeap::Signature, static_cast<uint32_t const*>(block)[-1]);
    pcre_free(block);
    EXPECT_EQ(nullptr, pcre_malloc(SIZE_MAX));
    EXPECT_EQ(nullptr, pcre_stack_malloc(SIZE_MAX));
}

namespace {

void* failingAllocate(size_t) { return nullptr; }

// Makes the library's allocations fail while it lives.
class FailingAllocations {
public:
    FailingAllocations() : _saved(pcre_malloc) { pcre_malloc = failingAllocate; }
    ~FailingAllocations() { pcre_malloc = _saved; }

private:
    void* (*_saved)(size_t);
};

} // namespace

// The library's own memory errors surface as std::bad_alloc rather than as a
// library error.
TEST(PatternTest, LibraryOutOfMemoryIsBadAlloc) {
    // A back reference beyond the matcher's offset vector makes the library
    // allocate a vector of its own for the match.
    char const* const backReference =
        "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)(r)(s)(t)(u)(v)(w)(x)(y)(z)(0)\\27";
    char const* const subject = "abcdefghijklmnopqrstuvwxyz00";
    Ptr<Pattern> p = Pattern::compile(backReference, 0);
    Ptr<Matcher> m = p->matcher(subject);
    ASSERT_TRUE(m->find());
    m->reset();
    FailingAllocations failing;
    EXPECT_THROW(m->find(), std::bad_alloc);
}

namespace {

void ignoreFree(void*) {}

} // namespace

// Every construction puts the heap's hooks back, whatever was set in between.
TEST(PatternTest, ConstructionInstallsTheHooks) {
    Pattern first("a", 0);
    void* (*const heapAllocate)(size_t) = pcre_malloc;
    void (*const heapFree)(void*) = pcre_free;
    {
        FailingAllocations failing;
        pcre_free = ignoreFree;
        EXPECT_NO_THROW(Pattern("x+", 0));
        EXPECT_TRUE(pcre_malloc == heapAllocate);
        EXPECT_TRUE(pcre_free == heapFree);
        pcre_free = heapFree;
    }
    void* block = pcre_malloc(8);
    EXPECT_EQ(MemoryHeap::Signature, static_cast<uint32_t const*>(block)[-1]);
    pcre_free(block);
}
