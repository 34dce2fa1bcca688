// Tests of Status names and messages and FormatStatus.
#include "lib/status.h"

// Included first: the header alone must declare what its interface needs.
static_assert(sizeof(String) > 0, "status.h declares the String that toString returns");

#include <cstring>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/String.h"

// A code without a name prints as eight upper-case hex digits of its 32-bit value: 41 gives
// 0x00000029 and -1 gives 0xFFFFFFFF. The cases sit on both sides of such gaps (40, 41, 42) and at
// the ends of ranges, where an off-by-one in the lookup would show.
TEST(StatusTest, Names) {
    struct Case {
        int32_t code;
        char const* name;
    } const cases[] = {
        {2, "ENOENT"},
        {0, "StatusOk"},
        {1010004, "StatusEndOfFile"},
        {41, "0x00000029"},
        {58, "0x0000003A"},
        {125, "0x0000007D"},
        {-1, "0xFFFFFFFF"},
        {1, "EPERM"},
        {40, "ELOOP"},
        {42, "ENOMSG"},
        {59, "EBFONT"},
        {124, "EMEDIUMTYPE"},
        {1010000, "StatusNoStatusCode"},
        {1010014, "StatusDnsQueryPending"},
        {1020000, "StatusAcctUnknownFormat"},
        {1010015, "0x000F695F"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.name, str(Status(c.code).toString()));
    }
}

// The name table follows the C library's own numbering.
TEST(StatusTest, NamesMatchErrnoMacros) {
    EXPECT_EQ("EAGAIN", str(Status(EAGAIN).toString()));
    EXPECT_EQ("ETIMEDOUT", str(Status(ETIMEDOUT).toString()));
    EXPECT_EQ("EHOSTUNREACH", str(Status(EHOSTUNREACH).toString()));
    EXPECT_EQ("EDQUOT", str(Status(EDQUOT).toString()));
    // On Linux ENOTSUP has the same number, so only one of the two names can come back.
    EXPECT_EQ("EOPNOTSUPP", str(Status(EOPNOTSUPP).toString()));
}

// Bit 1 selects the name and bit 2 the message; 3 gives both, joined by ", ", and 0 adds nothing.
// Code 125 has no name in the table, yet its message still comes from strerror.
TEST(StatusTest, FormatStatusFlags) {
    struct Case {
        int32_t code;
        unsigned flags;
        // An owned string, since strerror may reuse its buffer on the next call.
        std::string expected;
    } const cases[] = {
        {1010000, 2, "No status code"},
        {0, 2, "no error"},
        {1020000, 3, "StatusAcctUnknownFormat, Unrecognized accounting format"},
        {2, 3, std::string("ENOENT, ") + strerror(2)},
        {125, 2, strerror(125)},
        {13, 0, ""},
        {13, 1, "EACCES"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        // The prefix must survive, which shows that FormatStatus appends to the string and does
        // not replace it.
        String out("pre:");
        FormatStatus(out, Status(c.code), c.flags);
        EXPECT_EQ("pre:" + c.expected, str(out));
    }
}

// A status compares with a plain code on either side.
TEST(StatusTest, ComparesWithPlainCodes) {
    // Checked at compile time: the constructor and both comparison operators must stay constexpr
    // or this file no longer builds.
    static_assert(ENOENT == Status(ENOENT) && Status(ENOENT) == ENOENT, "equal either way");
    static_assert(StatusNoStatusCode != Status(ENOENT) && Status(EACCES) != ENOENT, "unequal either way");
    EXPECT_EQ(Status(StatusEndOfFile), StatusEndOfFile);
    EXPECT_NE(Status(0), Status(StatusNoStatusCode));
}
