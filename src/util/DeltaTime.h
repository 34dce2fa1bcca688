// DeltaTime: a non-negative duration in units of 100 nanoseconds.
#ifndef TVLO_UTIL_DELTATIME_H
#define TVLO_UTIL_DELTATIME_H

#include <cstdint>

#include "lang/String.h"

// A duration counted in 100-ns units (10,000,000 a second). A plain value.
class DeltaTime {
public:
    // Bits of format()'s flags.
    static constexpr int ShowDays = 1;
    static constexpr int AlwaysShowHours = 2;
    static constexpr int ShowSeconds = 4;
    // Only together with ShowSeconds.
    static constexpr int ShowMilliseconds = 8;

    DeltaTime() : _hundredsNs(0) {}
    DeltaTime(unsigned long long hundredsNs) : _hundredsNs(hundredsNs) {}

    static DeltaTime fromHundredsNanoseconds(unsigned long long hundredsNs) { return DeltaTime(hundredsNs); }
    // Asserts seconds >= 0.
    static DeltaTime fromSeconds(long long seconds);
    // Asserts msec >= 0.
    static DeltaTime fromMilliseconds(long long msec);

    unsigned long long hundredsNanoseconds() const { return _hundredsNs; }
    // Truncated.
    unsigned long long milliseconds() const { return _hundredsNs / 10000; }
    // Truncated, cut to 32 bits.
    int seconds() const { return static_cast<int>(_hundredsNs / 10000000); }

    // Fixed layout, fields as the flag bits ask: days right-aligned in three
    // characters and a space, hours (right-aligned in two after days, else in
    // three when shown), minutes, then ":SS" and ".mmm". Minutes always show:
    // 65 s with ShowSeconds -> "01:05"; with AlwaysShowHours too -> "  0:01:05";
    // 1 d 1 h 1 min 1.5 s with flags 13 -> "  1  1:01:01.500".
    String format(int flags) const;

    bool operator==(DeltaTime const& other) const { return _hundredsNs == other._hundredsNs; }
    bool operator!=(DeltaTime const& other) const { return _hundredsNs != other._hundredsNs; }
    bool operator<(DeltaTime const& other) const { return _hundredsNs < other._hundredsNs; }

private:
    uint64_t _hundredsNs;
};

#endif
