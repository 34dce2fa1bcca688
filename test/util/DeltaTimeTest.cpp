// Tests of DeltaTime: conversions, the checks on negative input, the text layout.
#include "util/DeltaTime.h"

#include "TestSupport.h"

namespace {

char const SourcePath[] = "src/util/DeltaTime.cpp";

// Values count 100-ns units, so one millisecond is 10000 of them. The 64-bit type matters: an hour
// is already 36000000000 units, more than 32 bits hold.
constexpr unsigned long long ms = 10000;
constexpr unsigned long long sec = 1000 * ms;
constexpr unsigned long long minute = 60 * sec;
constexpr unsigned long long hour = 60 * minute;
constexpr unsigned long long day = 24 * hour;

} // namespace

TEST(DeltaTimeTest, Conversions) {
    EXPECT_EQ(0u, DeltaTime().hundredsNanoseconds());
    EXPECT_EQ(123u, DeltaTime::fromHundredsNanoseconds(123).hundredsNanoseconds());
    EXPECT_EQ(30000000u, DeltaTime::fromSeconds(3).hundredsNanoseconds());

    DeltaTime d = DeltaTime::fromMilliseconds(1500);
    EXPECT_EQ(15000000u, d.hundredsNanoseconds());
    EXPECT_EQ(1500u, d.milliseconds());
    EXPECT_EQ(1, d.seconds());

    // Truncation, and seconds cut to 32 bits.
    EXPECT_EQ(0u, DeltaTime(9999).milliseconds());
    // One unit short of a second (10000000 units) still gives 0: the division drops the rest and
    // does not round.
    EXPECT_EQ(0, DeltaTime(9999999).seconds());
    // 4294967301 seconds is 2^32 + 5, so only the 5 is left in the low 32 bits.
    EXPECT_EQ(5, DeltaTime((4294967296ull + 5) * sec).seconds());
    EXPECT_EQ(DeltaTime::fromSeconds(2), DeltaTime::fromMilliseconds(2000));

    // A count of 100-ns units converts to a DeltaTime.
    DeltaTime converted = 25000000ull;
    // The copy initialization above compiles only while the conversion from a count is implicit.
    EXPECT_EQ(2, converted.seconds());
}

TEST(DeltaTimeTest, NegativeInputFailsAssertion) {
    EXPECT_ASSERT_MSG(DeltaTime::fromSeconds(-1), "`seconds >= 0' false; seconds=-1", SourcePath);
    EXPECT_ASSERT_MSG(DeltaTime::fromMilliseconds(-250), "`msec >= 0' false; msec=-250", SourcePath);
}

// Flags: 1 days, 2 always hours, 4 seconds, 8 milliseconds (with 4 only).
TEST(DeltaTimeTest, Format) {
    // Days and hours are each padded with spaces to three places and grow beyond that, as 1234
    // days shows. Hours appear when nonzero or when flag 1 or 2 asks for them; without flag 1 they
    // run past 24, as in "100:01".
    struct Case {
        unsigned long long value;
        // A sum of the flag bits: 13 is 1 + 4 + 8, giving days, seconds and milliseconds.
        int flags;
        char const* text;
    } const cases[] = {
        {hour + 2 * minute + 5 * sec, 4, "  1:02:05"},
        {65 * sec, 4, "01:05"},
        {65 * sec, 6, "  0:01:05"},
        {day + hour + minute + sec + 500 * ms, 13, "  1  1:01:01.500"},
        {90 * sec, 0, "01"},
        {0, 0, "00"},
        {0, 1, "  0  0:00"},
        {0, 15, "  0  0:00:00.000"},
        {5 * ms, 12, "00:00.005"},
        {5 * ms + 9999, 12, "00:00.005"},
        {59 * minute + 59 * sec + 999 * ms, 12, "59:59.999"},
        {59 * sec + 999 * ms, 8, "00"},
        {12 * hour + 7 * minute, 1, "  0 12:07"},
        {123 * day + 23 * hour, 5, "123 23:00:00"},
        {1234 * day, 1, "1234  0:00"},
        {10 * hour, 2, " 10:00"},
        {100 * hour + minute, 0, "100:01"},
        {1000 * hour, 4, "1000:00:00"},
    };
    for (auto const& c : cases) {
        // Some rows expect the same text, such as "00", so the trace alone may not single out the
        // failing one.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, str(DeltaTime(c.value).format(c.flags)));
    }
}
