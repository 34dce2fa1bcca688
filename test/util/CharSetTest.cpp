// Tests of CharSet: membership, the global sets and the character checks.
#include "util/CharSet.h"

// Included first: the header alone must declare what its interface needs.
static_assert(sizeof(ParseException) > 0, "CharSet.h declares what its checks throw");

#include <string>
#include <type_traits>

#include "TestSupport.h"
#include "lang/Exception.h"

// A set is built at compile time and refuses a null member text.
static_assert(CharSet("ab").contains('b') && !CharSet("ab").contains('c'), "constexpr set");
static_assert(!CharSet("").contains('\0'), "the terminating NUL is no member");
static_assert(!std::is_constructible<CharSet, std::nullptr_t>::value, "no null member text");
static_assert(std::is_convertible<char const*, CharSet>::value, "a text of members stands for its set");

// The global sets hold exactly their members, over all 256 byte values.
TEST(CharSetTest, GlobalSetsHoldExactlyTheirMembers) {
    struct {
        char const* name;
        CharSet const* set;
        std::string members;
    } const cases[] = {
        {"spaceAndTab", &spaceAndTab, " \t"},
        {"endOfLine", &endOfLine, "\r\n"},
        {"whiteSpace", &whiteSpace, " \t\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        for (int b = 0; b < 256; ++b) {
            char ch = static_cast<char>(b);
            EXPECT_EQ(c.members.find(ch) != std::string::npos, c.set->contains(ch)) << "byte " << b;
        }
    }
}

// Bytes from 128 up are indexed by their unsigned value.
TEST(CharSetTest, HighBytesAreMembersByUnsignedValue) {
    CharSet high("\xE9\xFF");
    EXPECT_TRUE(high.contains('\xE9'));
    EXPECT_TRUE(high.contains('\xFF'));
    EXPECT_FALSE(high.contains('\x7F'));
    EXPECT_FALSE(high.contains('i'));
}

TEST(CharSetTest, FoundIn) {
    CharSet digits("0123456789");
    struct {
        char const* text;
        bool found;
    } const cases[] = {
        {"", false}, {"abc", false}, {"a1", true}, {"7", true}, {"abc def 9", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.found, digits.foundIn(c.text));
    }
    // A view ends at its length, not at a NUL.
    EXPECT_FALSE(digits.foundIn(StringDsc("ab1", 2)));
}

// The message names the first offending byte, quotes only printable ones and
// joins the context with one space.
TEST(CharSetTest, CheckContainsMessages) {
    CharSet letters("abcdefghijklmnopqrstuvwxyz.");
    struct {
        char const* text;
        char const* context;
        char const* message; // nullptr: passes
    } const cases[] = {
        {"", "in domain", nullptr},
        {"example.com", "in domain", nullptr},
        {"a#b", "in domain", "invalid character ('#', 0x23) in domain"},
        {"a#b", " in domain", "invalid character ('#', 0x23) in domain"},
        {"a#b", "", "invalid character ('#', 0x23)"},
        {"a b+c", "", "invalid character (' ', 0x20)"},
        {"x~", "", "invalid character ('~', 0x7E)"},
        {"caf\xE9", "", "invalid character (0xE9)"},
        {"a\tb", "in local part", "invalid character (0x09) in local part"},
        {"a\x7F", "", "invalid character (0x7F)"},
        {"ab\x1F#", ":", "invalid character (0x1F) :"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.message) {
            EXPECT_THROW_MSG(letters.checkContains(c.text, c.context), ParseException, c.message);
        } else {
            EXPECT_NO_THROW(letters.checkContains(c.text, c.context));
        }
    }
}

TEST(CharSetTest, CheckContainsSeesBytesPastANul) {
    CharSet letters("ab");
    EXPECT_THROW_MSG(letters.checkContains(StringDsc("a\0b", 3), ""), ParseException, "invalid character (0x00)");
}

TEST(CharSetTest, CheckDoesntContainMessages) {
    CharSet forbidden("@,\"\xE9");
    struct {
        char const* text;
        char const* context;
        char const* message; // nullptr: passes
    } const cases[] = {
        {"", "", nullptr},
        {"plain text", "in name", nullptr},
        {"a,b@c", "in name", "invalid character (',', 0x2C) in name"},
        {"say \"x\"", "", "invalid character ('\"', 0x22)"},
        {"\xE9t\xE9", " here", "invalid character (0xE9) here"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.message) {
            EXPECT_THROW_MSG(forbidden.checkDoesntContain(c.text, c.context), ParseException, c.message);
        } else {
            EXPECT_NO_THROW(forbidden.checkDoesntContain(c.text, c.context));
        }
    }
}
