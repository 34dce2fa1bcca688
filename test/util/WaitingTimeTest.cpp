// Tests of WaitingTime: indefinite and definite deadlines, the carry, the checks.
#include "util/WaitingTime.h"

#include <string>

#include "TestSupport.h"

namespace {

char const SourcePath[] = "src/util/WaitingTime.cpp";

struct timeval reading(long long sec, long usec) {
    struct timeval t;
    t.tv_sec = static_cast<time_t>(sec);
    t.tv_usec = static_cast<suseconds_t>(usec);
    return t;
}

struct timeval clockNow() {
    struct timeval t;
    gettimeofday(&t, nullptr);
    return t;
}

} // namespace

// An indefinite time never expires and refuses the questions about its deadline.
TEST(WaitingTimeTest, Indefinite) {
    for (WaitingTime const& w : {WaitingTime(), WaitingTime::indefinite()}) {
        EXPECT_FALSE(w.isDefinite());
        EXPECT_FALSE(w.expired());
        EXPECT_EQ("indefinite", str(w.timeLeftAsString()));
        EXPECT_THROW_MSG(w.timeLeft(), IllegalStateException, "timeLeft invoked for indefinite time");
        EXPECT_THROW_MSG(w.asTimespec(), IllegalStateException, "asTimespec invoked for indefinite time");
    }
}

TEST(WaitingTimeTest, ZeroExpiresAtOnce) {
    WaitingTime w(0);
    EXPECT_TRUE(w.isDefinite());
    EXPECT_TRUE(w.expired());
    EXPECT_EQ(0, w.timeLeft());
    EXPECT_EQ("0", str(w.timeLeftAsString()));
}

// A number of milliseconds converts where a WaitingTime is expected.
TEST(WaitingTimeTest, ConvertsFromMilliseconds) {
    auto leftOf = [](WaitingTime const& w) { return w.timeLeft(); };
    WaitingTime w = 60000;
    EXPECT_TRUE(w.isDefinite());
    EXPECT_GE(leftOf(w), 50000);
    EXPECT_EQ(0, leftOf(0));
}

// Right after construction nearly all of the time is left; the lower bound
// leaves room for a slow machine.
TEST(WaitingTimeTest, TimeLeftCountsDown) {
    WaitingTime w(1500);
    int left = w.timeLeft();
    EXPECT_LE(left, 1500);
    EXPECT_GE(left, 1000);
    EXPECT_FALSE(w.expired());
    std::string text = str(w.timeLeftAsString());
    EXPECT_GE(std::stoi(text), 1000);
    EXPECT_LE(std::stoi(text), 1500);
}

// The deadline is fixed once: a copy keeps it, and one computed from an
// earlier clock reading is already over.
TEST(WaitingTimeTest, DeadlineFromAClockReading) {
    struct timeval now = clockNow();
    WaitingTime past(2000, reading(now.tv_sec - 10, now.tv_usec));
    EXPECT_TRUE(past.expired());
    EXPECT_EQ(0, past.timeLeft());

    WaitingTime future(0, reading(now.tv_sec + 60, now.tv_usec));
    WaitingTime copy = future;
    EXPECT_FALSE(copy.expired());
    EXPECT_GE(copy.timeLeft(), 50000);
    EXPECT_LE(copy.timeLeft(), 60000);
    EXPECT_EQ(future.asTimespec().tv_sec, copy.asTimespec().tv_sec);
}

// Microseconds that pass 1000000 carry into the seconds; the timespec has
// nanoseconds.
TEST(WaitingTimeTest, ExpirationCarries) {
    struct Case {
        long long sec;
        long usec;
        int msec;
        long long expectSec;
        long expectNsec;
    } const cases[] = {
        {0, 999500, 1, 1, 500000},
        {10, 0, 0, 10, 0},
        {10, 999999, 999, 11, 998999000},
        {5, 600000, 2500, 8, 100000000},
        {7, 123456, 1000, 8, 123456000},
        {7, 0, 2147483647, 2147490, 647000000},
        {5, 999000, 1, 6, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.msec);
        struct timespec t = WaitingTime(c.msec, reading(c.sec, c.usec)).asTimespec();
        EXPECT_EQ(c.expectSec, static_cast<long long>(t.tv_sec));
        EXPECT_EQ(c.expectNsec, static_cast<long>(t.tv_nsec));
    }
}

// timeLeft never reports more than is left: a remainder below a millisecond
// is 0, also where the microseconds borrow from the seconds, and a deadline
// that has passed is 0.
TEST(WaitingTimeTest, TimeLeftRoundsDown) {
    struct Case {
        long long deadlineSec;
        long deadlineUsec;
        long long nowSec;
        long nowUsec;
        int left;
    } const cases[] = {
        {10, 500, 10, 0, 0},         // 0.5 ms left
        {10, 999, 10, 0, 0},         // 0.999 ms
        {11, 300, 10, 999800, 0},    // 0.5 ms across the second
        {11, 0, 10, 999001, 0},      // 0.999 ms across the second
        {11, 0, 10, 999000, 1},      // exactly 1 ms
        {12, 400, 10, 999900, 1000}, // 1000.5 ms
        {12, 100, 10, 200, 1999},    // 1999.9 ms
        {10, 0, 10, 1, 0},           // 1 us late
        {10, 999999, 12, 0, 0},      // over for a while
        {1000010, 0, 10, 0, 1000000000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.deadlineSec) + "." + std::to_string(c.deadlineUsec) + " at " +
                     std::to_string(c.nowSec) + "." + std::to_string(c.nowUsec));
        WaitingTime const w(0, reading(c.deadlineSec, c.deadlineUsec));
        EXPECT_EQ(c.left, w.timeLeft(reading(c.nowSec, c.nowUsec)));
    }
}

TEST(WaitingTimeTest, Assertions) {
    EXPECT_ASSERT_MSG(WaitingTime(-1), "`msec >= 0' false; msec=-1", SourcePath);
    EXPECT_ASSERT_MSG(WaitingTime(-1, reading(0, 0)), "`msec >= 0' false; msec=-1", SourcePath);
    EXPECT_ASSERT_MSG(WaitingTime(5, reading(0, 1000000)), "`t.tv_usec < 1000000' false; tv_usec=1000000", SourcePath);
}

// A deadline beyond the int range of milliseconds still gives its timespec,
// but timeLeft fails the range check.
TEST(WaitingTimeTest, TimeLeftBeyondIntRange) {
    struct timeval now = clockNow();
    WaitingTime far(0, reading(now.tv_sec + 30LL * 86400, 0));
    EXPECT_EQ(static_cast<long long>(now.tv_sec + 30LL * 86400), static_cast<long long>(far.asTimespec().tv_sec));
    bool thrown = false;
    try {
        far.timeLeft();
    } catch (AssertionError const& e) {
        thrown = true;
        std::string what = e.what();
        std::string const prefix = "`static_cast<int>(remaining) == remaining' false; remaining=25";
        EXPECT_EQ(prefix, what.substr(0, prefix.size()));
        EXPECT_NE(std::string::npos, what.find(" at src/util/WaitingTime.cpp:"));
    }
    EXPECT_TRUE(thrown);
}
