// WaitingTime: the deadline of a blocking wait, indefinite or absolute.
#ifndef TVLO_UTIL_WAITINGTIME_H
#define TVLO_UTIL_WAITINGTIME_H

#include <sys/time.h>

#include <ctime>

#include "lang/String.h"

// Either no limit, or an absolute wall-clock deadline fixed once at
// construction: a wait that is interrupted and resumed with the same
// WaitingTime still ends at the same moment, and passing a copy down through
// several waits keeps one overall limit. The deadline follows the wall clock,
// so setting the system clock shortens or lengthens the time left. A plain
// value without shared state.
class WaitingTime {
public:
    // Indefinite.
    WaitingTime() : _definite(false), _expiration() {}
    // Expires msec milliseconds from now; asserts msec >= 0. Converts
    // implicitly, so a number of milliseconds may stand where a WaitingTime
    // is expected.
    WaitingTime(int msec);
    // Expires msec milliseconds after the clock reading `now`, whose
    // microseconds must be below 1000000 (asserted).
    WaitingTime(int msec, struct timeval const& now);

    static WaitingTime indefinite() { return WaitingTime(); }

    bool isDefinite() const { return _definite; }
    // The deadline for absolute timed waits of POSIX threads. Throws
    // IllegalStateException for an indefinite time.
    struct timespec asTimespec() const;
    // Milliseconds until the deadline, 0 once it has passed. Throws
    // IllegalStateException for an indefinite time; asserts that the result
    // fits an int (deadlines up to about 24.8 days away).
    int timeLeft() const;
    // The same at the clock reading `now`: never more than is left, so a
    // remainder below a millisecond is 0.
    int timeLeft(struct timeval const& now) const;
    // "indefinite", or timeLeft() in decimal: "1500".
    String timeLeftAsString() const;
    // An indefinite time never expires.
    bool expired() const { return _definite && timeLeft() == 0; }

private:
    void setExpiration(int msec, struct timeval const& t);

    bool _definite;
    struct timeval _expiration; // tv_usec always below 1000000
};

#endif
