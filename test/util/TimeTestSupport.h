// Test helpers for time: a scoped time zone, a scoped fake clock, printers.
#ifndef TVLO_TEST_UTIL_TIMETESTSUPPORT_H
#define TVLO_TEST_UTIL_TIMETESTSUPPORT_H

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

#include "TestSupport.h"
#include "util/BinaryTime.h"
#include "util/DeltaTime.h"

// Sets TZ (a POSIX zone text such as "CET-1CEST,M3.5.0,M10.5.0/3", which
// needs no zone database) for the length of a scope, and restores the
// previous value. TZ is process-wide: the time tests run on one thread.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* tz) {
        char const* old = getenv("TZ");
        _hadOld = old != nullptr;
        if (old) _old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (_hadOld)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(ScopedTimeZone const&) = delete;
    ScopedTimeZone& operator=(ScopedTimeZone const&) = delete;

private:
    bool _hadOld;
    std::string _old;
};

// Sets the fake clock for the length of a scope and clears it afterwards.
class ScopedFakeTime {
public:
    explicit ScopedFakeTime(BinaryTime t) { BinaryTime::setFakeTime(t); }
    ~ScopedFakeTime() { BinaryTime::clearFakeTime(); }
    ScopedFakeTime(ScopedFakeTime const&) = delete;
    ScopedFakeTime& operator=(ScopedFakeTime const&) = delete;
};

// A UTC time given as "YYYY-MM-DD HH:MM:SS".
inline BinaryTime utc(char const* text) { return BinaryTime::parse(StringDsc((std::string(text) + "Z").c_str())); }

inline void PrintTo(BinaryTime const& t, std::ostream* os) {
    try {
        *os << str(t.formatUtc());
    } catch (Throwable const&) {
        *os << "?";
    }
    *os << " (" << t.toHiresTimestamp() << ")";
}
inline void PrintTo(DeltaTime const& d, std::ostream* os) { *os << d.hundredsNanoseconds() << " x 100ns"; }

#endif
