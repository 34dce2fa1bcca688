// Tests of BuildInfo: the date conversion and the texts set before main.
#include "lib/BuildInfo.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

// The compiler's "Mmm dd yyyy" and "hh:mm:ss" become one sortable text; the
// day is padded with a zero instead of a space.
TEST(BuildInfoTest, FormatBuildDate) {
    struct Case {
        char const* date;
        char const* time;
        char const* expected;
    };
    Case const cases[] = {
        {"Jan  5 2024", "07:08:09", "2024-01-05 07:08:09"},
        {"Dec 31 1999", "23:59:59", "1999-12-31 23:59:59"},
        {"Oct 10 2030", "00:00:00", "2030-10-10 00:00:00"},
        {"Foo 10 2030", "12:34:56", "2030-00-10 12:34:56"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.date);
        char out[20];
        BuildInfo::formatBuildDate(c.date, c.time, out);
        EXPECT_EQ(c.expected, std::string(out));
    }
}

// Before main the revision is a decimal number, the branch is set and the
// build date has the shape "YYYY-MM-DD hh:mm:ss".
TEST(BuildInfoTest, TextsAreSetBeforeMain) {
    std::string revision = str(BuildInfo::_svnRevision);
    ASSERT_FALSE(revision.empty());
    for (char c : revision)
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(c))) << revision;
    EXPECT_GT(BuildInfo::_svnBranch.length, 0);

    std::string date = str(BuildInfo::_buildDate);
    ASSERT_EQ(19u, date.size()) << date;
    std::string const shape = "dddd-dd-dd dd:dd:dd";
    for (size_t i = 0; i < shape.size(); i++) {
        if (shape[i] == 'd')
            EXPECT_TRUE(isdigit(static_cast<unsigned char>(date[i]))) << date;
        else
            EXPECT_EQ(shape[i], date[i]) << date;
    }
}
