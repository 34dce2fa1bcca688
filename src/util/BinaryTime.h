// BinaryTime: an absolute time in seconds since 1970, with the infinite time and a fake clock.
#ifndef TVLO_UTIL_BINARYTIME_H
#define TVLO_UTIL_BINARYTIME_H

#include <atomic>
#include <cstdint>

#include "lang/String.h"
#include "util/DeltaTime.h"

class NumericTime;

// Seconds since 1970-01-01 00:00:00 UTC. 2147483647 (2038-01-19 03:14:07 UTC)
// is the infinite time, "never"; comparisons clamp every value beyond it, and
// every negative value, to it. The process-wide fake clock, once set, is what
// now() and the current-time operations of NumericTime return; it is meant to
// be set before other threads read the time. BinaryTime and NumericTime lean
// on each other (formatting and parsing here, conversion there) and are one
// unit. A plain value.
class BinaryTime {
public:
    // 100-ns units from 1601-01-01 to 1970-01-01, the origin of
    // high-resolution timestamps.
    static constexpr uint64_t _timeTOrigin64 = 116444736000000000ull;
    static constexpr int64_t _timeTOrigin = 0;
    static constexpr int64_t _infiniteValue = 2147483647;

    // The zero time, 1970-01-01 00:00:00 UTC.
    BinaryTime() : _time(0) {}

    static BinaryTime zero() { return BinaryTime(); }
    static BinaryTime infinite() { return fromTimet(_infiniteValue); }
    static BinaryTime fromTimet(long long t) {
        BinaryTime result;
        result._time = t;
        return result;
    }
    // The fake clock when it is set, else the system clock.
    static BinaryTime now();
    static BinaryTime nowDisregardingFakeTime();
    static BinaryTime nowPlusSeconds(int n) { return now().plusSeconds(n); }

    // The system clock (never the fake one) in 100-ns units since 1601.
    static uint64_t hiresTimestamp();
    uint64_t toHiresTimestamp() const { return static_cast<uint64_t>(_time) * 10000000u + _timeTOrigin64; }
    // Truncates to whole seconds; a timestamp before 1970 wraps in unsigned
    // arithmetic to a time beyond the infinite one.
    static BinaryTime fromHiresTimestamp(uint64_t ts) {
        return fromTimet(static_cast<long long>((ts - _timeTOrigin64) / 10000000u));
    }

    static void setFakeTime(BinaryTime t);
    static void clearFakeTime();
    // Sets the fake clock to parseLocal(s); throws its ParseException.
    static void setFakeLocalTime(CString const& s);

    bool isZero() const { return _time == 0; }
    bool isInfinite() const { return _time == _infiniteValue; }
    bool equals(BinaryTime const& other) const { return _time == other._time; }
    // Negative, zero or positive after clamping both values to the infinite
    // time.
    int compareTo(BinaryTime const& other) const;
    // The clamped seconds; asserts that this is not the infinite time.
    long long getTimet() const;

    BinaryTime& operator+=(int seconds) {
        _time += seconds;
        return *this;
    }
    BinaryTime& operator-=(int seconds) {
        _time -= seconds;
        return *this;
    }
    BinaryTime plusSeconds(int seconds) const { return fromTimet(_time + seconds); }
    // Moves by the whole seconds of d; the fraction is dropped.
    BinaryTime& operator+=(DeltaTime const& d) {
        _time += d.seconds();
        return *this;
    }

    // The calendar time read as UTC, or in the process's local time zone;
    // fields out of range (31 February) are normalised by the C library.
    static BinaryTime fromUtc(NumericTime const& t);
    static BinaryTime fromLocal(NumericTime const& t);

    // "1970-01-01 00:00:00", or "infinite". A time whose year does not fit
    // the C library's fields throws IllegalArgumentException.
    String formatUtc() const;
    String formatLocal() const;
    // The local time with its UTC offset: "2024-03-05 14:07:09+0100",
    // "2024-07-01 08:00:00-0430", or "infinite". Offsets up to 23:59 are
    // accepted; a larger one fails an assertion.
    String formatLocalWithTimeZone() const;

    // A timestamp followed at once by a zone: 'Z', or '+' or '-' with two
    // hour digits and optionally an optional ':' and two minute digits:
    // "2024-01-01 13:00:00+01:00" -> 12:00 UTC. "infinite" in any case gives
    // the infinite time. Throws ParseException "error parsing time \"" + s +
    // "\": " and the reason.
    static BinaryTime parse(StringDsc const& s);
    // "YYYY-MM-DD HH:MM:SS" in the local time zone, or "infinite" in any
    // case. Throws the ParseException of NumericTime::parse.
    static BinaryTime parseLocal(StringDsc const& s);

private:
    friend class NumericTime;
    friend DeltaTime operator-(BinaryTime const& t1, BinaryTime const& t2);

    // _time, or the infinite value for anything beyond it or negative.
    int64_t clamped() const { return static_cast<uint64_t>(_time) > 2147483647u ? _infiniteValue : _time; }

    static std::atomic<bool> _fakeTimeSet;
    static std::atomic<int64_t> _fakeTime;

    int64_t _time;
};

inline bool operator==(BinaryTime const& a, BinaryTime const& b) { return a.equals(b); }
inline bool operator!=(BinaryTime const& a, BinaryTime const& b) { return !a.equals(b); }
inline bool operator<(BinaryTime const& a, BinaryTime const& b) { return a.compareTo(b) < 0; }
inline bool operator<=(BinaryTime const& a, BinaryTime const& b) { return a.compareTo(b) <= 0; }
inline bool operator>(BinaryTime const& a, BinaryTime const& b) { return a.compareTo(b) > 0; }
inline bool operator>=(BinaryTime const& a, BinaryTime const& b) { return a.compareTo(b) >= 0; }

// The duration from t2 to t1 in whole seconds of the raw values; asserts
// t1.compareTo(t2) >= 0.
DeltaTime operator-(BinaryTime const& t1, BinaryTime const& t2);

// The calendar time that fromUtc, fromLocal and the formatters work with is
// part of the same unit; it needs BinaryTime complete, so it comes last.
#include "util/NumericTime.h"

#endif
