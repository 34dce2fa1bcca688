// Tests of StringDsc, CString and String.
#include "lang/String.h"

#include <functional>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/MemoryHeap.h"

// Views refuse what would leave them dangling.
static_assert(!std::is_constructible<StringDsc, String&&>::value, "no view of a temporary String");
static_assert(!std::is_constructible<CString, String&&>::value, "no view of a temporary String");
static_assert(!std::is_constructible<StringDsc, std::nullptr_t>::value, "no view of nullptr");
static_assert(std::is_constructible<StringDsc, String&>::value, "a view of a named String");

TEST(StringDscTest, Comparisons) {
    EXPECT_LT(StringDsc("abc").compareTo("abcd"), 0);
    EXPECT_GT(StringDsc("abd").compareTo("abc"), 0);
    EXPECT_EQ(0, StringDsc("abc").compareTo("abc"));
    EXPECT_TRUE(StringDsc("ABC").equalsIgnoreCase("abc"));
    EXPECT_LT(StringDsc("ab").compareToIgnoreCase("ABC"), 0);
    EXPECT_TRUE(StringDsc("Hello").startsWith("He"));
    EXPECT_FALSE(StringDsc("He").startsWith("Hello"));
    EXPECT_TRUE(StringDsc("Hello").startsWithIgnoreCase("hE"));
    EXPECT_TRUE(StringDsc("Hello").endsWith("llo"));
    EXPECT_TRUE(StringDsc("Hello").endsWithIgnoreCase("LO"));
    EXPECT_FALSE(StringDsc("lo").endsWith("llo"));
    EXPECT_TRUE(StringDsc("").startsWith(""));
}

// A view of negative length is refused by every comparison and search, as
// the view itself and as the argument.
TEST(StringDscTest, NegativeLengthIsRefused) {
    StringDsc const bad("abc", -1);
    StringDsc const good("abc");
    std::function<void(StringDsc const&, StringDsc const&)> const operations[] = {
        [](StringDsc const& a, StringDsc const& b) { a.compareTo(b); },
        [](StringDsc const& a, StringDsc const& b) { a.compareToIgnoreCase(b); },
        [](StringDsc const& a, StringDsc const& b) { a.equals(b); },
        [](StringDsc const& a, StringDsc const& b) { a.equalsIgnoreCase(b); },
        [](StringDsc const& a, StringDsc const& b) { a.startsWith(b); },
        [](StringDsc const& a, StringDsc const& b) { a.startsWithIgnoreCase(b); },
        [](StringDsc const& a, StringDsc const& b) { a.endsWith(b); },
        [](StringDsc const& a, StringDsc const& b) { a.endsWithIgnoreCase(b); },
        [](StringDsc const& a, StringDsc const& b) { a.indexOf(b); },
        [](StringDsc const& a, StringDsc const& b) { a.indexOfIgnoreCase(b); },
    };
    int index = 0;
    for (auto const& operation : operations) {
        SCOPED_TRACE(index++);
        EXPECT_THROW_MSG(operation(bad, good), StringIndexOutOfBoundsException, "String index out of bounds");
        EXPECT_THROW_MSG(operation(good, bad), StringIndexOutOfBoundsException, "String index out of bounds");
    }
    EXPECT_THROW_MSG(bad.indexOfIgnoreCase('a'), StringIndexOutOfBoundsException, "String index out of bounds");
}

TEST(StringDscTest, IndexOf) {
    struct Case {
        char const* text;
        char const* needle;
        int from;
        int expected;
    } const cases[] = {
        {"abc", "", 5, 3},       {"abc", "", -2, 0},  {"abcabc", "bc", 0, 1}, {"abcabc", "bc", 2, 4},
        {"abcabc", "bd", 0, -1}, {"abc", "c", 3, -1}, {"aab", "ab", 0, 1},    {"abc", "abcd", 0, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.needle);
        EXPECT_EQ(c.expected, StringDsc(c.text).indexOf(c.needle, c.from));
    }
}

