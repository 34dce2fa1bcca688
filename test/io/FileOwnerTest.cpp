// Tests of FileOwner: user and group names and numbers, and the unknown ones.
#include "io/FileOwner.h"

#include <grp.h>
#include <pwd.h>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"

namespace {

int64_t uidOf(char const* name) {
    struct passwd const* entry = getpwnam(name);
    return entry != nullptr ? static_cast<int64_t>(entry->pw_uid) : -2;
}

int64_t gidOf(char const* name) {
    struct group const* entry = getgrnam(name);
    return entry != nullptr ? static_cast<int64_t>(entry->gr_gid) : -2;
}

} // namespace

// A user alone leaves the group to the system; a colon adds the group. Names
// come from the system's databases; a number that names no one is an id.
TEST(FileOwnerTest, UsersAndGroups) {
    ASSERT_NE(-2, uidOf("daemon")) << "the test needs the user daemon";
    ASSERT_NE(-2, gidOf("nogroup")) << "the test needs the group nogroup";
    struct Case {
        char const* text;
        int64_t uid;
        int64_t gid;
    };
    Case const cases[] = {
        {"root", 0, -1},
        {"daemon", uidOf("daemon"), -1},
        {"daemon:nogroup", uidOf("daemon"), gidOf("nogroup")},
        {"root:root", 0, 0},
        {"4242", 4242, -1},
        {"4242:4343", 4242, 4343},
        {"0:nogroup", 0, gidOf("nogroup")},
        {"4294967294", 4294967294, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        FileOwner const owner = FileOwner::parse(c.text);
        EXPECT_EQ(c.uid, owner.uid);
        EXPECT_EQ(c.gid, owner.gid);
        EXPECT_EQ(c.gid != -1, owner.hasGroup());
    }
}

// Every name that is neither known nor an id in range is refused by name,
// the user before the group; an empty name is unknown too.
TEST(FileOwnerTest, UnknownNamesAreRefused) {
    struct Case {
        char const* text;
        char const* message;
    };
    Case const cases[] = {
        {"no-such-user-x", "Unknown user \"no-such-user-x\""},
        {"", "Unknown user \"\""},
        {":nogroup", "Unknown user \"\""},
        {"root:", "Unknown group \"\""},
        {"root:no-such-group-x", "Unknown group \"no-such-group-x\""},
        {"no-such-user-x:no-such-group-x", "Unknown user \"no-such-user-x\""},
        {"root:0:0", "Unknown group \"0:0\""},
        {"4294967295", "Unknown user \"4294967295\""},
        {"12345678901", "Unknown user \"12345678901\""},
        {"-1", "Unknown user \"-1\""},
        {"+5", "Unknown user \"+5\""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(FileOwner::parse(c.text), IllegalArgumentException, c.message);
    }
}
