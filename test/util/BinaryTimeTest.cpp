// Tests of BinaryTime: clamped comparison, clocks, timestamps, calendar conversion, text.
#include "util/BinaryTime.h"

#include <cstdint>
#include <ctime>
#include <string>

#include "TimeTestSupport.h"

namespace {

// Goes with the expected text into each EXPECT_ASSERT_MSG below.
char const SourcePath[] = "src/util/BinaryTime.cpp";
// Hires timestamp of time 0, which is 1970-01-01 00:00:00 UTC. One second is 10000000 units, so
// (hires - origin) / 10000000 gives seconds since 1970.
constexpr uint64_t origin = 116444736000000000ull;

// Takes the full year but counts months from 0: calendar(2024, 2, 5, 14, 7, 9) is 5 March 2024.
// The daylight-saving flag is not set here; a test that depends on it sets tm_isdst itself.
NumericTime calendar(int year, int mon, int mday, int hour, int min, int sec) {
    NumericTime t;
    t.tm_year = year;
    t.tm_mon = mon;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

// The fake clock is process-wide: every test of this suite leaves it clear.
class BinaryTimeTest : public ::testing::Test {
protected:
    // GoogleTest calls this after a failed test too, so a fake time cannot leak into the next one.
    void TearDown() override { BinaryTime::clearFakeTime(); }
};

} // namespace

TEST_F(BinaryTimeTest, ZeroAndInfinite) {
    EXPECT_TRUE(BinaryTime::zero().isZero());
    EXPECT_FALSE(BinaryTime::zero().isInfinite());
    EXPECT_TRUE(BinaryTime().equals(BinaryTime::zero()));
    EXPECT_TRUE(BinaryTime::infinite().isInfinite());
    // Infinite is the raw value 2147483647 and nothing else: one second more is not infinite,
    // although it compares as equal to it.
    EXPECT_TRUE(BinaryTime::fromTimet(2147483647).isInfinite());
    EXPECT_FALSE(BinaryTime::fromTimet(2147483648LL).isInfinite());
    EXPECT_EQ(1700000000, BinaryTime::fromTimet(1700000000).getTimet());
    // The assertion looks at the raw value. 2147483648 and -1 therefore pass it and come back as
    // 2147483647, while the infinite time itself is refused.
    EXPECT_ASSERT_MSG(BinaryTime::infinite().getTimet(), "`!isInfinite()' false", SourcePath);
    // Values beyond the infinite time, and negative ones, clamp to it.
    EXPECT_EQ(2147483647, BinaryTime::fromTimet(2147483648LL).getTimet());
    EXPECT_EQ(2147483647, BinaryTime::fromTimet(-1).getTimet());
}

TEST_F(BinaryTimeTest, CompareToClamps) {
    // The expected result is the difference of the two values after clamping. For -5 against 100,
    // -5 becomes 2147483647, and 2147483647 - 100 = 2147483547.
    struct Case {
        long long a, b;
        int expected;
    } const cases[] = {
        {10, 3, 7},
        {3, 10, -7},
        {5, 5, 0},
        {0, 2147483647, -2147483647},
        {2147483647, 2147483648LL, 0},
        {2147483647, INT64_MAX, 0},
        {2147483647, -1, 0},
        {2147483647, INT64_MIN, 0},
        {-5, 100, 2147483547},
        {4000000000LL, 0, 2147483647},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        BinaryTime a = BinaryTime::fromTimet(c.a), b = BinaryTime::fromTimet(c.b);
        EXPECT_EQ(c.expected, a.compareTo(b));
        // The lowest expected value is -2147483647, so negating it still fits an int.
        EXPECT_EQ(-c.expected, b.compareTo(a));
        // The operators follow the clamped comparison: 2147483647 against INT64_MAX gives 0, so <
        // is false and >= is true.
        EXPECT_EQ(c.expected < 0, a < b);
        EXPECT_EQ(c.expected >= 0, a >= b);
    }
    // equals compares the raw values.
    EXPECT_FALSE(BinaryTime::infinite().equals(BinaryTime::fromTimet(-1)));
}

TEST_F(BinaryTimeTest, Arithmetic) {
    BinaryTime t = BinaryTime::fromTimet(1000);
    t += 5;
    EXPECT_EQ(1005, t.getTimet());
    t -= 10;
    EXPECT_EQ(995, t.getTimet());
    // plusSeconds returns a new time and leaves t alone, unlike += and -=; the check for 995 after
    // these two calls proves it.
    EXPECT_EQ(1095, t.plusSeconds(100).getTimet());
    EXPECT_EQ(895, t.plusSeconds(-100).getTimet());
    EXPECT_EQ(995, t.getTimet());
    // Only whole seconds count: 1999 ms adds 1 second, from 995 to 996, and the remaining 999 ms
    // are dropped.
    t += DeltaTime::fromMilliseconds(1999);
    EXPECT_EQ(996, t.getTimet());
    t += DeltaTime::fromSeconds(4);
    EXPECT_EQ(1000, t.getTimet());

    EXPECT_EQ(DeltaTime::fromSeconds(25), BinaryTime::fromTimet(125) - BinaryTime::fromTimet(100));
    EXPECT_EQ(DeltaTime(), BinaryTime::fromTimet(100) - BinaryTime::fromTimet(100));
    // The duration is that of the raw values, also where the comparison clamps.
    EXPECT_EQ(DeltaTime::fromSeconds(10), BinaryTime::fromTimet(-10) - BinaryTime::fromTimet(-20));
    // The left side clamps to 2147483647 for the order check, which passes against 0, but the
    // result still holds all 4000000000 seconds.
    EXPECT_EQ(DeltaTime::fromSeconds(4000000000LL), BinaryTime::fromTimet(4000000000LL) - BinaryTime::zero());
    // The left time must not compare as earlier than the right one. Here 95 - 100 gives the -5 in
    // the message.
    EXPECT_ASSERT_MSG(BinaryTime::fromTimet(95) - BinaryTime::fromTimet(100),
                      "`t1.compareTo(t2) >= 0' false; compare=-5", SourcePath);
}

TEST_F(BinaryTimeTest, HiresTimestamps) {
    EXPECT_EQ(origin, BinaryTime::zero().toHiresTimestamp());
    EXPECT_EQ(origin + 10000000u, BinaryTime::fromTimet(1).toHiresTimestamp());
    EXPECT_TRUE(BinaryTime::fromHiresTimestamp(origin).isZero());
    // One unit short of a full second still gives 0, because the conversion rounds down to whole
    // seconds.
    EXPECT_TRUE(BinaryTime::fromHiresTimestamp(origin + 9999999).isZero());
    EXPECT_EQ(1, BinaryTime::fromHiresTimestamp(origin + 10000000).getTimet());
    BinaryTime t = BinaryTime::fromTimet(1709647629);
    // The 5 extra units are lost on the way back, so the round trip gives exactly t.
    EXPECT_EQ(t, BinaryTime::fromHiresTimestamp(t.toHiresTimestamp() + 5));
    // Before 1970 wraps to a time beyond the infinite one.
    EXPECT_EQ(0, BinaryTime::fromHiresTimestamp(origin - 1).compareTo(BinaryTime::infinite()));
}

// The system clocks, read between two readings of time(); the fake clock
// does not reach them.
TEST_F(BinaryTimeTest, SystemClocks) {
    // Second 1000 lies far below the real time, so a clock that used the fake value would fail the
    // lower bounds.
    BinaryTime::setFakeTime(BinaryTime::fromTimet(1000));
    long long before = static_cast<long long>(time(nullptr));
    BinaryTime now = BinaryTime::nowDisregardingFakeTime();
    uint64_t hires = BinaryTime::hiresTimestamp();
    long long after = static_cast<long long>(time(nullptr));
    EXPECT_GE(now.getTimet(), before);
    EXPECT_LE(now.getTimet(), after);
    long long hiresSeconds = static_cast<long long>((hires - origin) / 10000000u);
    // A second of slack on each side, since the two clocks need not step to the next second at the
    // same instant.
    EXPECT_GE(hiresSeconds, before - 1);
    EXPECT_LE(hiresSeconds, after + 1);

    BinaryTime::clearFakeTime();
    BinaryTime real = BinaryTime::now();
    EXPECT_GE(real.getTimet(), before);
    // The upper bound is read anew after now(), because the clock may have moved past `after` by
    // this point.
    EXPECT_LE(real.getTimet(), static_cast<long long>(time(nullptr)));
}

TEST_F(BinaryTimeTest, FakeClock) {
    BinaryTime t = BinaryTime::fromTimet(1709647629);
    BinaryTime::setFakeTime(t);
    EXPECT_EQ(t, BinaryTime::now());
    // The fake clock stands still: nowPlusSeconds computes from it without moving it, so the next
    // now() gives t again.
    EXPECT_EQ(t.plusSeconds(5), BinaryTime::nowPlusSeconds(5));
    EXPECT_EQ(t, BinaryTime::now());
    BinaryTime::clearFakeTime();
    // With the fake time gone, now() reads the real clock, which is later than this moment in
    // March 2024.
    EXPECT_GT(BinaryTime::now().compareTo(t), 0);

    // Central European rules: UTC+1, and UTC+2 from the last Sunday in March to the last Sunday in
    // October. On 5 March winter time applies, so 14:07:09 local is 13:07:09 UTC.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    BinaryTime::setFakeLocalTime("2024-03-05 14:07:09");
    EXPECT_EQ(utc("2024-03-05 13:07:09"), BinaryTime::now());
    EXPECT_THROW_MSG(BinaryTime::setFakeLocalTime("2024-03-05"), ParseException,
                     "Error parsing timestamp \"2024-03-05\": syntax error");
    // A text that fails to parse leaves the earlier fake time in place.
    EXPECT_EQ(utc("2024-03-05 13:07:09"), BinaryTime::now());
}

TEST_F(BinaryTimeTest, FromCalendar) {
    EXPECT_EQ(1709647629, BinaryTime::fromUtc(calendar(2024, 2, 5, 14, 7, 9)).getTimet());
    EXPECT_TRUE(BinaryTime::fromUtc(calendar(1970, 0, 1, 0, 0, 0)).isZero());
    // 31 February 2024 is 2 March.
    EXPECT_EQ(BinaryTime::fromUtc(calendar(2024, 2, 2, 0, 0, 0)), BinaryTime::fromUtc(calendar(2024, 1, 31, 0, 0, 0)));
    // A daylight-saving flag left in the fields does not move a UTC reading.
    NumericTime summer = calendar(2024, 6, 1, 12, 0, 0);
    summer.tm_isdst = 1;
    EXPECT_EQ(utc("2024-07-01 12:00:00"), BinaryTime::fromUtc(summer));

    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The C library decides on summer time.
    summer.tm_isdst = 0;
    // Noon on 1 July is 10:00 UTC because summer time adds two hours, even though the flag says
    // there is none. In January the same clock reading is 11:00 UTC.
    EXPECT_EQ(utc("2024-07-01 10:00:00"), BinaryTime::fromLocal(summer));
    EXPECT_EQ(utc("2024-01-01 11:00:00"), BinaryTime::fromLocal(calendar(2024, 0, 1, 12, 0, 0)));
}

TEST_F(BinaryTimeTest, FormatUtcAndLocal) {
    EXPECT_EQ("infinite", str(BinaryTime::infinite().formatUtc()));
    EXPECT_EQ("1970-01-01 00:00:00", str(BinaryTime::zero().formatUtc()));
    EXPECT_EQ("2024-03-05 14:07:09", str(BinaryTime::fromTimet(1709647629).formatUtc()));
    // The last second that prints as a date; the next one is the infinite time.
    EXPECT_EQ("2038-01-19 03:14:06", str(BinaryTime::fromTimet(2147483646).formatUtc()));
    // Formatting uses the raw value, so -1 is the second before 1970 and not the clamped time that
    // getTimet returns.
    EXPECT_EQ("1969-12-31 23:59:59", str(BinaryTime::fromTimet(-1).formatUtc()));

    // In a POSIX zone text a positive offset lies west of UTC: local time is 4:30 behind, so
    // 14:07:09 becomes 09:37:09.
    ScopedTimeZone zone("ABC4:30");
    EXPECT_EQ("infinite", str(BinaryTime::infinite().formatLocal()));
    EXPECT_EQ("2024-03-05 09:37:09", str(BinaryTime::fromTimet(1709647629).formatLocal()));
}

// The offset follows the zone and its summer time; zones up to 23:59 east
// or west of UTC are accepted.
TEST_F(BinaryTimeTest, FormatLocalWithTimeZone) {
    // The printed sign is the reverse of the one in the zone text: ABC4:30 gives -0430, ABC-5:45
    // gives +0545. The half-hour and quarter-hour zones check the minutes, and the far ones a
    // change of date.
    struct Case {
        char const* tz;
        char const* utcTime;
        char const* text;
    } const cases[] = {
        {"UTC0", "2024-03-05 14:07:09", "2024-03-05 14:07:09+0000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-03-05 13:07:09", "2024-03-05 14:07:09+0100"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-07-01 06:00:00", "2024-07-01 08:00:00+0200"},
        {"ABC4:30", "2024-07-01 12:30:00", "2024-07-01 08:00:00-0430"},
        {"ABC-5:45", "2024-01-01 00:00:00", "2024-01-01 05:45:00+0545"},
        {"LINT-14", "2024-01-01 00:00:00", "2024-01-01 14:00:00+1400"},
        {"ABC12", "2024-01-01 12:00:00", "2024-01-01 00:00:00-1200"},
        {"ABC-23:59", "2024-01-01 00:00:00", "2024-01-01 23:59:00+2359"},
        {"ABC23:59", "2024-01-01 23:59:00", "2024-01-01 00:00:00-2359"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tz);
        // Lives only for one pass of the loop, so a zone does not overlap with that of the next
        // case.
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(c.text, str(utc(c.utcTime).formatLocalWithTimeZone()));
    }
    ScopedTimeZone zone("LINT-14");
    EXPECT_EQ("infinite", str(BinaryTime::infinite().formatLocalWithTimeZone()));
}

// The C library takes offsets up to 24:59; from 24 hours on the zone is
// refused.
TEST_F(BinaryTimeTest, FormatLocalWithTimeZoneRefusesADayOrMore) {
    // 24:30 east is 1470 minutes, and 1470 / 60 gives the 24 hours that the assertion refuses.
    ScopedTimeZone zone("ABC-24:30");
    EXPECT_ASSERT_MSG(BinaryTime::zero().formatLocalWithTimeZone(),
                      "`hours >= 0 && hours <= 23' false; hours=24, offset=1470, time_t=0", SourcePath);
}

TEST_F(BinaryTimeTest, Parse) {
    // The offset is subtracted to reach UTC: 12:00:00-05:45 is 17:45. Minutes may be missing, even
    // after a colon. +9999 means 99 hours and 99 minutes, or 100:39, which leads from noon on 1
    // January back to 07:21 on 28 December.
    struct Case {
        char const* text;
        char const* utcTime; // nullptr: the infinite time
    } const cases[] = {
        {"2024-01-01 12:00:00Z", "2024-01-01 12:00:00"},
        {"2024-01-01 13:00:00+01:00", "2024-01-01 12:00:00"},
        {"2024-01-01 13:00:00+0100", "2024-01-01 12:00:00"},
        {"2024-01-01 07:00:00-05", "2024-01-01 12:00:00"},
        {"2024-01-01 13:00:00+01:", "2024-01-01 12:00:00"},
        {"2024-01-01 12:00:00+0130", "2024-01-01 10:30:00"},
        {"2024-01-01 12:00:00-05:45", "2024-01-01 17:45:00"},
        {"2024-01-01 12:00:00+14", "2023-12-31 22:00:00"},
        // Two digits each, without range limit; what follows is not read.
        {"2024-01-01 12:00:00+9999", "2023-12-28 07:21:00"},
        {"2024-01-01 12:00:00+0100 and more", "2024-01-01 11:00:00"},
        {"2024-01-01 12:00:00Zulu", "2024-01-01 12:00:00"},
        {"2024-3-5 4:7:9Z", "2024-03-05 04:07:09"},
        {"INFINITE", nullptr},
        {"infinite", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // The expected time is built from a plain UTC text, so it does not depend on the zone
        // handling under test.
        BinaryTime expected = c.utcTime ? BinaryTime::fromUtc(NumericTime::parse(c.utcTime)) : BinaryTime::infinite();
        EXPECT_EQ(expected, BinaryTime::parse(c.text));
    }
}

TEST_F(BinaryTimeTest, ParseErrors) {
    // The zone must follow the seconds directly, and Z must be a capital. Hours need two digits,
    // and so do minutes once one is begun. A word that is not exactly "infinite" is read as a date
    // and fails at its first number.
    struct Case {
        char const* text;
        char const* reason;
    } const cases[] = {
        {"2024-01-01 12:00:00", "invalid or missing time zone"},
        {"2024-01-01 12:00:00 +0100", "invalid or missing time zone"},
        {"2024-01-01 12:00:00z", "invalid or missing time zone"},
        {"2024-01-01 12:00:00+1x", "error in time zone"},
        {"2024-01-01 12:00:00+", "error in time zone"},
        {"2024-01-01 12:00:00+01x", "error in time zone"},
        {"2024-01-01 12:00:00+01:3", "error in time zone"},
        {"2024-01-01 12:00:00+01::30", "error in time zone"},
        {"infinite ", "number missing"},
        {"infinity", "number missing"},
        {"", "number missing"},
        {"2024-13-01 00:00:00Z", "month (13) out of range"},
        {"2024-01-01T12:00:00Z", "syntax error"},
        {"99999999999-01-01 00:00:00Z", "number too large"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Errors in the date part get the same prefix as errors in the zone, so a caller sees one
        // form of message with the whole input in it.
        EXPECT_THROW_MSG(BinaryTime::parse(c.text), ParseException,
                         std::string("error parsing time \"") + c.text + "\": " + c.reason);
    }
}

TEST_F(BinaryTimeTest, ParseLocal) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Both readings are noon UTC: 13:00 in winter at UTC+1 and 14:00 in summer at UTC+2.
    EXPECT_EQ(utc("2024-01-01 12:00:00"), BinaryTime::parseLocal("2024-01-01 13:00:00"));
    EXPECT_EQ(utc("2024-07-01 12:00:00"), BinaryTime::parseLocal("2024-07-01 14:00:00"));
    EXPECT_TRUE(BinaryTime::parseLocal("Infinite").isInfinite());
    // The calendar parser's exception passes unchanged.
    EXPECT_THROW_MSG(BinaryTime::parseLocal("2024-01-01 13:00:00Z"), ParseException,
                     "Error parsing timestamp \"2024-01-01 13:00:00Z\": extraneous data after timestamp");
    // The word must be the whole text; with a character after it, it goes to the calendar parser.
    EXPECT_THROW_MSG(BinaryTime::parseLocal("infinite!"), ParseException,
                     "Error parsing timestamp \"infinite!\": number missing");
}
