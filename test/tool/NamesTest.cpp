// Tests of the selector and domain checks and of the key-size rule.
#include "tool/Names.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"

// A selector may be one label, a domain may not; each fault names which of
// the two it is and passes the domain check's message on.
TEST(NamesTest, CheckNames) {
    struct Case {
        char const* selector;
        char const* domain;
        char const* error; // nullptr: accepted
    };
    Case const cases[] = {
        {"s1", "a.b", nullptr},
        {"2026.jan", "Example.COM", nullptr},
        {"s-1_x", "mail.a.b", nullptr},
        {"s1", "[192.0.2.1]", nullptr},
        {"s 1", "a.b", "Invalid selector: Error in \"s 1\": invalid character (' ', 0x20) in domain"},
        {"", "a.b", "Invalid selector: Error in \"\": domain not specified"},
        {"s1.", "a.b", "Invalid selector: Error in \"s1.\": empty label"},
        {"s1", "mail", "Invalid domain: Error in \"mail\": domain not fully qualified"},
        {"s1", "a.b.", "Invalid domain: Error in \"a.b.\": empty label"},
        // the selector is checked first
        {"s 1", "mail", "Invalid selector: Error in \"s 1\": invalid character (' ', 0x20) in domain"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.selector + std::string("|") + c.domain);
        if (c.error == nullptr)
            EXPECT_NO_THROW(checkNames(c.selector, c.domain));
        else
            EXPECT_THROW_MSG(checkNames(c.selector, c.domain), CommandException, c.error);
    }
}

// Counts up to the largest int pass; larger ones are refused with the
// caller's prefix; bad text is the scanner's error.
TEST(NamesTest, KeyBits) {
    EXPECT_EQ(2048, keyBits("2048", "P: "));
    EXPECT_EQ(0, keyBits("0", "P: "));
    EXPECT_EQ(2147483647, keyBits("2147483647", "P: "));
    EXPECT_THROW_MSG(keyBits("2147483648", "Error creating key: "), CommandException,
                     "Error creating key: 2147483648 bits are more than the largest key size, 2147483647");
    EXPECT_THROW_MSG(keyBits("4294967295", ""), CommandException,
                     "4294967295 bits are more than the largest key size, 2147483647");
    EXPECT_THROW_MSG(keyBits("1024x", "P: "), ParseException, "trailing characters after value");
}

// concat joins texts of every kind as they are and numbers in decimal.
// newdk warns below the 1024 bits verifiers need, and only there.
TEST(NamesTest, WeakKeyWarning) {
    EXPECT_EQ("Warning: a 512-bit key: verifiers ignore DKIM keys under 1024 bits (RFC 8301)",
              str(weakKeyWarning(512)));
    EXPECT_EQ("Warning: a 1023-bit key: verifiers ignore DKIM keys under 1024 bits (RFC 8301)",
              str(weakKeyWarning(1023)));
    EXPECT_EQ("", str(weakKeyWarning(1024)));
    EXPECT_EQ("", str(weakKeyWarning(4096)));
}

TEST(NamesTest, Concat) {
    String const middle("b");
    EXPECT_EQ(str(concat("a", middle, StringDsc("cd", 1), "", *StringObject::New("d"))), "abcd");
    EXPECT_EQ(str(concat(2, " of ", 4294967295u, ", ", -1LL)), "2 of 4294967295, -1");
    EXPECT_EQ(str(concat()), "");
}
