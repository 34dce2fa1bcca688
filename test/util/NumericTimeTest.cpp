// Tests of NumericTime: conversion, day arithmetic, the text forms and the parser's messages.
#include "util/NumericTime.h"

#include <string>
#include <type_traits>

#include "TimeTestSupport.h"

// gmtime_r and localtime_r fill a NumericTime as their struct tm.
static_assert(sizeof(NumericTime) == sizeof(struct tm), "the layout of struct tm");
// Standard layout rules out virtual functions and mixed member access, either of which could move
// the fields. The members must also stay in the order of struct tm, which neither assertion
// checks; the field tests of toUtc and toLocal below would show a swap.
static_assert(std::is_standard_layout<NumericTime>::value, "the layout of struct tm");

namespace {

char const SourcePath[] = "src/util/NumericTime.cpp";

// The year is the full one and the month counts from 0, so date(2024, 2, 5) is 5 March 2024. This
// differs from struct tm, whose years count from 1900, although the layout is shared.
NumericTime date(int year, int mon, int mday) {
    NumericTime t;
    t.tm_year = year;
    t.tm_mon = mon;
    t.tm_mday = mday;
    return t;
}

// Sets the six date and time fields only. A test that depends on tm_wday or tm_yday has to set
// them itself, as nothing here derives them from the date.
NumericTime at(int year, int mon, int mday, int hour, int min, int sec) {
    NumericTime t = date(year, mon, mday);
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

// Prints the raw fields without padding, the month still counted from 0: 5 March 2024 gives
// "2024/2/5". The expected strings in the date tests are written in this form.
std::string ymd(NumericTime const& t) {
    return std::to_string(t.tm_year) + "/" + std::to_string(t.tm_mon) + "/" + std::to_string(t.tm_mday);
}

class NumericTimeTest : public ::testing::Test {
protected:
    // Runs after a failed test too, so a fake clock left set cannot leak into the next test.
    void TearDown() override { BinaryTime::clearFakeTime(); }
};

} // namespace

TEST_F(NumericTimeTest, ZeroValue) {
    NumericTime z = NumericTime::zero();
    EXPECT_EQ(0, z.tm_sec + z.tm_min + z.tm_hour + z.tm_mday + z.tm_mon + z.tm_year + z.tm_wday + z.tm_yday);
    EXPECT_EQ(0, z.tm_isdst);
    EXPECT_EQ(0, z.tm_gmtoff);
    EXPECT_EQ(nullptr, z.tm_zone);
}

// In a POSIX zone string the sign is reversed: CET-1 lies one hour east of UTC. Summer time runs
// from the last Sunday of March to the last Sunday of October, so 06:05:04 UTC on 1 July becomes
// 08:05:04 local time, 7200 seconds ahead.
TEST_F(NumericTimeTest, ToUtcAndLocal) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    BinaryTime t = utc("2024-07-01 06:05:04");
    NumericTime u = NumericTime::toUtc(t);
    EXPECT_EQ("2024/6/1", ymd(u));
    EXPECT_EQ(6, u.tm_hour);
    EXPECT_EQ(5, u.tm_min);
    EXPECT_EQ(4, u.tm_sec);
    EXPECT_EQ(1, u.tm_wday); // a Monday
    // tm_yday counts from 0: the months before July have 31 + 29 + 31 + 30 + 31 + 30 = 182 days in
    // a leap year.
    EXPECT_EQ(182, u.tm_yday);
    EXPECT_EQ(0, u.tm_gmtoff);

    NumericTime l = NumericTime::toLocal(t);
    EXPECT_EQ("2024/6/1", ymd(l));
    EXPECT_EQ(8, l.tm_hour);
    EXPECT_EQ(7200, l.tm_gmtoff);
    EXPECT_EQ(1, l.tm_isdst);
    EXPECT_EQ("CEST", std::string(l.tm_zone));
    EXPECT_EQ(7200, NumericTime::timeOffset(u, l));

    // Back through BinaryTime.
    EXPECT_EQ(t, BinaryTime::fromUtc(u));
    EXPECT_EQ(t, BinaryTime::fromLocal(l));
    // gmtime_r stores 70 for this year, so the conversion has to add 1900 to give the full year.
    EXPECT_EQ(1970, NumericTime::toUtc(BinaryTime::zero()).tm_year);
    // This many seconds lead to a year far beyond the range of an int, so no broken-down time can
    // hold it and the conversion must throw.
    EXPECT_THROW_MSG(NumericTime::toUtc(BinaryTime::fromTimet(INT64_MAX)), IllegalArgumentException,
                     "time out of range");
}

