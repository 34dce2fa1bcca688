// Tests of StringObject::Comparator.
#include "util/Comparator.h"

#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Plain byte order: unsigned bytes, case-sensitive, a proper prefix first.
TEST(ComparatorTest, StringByteOrder) {
    // The exact result is compared, not just its sign. If one text begins the other, the result is
    // the difference in length: "" against "abc" gives -3. Differing bytes give only -1 or 1: 0xFF
    // against 'a' gives 1, not 158.
    struct Case {
        std::string a;
        std::string b;
        int expected;
    } const cases[] = {
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"abc", "abc", 0},
        {"", "", 0},
        {"", "abc", -3},
        {"a", "", 1},
        {"B", "a", -1},
        {"\xff", "a", 1},
        {"a\xff", "a\x01", 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        // texts of eight bytes and more
        {"abcdefghij", "abcdefghik", -1},
        {"abcdefgz", "abcdefha", -1},
        {"\x80"
         "bcdefgh",
         "\x7f"
         "bcdefgh",
         1},
        {"abcdefgh", "abcdefghi", -1},
        {"abcdefgh12345678x", "abcdefgh12345678", 1},
        {"abcdefgh12345678", "abcdefgh12345678", 0},
        {"abcdefgh1234567\xff", "abcdefgh12345678", 1},
    };
    Ptr<Comparator const> cmp(new StringObject::Comparator());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        // The length is passed explicitly so that a text such as "a\0b" keeps all three bytes
        // instead of ending at the NUL.
        Ptr<Object> a = StringObject::New(StringDsc(c.a.data(), static_cast<int>(c.a.size())));
        Ptr<Object> b = StringObject::New(StringDsc(c.b.data(), static_cast<int>(c.b.size())));
        EXPECT_EQ(c.expected, cmp->compare(a, b));
    }
}

// Anything but two StringObjects is refused instead of being read as text.
TEST(ComparatorTest, NonStringArguments) {
    StringObject::Comparator cmp;
    Ptr<Object> text = StringObject::New("a");
    Ptr<Object> plain(new Object());
    // Each side is tried with the wrong type in turn, since a check of one argument says nothing
    // about the other.
    EXPECT_THROW(cmp.compare(plain, text), std::bad_cast);
    EXPECT_THROW(cmp.compare(text, plain), std::bad_cast);
    // Null takes another path than a wrong type: it fails an assertion instead of the cast.
    EXPECT_ASSERT_MSG(cmp.compare(text, nullptr), "`object' false", "src/util/Comparator.cpp");
    EXPECT_ASSERT_MSG(cmp.compare(nullptr, text), "`object' false", "src/util/Comparator.cpp");
}

} // namespace