TEST(StringDscTest, IndexOfIgnoreCase) {
    EXPECT_EQ(2, StringDsc("xxAyya").indexOfIgnoreCase('a'));
    EXPECT_EQ(2, StringDsc("xxayyA").indexOfIgnoreCase('A'));
    EXPECT_EQ(5, StringDsc("xxayyA").indexOfIgnoreCase('a', 3));
    EXPECT_EQ(-1, StringDsc("xyz").indexOfIgnoreCase('a'));
    EXPECT_EQ(3, StringDsc("abcHeLLo").indexOfIgnoreCase("hello"));
    EXPECT_EQ(-1, StringDsc("abcHeLL").indexOfIgnoreCase("hello"));
    EXPECT_EQ(1, StringDsc("abc").indexOfIgnoreCase("", 1));
}

TEST(StringDscTest, IndexingAndSubstrings) {
    CString text("abc");
    EXPECT_EQ('\0', text[3]);
    EXPECT_EQ('a', text[0]);
    EXPECT_THROW_MSG(text[4], StringIndexOutOfBoundsException, "String index out of bounds");
    EXPECT_THROW(text[-1], StringIndexOutOfBoundsException);
    EXPECT_EQ(0, text.substring(2, 2).length);
    EXPECT_EQ("bc", str(text.substring(1, 3)));
    EXPECT_THROW(text.substring(3, 2), StringIndexOutOfBoundsException);
    EXPECT_THROW(text.substring(-1, 2), StringIndexOutOfBoundsException);
    EXPECT_THROW(text.substring(0, 4), StringIndexOutOfBoundsException);
}

TEST(StringDscTest, Trim) {
    EXPECT_EQ("x", str(StringDsc(" \tx \r\n").trim()));
    EXPECT_EQ(0, StringDsc("   ").trim().length);
    EXPECT_EQ("a b", str(StringDsc("a b").trim()));
}

TEST(StringTest, DefaultOwnsNothing) {
    String s;
    EXPECT_EQ(0u, s.allocSize);
    EXPECT_EQ(0, s.length);
    EXPECT_EQ('\0', s.pointer[0]);
    s.SetLength(3);
    EXPECT_EQ(0, s.length);
    EXPECT_THROW_MSG(s.SetLength(-1), IllegalArgumentException, "negative string length");
}

// Every String without a buffer views the one shared empty text.
TEST(StringTest, StringsWithoutBufferShareOneEmptyText) {
    String const empty;
    String const fromEmptyLiteral("");
    String const fromEmptyView{StringDsc()};
    String const copy(empty);
    String source("x");
    String const moved(std::move(source));
    String assignedFrom("y");
    String const target(std::move(assignedFrom));
    String const* const withoutBuffer[] = {&fromEmptyLiteral, &fromEmptyView, &copy, &source, &assignedFrom};
    for (String const* s : withoutBuffer) {
        EXPECT_EQ(0u, s->allocSize);
        EXPECT_EQ(empty.pointer, s->pointer);
    }
    EXPECT_EQ('\0', empty.pointer[0]);
    EXPECT_NE(empty.pointer, moved.pointer);
}

// Capacities are size classes of exactly what is needed, never doubled.
TEST(StringTest, GrowthFollowsSizeClasses) {
    String s;
    for (int i = 0; i < 20; ++i)
        s.append('x');
    EXPECT_EQ(32u, s.allocSize);
    while (s.length < 1024)
        s.append('y');
    EXPECT_EQ(8192u, s.allocSize);
    while (s.length < 8192)
        s.append('z');
    EXPECT_EQ(16384u, s.allocSize);
    EXPECT_EQ('\0', s.pointer[s.length]);
}

// Large buffers grow in place or move with their text; every byte stays.
TEST(StringTest, LongTextKeepsItsBytesWhileGrowing) {
    String s;
    char line[200];
    std::size_t capacity = 0;
    for (int i = 0; s.length < (1 << 20); ++i) {
        std::size_t const needed = static_cast<std::size_t>(s.length) + sizeof line + 1;
        if (needed > capacity) capacity = MemoryHeap::sizeClass(needed);
        memset(line, 'a' + i % 26, sizeof line);
        s.append(StringDsc(line, static_cast<int>(sizeof line)));
        ASSERT_EQ(capacity, s.allocSize) << "at length " << s.length;
    }
    for (int i = 0; i < s.length; ++i) {
        if (s.pointer[i] != 'a' + (i / 200) % 26) {
            ADD_FAILURE() << "byte " << i;
            break;
        }
    }
    EXPECT_EQ('\0', s.pointer[s.length]);
}