// The current time is the fake one while the fake clock is set.
TEST_F(NumericTimeTest, CurrentTimeHonoursFakeClock) {
    // Four and a half hours west of UTC: 14:07:09 becomes 09:37:09, and the offset is -(4 * 3600 +
    // 30 * 60) = -16200.
    ScopedTimeZone zone("ABC4:30");
    ScopedFakeTime fake(utc("2024-03-05 14:07:09"));
    EXPECT_EQ("2024-03-05 14:07:09", str(NumericTime::utcTime().format()));
    EXPECT_EQ("2024-03-05 09:37:09", str(NumericTime::localTime().format()));
    EXPECT_EQ(-16200, NumericTime::timeOffset(NumericTime::utcTime(), NumericTime::localTime()));
    EXPECT_EQ("Tue, 05 Mar 2024 14:07:09 GMT", str(NumericTime::formatCurrentGmtTimeRfc1123()));
}

TEST_F(NumericTimeTest, LeapYearsAndMonthLengths) {
    struct Case {
        int year;
        bool leap;
    } const years[] = {{2000, true}, {1900, false}, {2024, true}, {2023, false}, {2100, false}, {1972, true}};
    // 1900 and 2100 are divisible by 100 but not by 400 and so are common years; 2000 is divisible
    // by 400 and is a leap year. Month 1 is February.
    for (auto const& c : years) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(c.leap, date(c.year, 1, 1).isLeapYear());
        EXPECT_EQ(c.leap ? 29 : 28, date(c.year, 1, 1).maxDaysInMonth());
    }
    int const lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int mon = 0; mon < 12; ++mon)
        EXPECT_EQ(lengths[mon], date(2023, mon, 1).maxDaysInMonth()) << mon;
    // A month outside 0 to 11 yields 0 days instead of reading past the table of lengths.
    EXPECT_EQ(0, date(2023, -1, 1).maxDaysInMonth());
    EXPECT_EQ(0, date(2023, 12, 1).maxDaysInMonth());
}

TEST_F(NumericTimeTest, DayBeforeAndAfter) {
    struct Case {
        NumericTime from;
        char const* after;
        char const* before;
    } const cases[] = {
        {date(2024, 1, 28), "2024/1/29", "2024/1/27"},  {date(2024, 1, 29), "2024/2/1", "2024/1/28"},
        {date(2023, 1, 28), "2023/2/1", "2023/1/27"},   {date(2023, 2, 1), "2023/2/2", "2023/1/28"},
        {date(2024, 2, 1), "2024/2/2", "2024/1/29"},    {date(2025, 0, 1), "2025/0/2", "2024/11/31"},
        {date(2024, 11, 31), "2025/0/1", "2024/11/30"}, {date(2024, 3, 30), "2024/4/1", "2024/3/29"},
        {date(2024, 4, 1), "2024/4/2", "2024/3/30"},
    };
    // Months count from 0, so the cases cross the end of February in leap and common years, the
    // turn of the year in both directions, and a 30-day month.
    for (auto const& c : cases) {
        SCOPED_TRACE(ymd(c.from));
        EXPECT_EQ(c.after, ymd(c.from.dayAfter()));
        EXPECT_EQ(c.before, ymd(c.from.dayBefore()));
    }
    // Only the date moves.
    NumericTime t = at(2024, 1, 29, 13, 14, 15);
    t.tm_wday = 4;
    t.tm_yday = 59;
    NumericTime next = t.dayAfter();
    EXPECT_EQ(13, next.tm_hour);
    EXPECT_EQ(14, next.tm_min);
    EXPECT_EQ(15, next.tm_sec);
    // The weekday and day of the year are carried over, not recomputed: 1 March 2024 still has the
    // 4 and 59 of 29 February. Code that needs them after moving the date has to derive them anew.
    EXPECT_EQ(4, next.tm_wday);
    EXPECT_EQ(59, next.tm_yday);
    EXPECT_TRUE(t.isSameDateAs(at(2024, 1, 29, 0, 0, 0)));
    EXPECT_FALSE(t.isSameDateAs(next));
    EXPECT_FALSE(t.isSameDateAs(date(2023, 1, 29)));
}

