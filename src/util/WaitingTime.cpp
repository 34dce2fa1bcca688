// WaitingTime: deadlines computed from and compared with gettimeofday.
#include "util/WaitingTime.h"

#include <cstdint>

#include "lang/AssertionError.h"

namespace {

struct timeval clockReading() {
    struct timeval t;
    gettimeofday(&t, nullptr);
    TVLO_ASSERT_INFO(t.tv_usec < 1000000, "tv_usec=%d", static_cast<int>(t.tv_usec));
    return t;
}

} // namespace

WaitingTime::WaitingTime(int msec) : _definite(true), _expiration() {
    TVLO_ASSERT_INFO(msec >= 0, "msec=%d", msec);
    setExpiration(msec, clockReading());
}

// Reads no clock: the same msec and `now` give the same deadline.
WaitingTime::WaitingTime(int msec, struct timeval const& now) : _definite(true), _expiration() {
    TVLO_ASSERT_INFO(msec >= 0, "msec=%d", msec);
    setExpiration(msec, now);
}

void WaitingTime::setExpiration(int msec, struct timeval const& t) {
    TVLO_ASSERT_INFO(t.tv_usec < 1000000, "tv_usec=%d", static_cast<int>(t.tv_usec));
    _expiration.tv_sec = t.tv_sec + msec / 1000;
    // For 1500 ms after 10 s 700000 us the sums are 11 s and 1200000 us, which the carry below
    // turns into 12 s 200000 us.
    _expiration.tv_usec = t.tv_usec + (msec % 1000) * 1000;
    // One carry is enough: the parts are at most 999999 and 999000, together below 2000000.
    if (_expiration.tv_usec >= 1000000) {
        _expiration.tv_usec -= 1000000;
        ++_expiration.tv_sec;
    }
    TVLO_ASSERT_INFO(_expiration.tv_usec < 1000000, "tv_usec=%d", static_cast<int>(_expiration.tv_usec));
}

struct timespec WaitingTime::asTimespec() const {
    if (!_definite) throw IllegalStateException("asTimespec invoked for indefinite time");
    struct timespec result;
    result.tv_sec = _expiration.tv_sec;
    result.tv_nsec = _expiration.tv_usec * 1000;
    return result;
}

int WaitingTime::timeLeft() const { return timeLeft(clockReading()); }

int WaitingTime::timeLeft(struct timeval const& now) const {
    if (!_definite) throw IllegalStateException("timeLeft invoked for indefinite time");
    // Whole microseconds first, then truncated: a remainder below a
    // millisecond never counts as one, also when the microseconds borrow
    // from the seconds (0.9998 s -> 1.0003 s is 0 ms, not 1).
    int64_t const micros = (static_cast<int64_t>(_expiration.tv_sec) - now.tv_sec) * 1000000 +
                           (static_cast<int64_t>(_expiration.tv_usec) - now.tv_usec);
    int64_t const remaining = micros / 1000;
    TVLO_ASSERT_INFO(static_cast<int>(remaining) == remaining, "remaining=%lld", static_cast<long long>(remaining));
    return remaining < 0 ? 0 : static_cast<int>(remaining);
}

String WaitingTime::timeLeftAsString() const {
    // Tested first because timeLeft() throws for an indefinite time.
    if (!_definite) return String("indefinite");
    String result;
    result.append(timeLeft());
    return result;
}