TEST(StringTest, AssignmentKeepsBufferAndAllowsOwnView) {
    String s("hello world");
    std::size_t size = s.allocSize;
    s = StringDsc("");
    EXPECT_EQ(0, s.length);
    EXPECT_EQ(size, s.allocSize);
    s = "hello world";
    s = s.substring(6, 11);
    EXPECT_EQ("world", str(s));
    String big(s);
    big.append(String(std::string(100, 'x').c_str()));
    big = big.substring(1, 90); // shorter: moved within the buffer
    EXPECT_EQ(89, big.length);
    String other;
    other = big;
    EXPECT_EQ(big, other);
    String moved(std::move(other));
    EXPECT_EQ(0u, other.allocSize);
    EXPECT_EQ(big, moved);
}

TEST(StringTest, AppendOwnBufferFailsCheck) {
    String s("abc");
    EXPECT_ASSERT_MSG(s.append(s.substring(0, 2)), "`noOverlap(pointer, allocSize, s.pointer, s.length)' false",
                      "src/lang/String.cpp");
    EXPECT_ASSERT_MSG(s.appendScrubbedUtf8(s.substring(0, 2)),
                      "`noOverlap(pointer, allocSize, s.pointer, s.length)' false", "src/lang/String.cpp");
    String copy(s);
    s.append(copy);
    EXPECT_EQ("abcabc", str(s));
}

TEST(StringTest, AppendNumbers) {
    struct Case {
        String text;
        char const* expected;
    } const cases[] = {
        {String().append(-2147483647 - 1), "-2147483648"},
        {String().append(4294967295u), "4294967295"},
        {String().append(-9223372036854775807LL - 1), "-9223372036854775808"},
        {String().append(18446744073709551615ULL), "18446744073709551615"},
        {String().append(int64_t{-5}), "-5"},
        {String().append(sizeof(int64_t)), "8"},
        {String().appendHex(255), "FF"},
        {String().appendHexLc(255), "ff"},
        {String().appendZeroPaddedHex32(255), "000000FF"},
        {String().appendZeroPaddedHex64(0xABCULL), "0000000000000ABC"},
        {String().appendHexByte(10), "0A"},
        {String().appendHexBytesLc(StringDsc("\x0a\xff\x00", 3)), "0aff00"},
        {String().appendHexBytesLc(""), ""},
        {String().appendPl(1, "file", "", "s"), "1 file"},
        {String().appendPl(0, "file", "", "s"), "0 files"},
        {String().appendPl(2, "entr", "y", "ies"), "2 entries"},
        {String().appendPadded("ab", 5, '.'), "...ab"},
        {String().appendPadded("ab", -5, '.'), "ab..."},
        {String().appendPadded("ab", 1, '.'), "ab"},
        {String().appendPadded("abcde", -5, '.'), "abcde"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, str(c.text));
        EXPECT_EQ('\0', c.text.pointer[c.text.length]);
    }
}