// The result is the second time minus the first in seconds, taken from the fields alone. The dates
// decide the sign across midnight: from 01:00 on 1 January back to 20:30 on 31 December is -4:30
// hours, or -16200, even though the year differs.
TEST_F(NumericTimeTest, TimeOffset) {
    struct Case {
        NumericTime a, b;
        int offset;
    } const cases[] = {
        {at(2024, 0, 1, 23, 30, 0), at(2024, 0, 2, 1, 30, 0), 7200},
        {at(2024, 0, 1, 12, 0, 0), at(2024, 0, 1, 17, 45, 0), 20700},
        {at(2024, 0, 1, 1, 0, 0), at(2023, 11, 31, 20, 30, 0), -16200},
        {at(2024, 11, 31, 23, 0, 0), at(2025, 0, 1, 13, 0, 0), 50400},
        {at(2024, 1, 29, 22, 0, 0), at(2024, 2, 1, 2, 0, 0), 14400},
        {at(2024, 0, 1, 0, 0, 0), at(2024, 0, 1, 0, 0, 0), 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(c.offset, NumericTime::timeOffset(c.a, c.b));
    }
}

TEST_F(NumericTimeTest, Formats) {
    NumericTime t = at(2024, 2, 5, 14, 7, 9);
    // formatCtime takes the weekday name from this field and does not work it out from the date,
    // so it must be set by hand here. Values from toUtc below already carry it.
    t.tm_wday = 2;
    EXPECT_EQ("2024-03-05 14:07:09", str(t.format()));
    EXPECT_EQ("2024-03-05", str(t.formatDate()));
    EXPECT_EQ("14:07:09", str(t.formatTime()));
    EXPECT_EQ("Tue Mar  5 14:07:09 2024", str(t.formatCtime()));

    NumericTime sunday = NumericTime::toUtc(utc("2024-03-10 08:00:00"));
    EXPECT_EQ("Sun Mar 10 08:00:00 2024", str(sunday.formatCtime()));
    EXPECT_EQ("Thu Jul  9 12:00:00 2026", str(NumericTime::toUtc(utc("2026-07-09 12:00:00")).formatCtime()));
    EXPECT_EQ("Thu Dec 31 23:59:59 2099", str(NumericTime::toUtc(utc("2099-12-31 23:59:59")).formatCtime()));
    EXPECT_EQ("0-01-01 00:00:00", str(at(0, 0, 1, 0, 0, 0).format()));
    // The day is right-aligned in two characters, a zero day as well.
    EXPECT_EQ("Sun Jan  0 00:00:00 0", str(NumericTime::zero().formatCtime()));
    // Names outside the tables.
    NumericTime odd = at(2024, 12, 30, 0, 0, 0);
    odd.tm_wday = 7;
    EXPECT_EQ("??? ??? 30 00:00:00 2024", str(odd.formatCtime()));
}

// The mail-header date: day without a leading zero, the zone's offset;
// zones up to 23:59 from UTC are accepted.
TEST_F(NumericTimeTest, CurrentRfc2822Date) {
    struct Case {
        char const* tz;
        char const* utcTime;
        char const* text;
    } const cases[] = {
        {"UTC0", "2024-03-05 14:07:09", "Tue, 5 Mar 2024 14:07:09 +0000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-03-05 14:07:09", "Tue, 5 Mar 2024 15:07:09 +0100"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-07-15 10:00:00", "Mon, 15 Jul 2024 12:00:00 +0200"},
        {"ABC4:30", "2024-03-05 14:07:09", "Tue, 5 Mar 2024 09:37:09 -0430"},
        {"LINT-14", "2024-03-05 14:07:09", "Wed, 6 Mar 2024 04:07:09 +1400"},
        {"ABC-23:59", "2024-03-05 00:00:00", "Tue, 5 Mar 2024 23:59:00 +2359"},
        {"ABC23:59", "2024-03-05 23:59:00", "Tue, 5 Mar 2024 00:00:00 -2359"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTimeZone zone(c.tz);
        ScopedFakeTime fake(utc(c.utcTime));
        EXPECT_EQ(c.text, str(NumericTime::formatCurrentRfc2822Date()));
    }
    ScopedTimeZone zone("ABC-24:30");
    ScopedFakeTime fake(BinaryTime::zero());
    EXPECT_ASSERT_MSG(NumericTime::formatCurrentRfc2822Date(),
                      "`hours >= 0 && hours <= 23' false; hours=24, offset=1470", SourcePath);
}

TEST_F(NumericTimeTest, Parse) {
    NumericTime t = NumericTime::parse("2024-03-05 14:07:09");
    EXPECT_EQ("2024/2/5", ymd(t));
    EXPECT_EQ(14, t.tm_hour);
    EXPECT_EQ(7, t.tm_min);
    EXPECT_EQ(9, t.tm_sec);
    // Parsing leaves the weekday and day of the year at 0, though 5 March 2024 is a Tuesday.
    // Passed to formatCtime, such a value would print "Sun".
    EXPECT_EQ(0, t.tm_wday);
    EXPECT_EQ(0, t.tm_yday);
    EXPECT_EQ("2024-03-05 04:07:09", str(NumericTime::parse("2024-3-5 4:7:9").format()));
    // Fields have no fixed width: leading zeros may be absent or repeated, and only the numeric
    // value counts. The next two lines take the first and last years accepted, 1970 and 2100.
    EXPECT_EQ("2024-03-05 04:07:09", str(NumericTime::parse("0002024-003-05 04:07:0009").format()));
    EXPECT_EQ("2100-12-31 23:59:59", str(NumericTime::parse("2100-12-31 23:59:59").format()));
    EXPECT_EQ("1970-01-01 00:00:00", str(NumericTime::parse("1970-01-01 00:00:00").format()));
    // The day is not compared with the month.
    EXPECT_EQ("2024-02-31", str(NumericTime::parse("2024-02-31 00:00:00").formatDate()));

    NumericTime d = NumericTime::parseDate("2024-03-05");
    EXPECT_EQ("2024/2/5", ymd(d));
    EXPECT_EQ(0, d.tm_hour + d.tm_min + d.tm_sec);

    // The parser form stops after the seconds.
    StringParser p("2024-03-05 14:07:09+0100");
    // The parser is left directly after the last digit of the seconds, so a caller can go on to
    // read a zone. The text form rejects the same remainder as extraneous data.
    EXPECT_EQ("2024-03-05 14:07:09", str(NumericTime::parse(p).format()));
    EXPECT_EQ("+0100", str(p.rest()));
}

TEST_F(NumericTimeTest, ParseErrors) {
    struct Case {
        char const* text;
        char const* reason;
    } const cases[] = {
        {"2024-03-05T14:07:09", "syntax error"},
        {"2024-03-05  14:07:09", "syntax error"},
        {"2024-03-05", "syntax error"},
        {"2024-03-05 ", "number missing"},
        {"2024-03-05 14-07:09", "syntax error"},
        {"2024-03-05 14:07.09", "syntax error"},
        {"2024/03/05 14:07:09", "syntax error"},
        {"2024-03-05 14:07:09 ", "extraneous data after timestamp"},
        {"2024-03-05 14:07:09Z", "extraneous data after timestamp"},
        {"1969-12-31 23:59:59", "year (1969) out of range"},
        {"2101-01-01 00:00:00", "year (2101) out of range"},
        {"0-01-01 00:00:00", "year (0) out of range"},
        {"2024-13-01 00:00:00", "month (13) out of range"},
        {"2024-00-01 00:00:00", "month (0) out of range"},
        {"2024-01-32 00:00:00", "day (32) out of range"},
        {"2024-01-00 00:00:00", "day (0) out of range"},
        {"2024-01-01 24:00:00", "hours (24) out of range"},
        {"2024-01-01 23:60:00", "minutes (60) out of range"},
        {"2024-01-01 23:59:60", "seconds (60) out of range"},
        {"2024-01-01 99:99:99", "hours (99) out of range"},
        // Ranges of the date are checked before the time is read.
        {"2024-13-01 junk", "month (13) out of range"},
        {"2024-13-99", "month (13) out of range"},
        {"2024--01-01 00:00:00", "unsigned number expected"},
        {"2024-x1-01 00:00:00", "number missing"},
        {"2024-01-01 00:00:-1", "unsigned number expected"},
        {"4294967296-01-01 00:00:00", "number too large"},
        {"4294967295-01-01 00:00:00", "year (4294967295) out of range"},
        {"", "number missing"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // The text form puts the whole input in front of the reason. The first failure in reading
        // order wins: 99:99:99 reports the hours, and 2024-13-99 the month. A year of 4294967295
        // still fits 32 unsigned bits and fails the range check, while one more is already too
        // large as a number.
        EXPECT_THROW_MSG(NumericTime::parse(c.text), ParseException,
                         std::string("Error parsing timestamp \"") + c.text + "\": " + c.reason);
    }
}

TEST_F(NumericTimeTest, ParseDateErrors) {
    struct Case {
        char const* text;
        char const* reason;
    } const cases[] = {
        {"2024-03-05 ", "extraneous data after timestamp"},
        {"2024-03-05 14:07:09", "extraneous data after timestamp"},
        {"2024-03", "syntax error"},
        {"2024-03-", "number missing"},
        {"2024-02-32", "day (32) out of range"},
        {"1969-01-01", "year (1969) out of range"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // parseDate adds the same prefix as parse, but requires the text to end after the day, so
        // even a single trailing space is refused.
        EXPECT_THROW_MSG(NumericTime::parseDate(c.text), ParseException,
                         std::string("Error parsing timestamp \"") + c.text + "\": " + c.reason);
    }
    // The bare reason from the parser form.
    StringParser p("2024-03-05 14:07");
    // The text ends where the colon before the seconds is due. This overload adds no prefix, which
    // leaves the wording to the caller.
    EXPECT_THROW_MSG(NumericTime::parse(p), ParseException, "syntax error");
}