TEST(StringTest, Editing) {
    struct Case {
        char const* before;
        void (*edit)(String&);
        char const* after;
    } const cases[] = {
        {"abcdef", [](String& s) { s.Delete(10, 2); }, "ab"},
        {"abcdef", [](String& s) { s.Delete(2, 1); }, "adef"},
        {"abcdef", [](String& s) { s.Delete(0, 1); }, "abcdef"},
        {"abcdef", [](String& s) { s.Delete(2, -3); }, "cdef"},
        {"abcdef", [](String& s) { s.Delete(2, 6); }, "abcdef"},
        {"abc", [](String& s) { s.Replace(1, 1, "XYZ"); }, "aXYZc"},
        {"abc", [](String& s) { s.Replace(5, 1, ""); }, "a"},
        {"abc", [](String& s) { s.Replace(2, 0, "X"); }, "Xc"},
        {"abc", [](String& s) { s.Replace(1, 4, "X"); }, "abc"},
        {"abc", [](String& s) { s.Replace(-1, 1, "X"); }, "abc"},
        {"ab", [](String& s) { s.Insert("x", 99); }, "abx"},
        {"ab", [](String& s) { s.Insert("x", -3); }, "xab"},
        {"ab", [](String& s) { s.Insert("", 1); }, "ab"},
        {"ab", [](String& s) { s.Pad(3, '.', 0); }, "...ab"},
        {"ab", [](String& s) { s.Pad(2, '-', 1); }, "a--b"},
        {"ab", [](String& s) { s.Pad(0, '-', 1); }, "ab"},
        {"", [](String& s) { s.Replace(0, 0, ""); }, ""},
        {"", [](String& s) { s.Replace(0, 0, "new"); }, "new"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        String s(c.before);
        c.edit(s);
        EXPECT_EQ(c.after, str(s));
        EXPECT_EQ('\0', s.pointer[s.length]);
    }
}

TEST(StringTest, EditingWithOwnTextIsRejected) {
    String s("abcdef");
    EXPECT_THROW_MSG(s.Insert(s.substring(0, 2), 1), IllegalArgumentException, "inserting string into itself");
    EXPECT_THROW_MSG(s.Replace(1, 1, s.substring(0, 2)), IllegalArgumentException, "replacing string into itself");
    EXPECT_EQ("abcdef", str(s));
}

TEST(StringTest, CaseConversions) {
    String s("Hello, World 1");
    EXPECT_EQ("hello, world 1", str(s.toLowerCase()));
    EXPECT_EQ("HELLO, WORLD 1", str(s.toUpperCase()));
    EXPECT_EQ("Abc", str(String("abc").ucfirst()));
    EXPECT_EQ("", str(String().ucfirst()));
}

TEST(StringTest, ScrubbedUtf8) {
    struct Case {
        char const* input;
        char const* expected;
    } const cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xC0\xAF", "??"},
        {"\xED\xA0\x80", "???"},
        {"\xF4\x90\x80\x80", "????"},
        {"\x80", "?"},
        {"\xF8\x88\x80\x80\x80", "?????"},
        {"a\xE2\x82\xAC"
         "b",
         "a\xE2\x82\xAC"
         "b"},
        {"\xE2\x82", "??"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.expected, str(String().appendScrubbedUtf8(c.input)));
    }
}

TEST(StringTest, WideText) {
    String s("x");
    s.append(L"abc");
    EXPECT_EQ("xabc", str(s));
    s.append(L"");
    EXPECT_EQ("xabc", str(s));
}

TEST(StringTest, DumpMemory) {
    EXPECT_EQ("414243" + std::string(26, ' ') + " ABC\n", str(String::dumpMemory("ABC")));
    EXPECT_EQ("", str(String::dumpMemory("ABC", 0)));
    String sixteen = String::dumpMemory("0123456789abcdef\x01"
                                        "Z");
    EXPECT_EQ("30313233343536373839616263646566 0123456789abcdef\n015A" + std::string(28, ' ') + " .Z\n", str(sixteen));
}

// wipe zeroes the whole buffer, not only the text, and keeps it for reuse;
// WipeOnExit does so when its scope ends.
TEST(StringTest, WipeZeroesTheWholeBuffer) {
    String secret("-----BEGIN PRIVATE KEY-----");
    secret.SetLength(5);
    char const* buffer = secret.pointer;
    std::size_t const size = secret.allocSize;
    { WipeOnExit wipe(secret); }
    EXPECT_EQ(0, secret.length);
    EXPECT_EQ(buffer, secret.pointer);
    EXPECT_EQ(size, secret.allocSize);
    for (std::size_t i = 0; i < size; ++i)
        ASSERT_EQ('\0', buffer[i]) << i;
    String empty;
    empty.wipe();
    EXPECT_EQ(0u, empty.allocSize);
}
