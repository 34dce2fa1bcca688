// BinaryTime: the clocks, comparison, calendar conversion, text and parsing.
#include "util/BinaryTime.h"

#include <sys/time.h>

#include <cstdlib>
#include <ctime>

#include "lang/AssertionError.h"
#include "lang/CharClass.h"
#include "lang/Exception.h"
#include "util/NumericTime.h"
#include "util/StringParser.h"

// Reads the system or fake clock, compares times, and converts between seconds and text. Calendar
// fields go through NumericTime and the C library, while the zone suffix is written and read here.
// The infinite time is tested for before each conversion to or from text, because it is a word and
// not a date. The fake clock is a flag and a value in two relaxed atomics shared by the whole
// process.
std::atomic<bool> BinaryTime::_fakeTimeSet(false);
std::atomic<int64_t> BinaryTime::_fakeTime(0);

namespace {

bool isInfiniteText(StringDsc const& s) { return s.length == 8 && s.equalsIgnoreCase("infinite"); }

int scanTzDigit(StringParser& p) {
    if (p.hasMore(1)) {
        char c = p.lookAhead();
        if (CharClass::isDigit(c)) {
            p.skip(1);
            return c - '0';
        }
    }
    throw ParseException("error in time zone");
}

// The calendar fields as the C library takes them.
struct tm toCTm(NumericTime const& t, int isdst) {
    // The full year becomes the count from 1900 that struct tm holds: 2024 turns into 124.
    struct tm c = t;
    c.tm_year -= 1900;
    c.tm_isdst = isdst;
    return c;
}

} // namespace

BinaryTime BinaryTime::now() {
    if (_fakeTimeSet.load(std::memory_order_relaxed)) return fromTimet(_fakeTime.load(std::memory_order_relaxed));
    return nowDisregardingFakeTime();
}

BinaryTime BinaryTime::nowDisregardingFakeTime() { return fromTimet(static_cast<long long>(time(nullptr))); }

uint64_t BinaryTime::hiresTimestamp() {
    struct timeval t;
    gettimeofday(&t, nullptr);
    return static_cast<uint64_t>(t.tv_sec) * 10000000u + static_cast<uint64_t>(t.tv_usec) * 10u + _timeTOrigin64;
}

void BinaryTime::setFakeTime(BinaryTime t) {
    _fakeTime.store(t._time, std::memory_order_relaxed);
    _fakeTimeSet.store(true, std::memory_order_relaxed);
}

void BinaryTime::clearFakeTime() { _fakeTimeSet.store(false, std::memory_order_relaxed); }

// Parsing comes first, so a text that throws leaves the fake clock as it was.
void BinaryTime::setFakeLocalTime(CString const& s) { setFakeTime(parseLocal(s)); }

int BinaryTime::compareTo(BinaryTime const& other) const {
    // Both operands lie in 0..2147483647 after clamping, so the difference fits an int. Seconds of
    // -5 and the infinite time both clamp to 2147483647 and compare as 0.
    int64_t difference = clamped() - other.clamped();
    TVLO_ASSERT_INFO(static_cast<int>(difference) == difference, "difference=%lld", static_cast<long long>(difference));
    return static_cast<int>(difference);
}

long long BinaryTime::getTimet() const {
    TVLO_ASSERT(!isInfinite());
    return clamped();
}

DeltaTime operator-(BinaryTime const& t1, BinaryTime const& t2) {
    int compare = t1.compareTo(t2);
    TVLO_ASSERT_INFO(t1.compareTo(t2) >= 0, "compare=%d", compare);
    return DeltaTime::fromSeconds(t1._time - t2._time);
}

BinaryTime BinaryTime::fromUtc(NumericTime const& t) {
    struct tm c = toCTm(t, 0);
    return fromTimet(static_cast<long long>(timegm(&c)));
}

BinaryTime BinaryTime::fromLocal(NumericTime const& t) {
    // The -1 makes mktime work out for itself whether daylight saving applies at that local time.
    struct tm c = toCTm(t, -1);
    return fromTimet(static_cast<long long>(mktime(&c)));
}

String BinaryTime::formatUtc() const {
    if (isInfinite()) return String("infinite");
    return NumericTime::toUtc(*this).format();
}

String BinaryTime::formatLocal() const {
    if (isInfinite()) return String("infinite");
    return NumericTime::toLocal(*this).format();
}

String BinaryTime::formatLocalWithTimeZone() const {
    if (isInfinite()) return String("infinite");
    NumericTime t = NumericTime::toLocal(*this);
    // Minutes east of UTC: -16200 seconds give -270, then m is 270 and hours 4, which prints as
    // "-0430".
    int offset = static_cast<int>(t.tm_gmtoff / 60);
    int m = std::abs(offset);
    int hours = m / 60;
    TVLO_ASSERT_INFO(hours >= 0 && hours <= 23, "hours=%d, offset=%d, time_t=%lld", hours, offset,
                     static_cast<long long>(clamped()));
    String result = t.format();
    char zone[5] = {offset < 0 ? '-' : '+', static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10),
                    static_cast<char>('0' + m % 60 / 10), static_cast<char>('0' + m % 60 % 10)};
    // The array has no terminating NUL, so its length must be passed.
    result.append(StringDsc(zone, 5));
    return result;
}

BinaryTime BinaryTime::parse(StringDsc const& s) {
    if (isInfiniteText(s)) return infinite();
    try {
        StringParser p(s);
        // Reads the fields as if they were UTC and leaves the parser at the zone, whose offset is
        // applied below.
        BinaryTime value = fromUtc(NumericTime::parse(p));
        if (!p.hasMore(1)) throw ParseException("invalid or missing time zone");
        char sign = p.lookAhead();
        if (sign == 'Z') return value;
        if (sign != '+' && sign != '-') throw ParseException("invalid or missing time zone");
        p.skip(1);
        int hours = 10 * scanTzDigit(p);
        hours += scanTzDigit(p);
        int minutes = 0;
        if (p.hasMore(1) && p.lookAhead() == ':') p.skip(1);
        if (p.hasMore(1)) {
            minutes = 10 * scanTzDigit(p);
            minutes += scanTzDigit(p);
        }
        int offset = hours * 3600 + minutes * 60;
        // A zone ahead of UTC shows a later clock, so its offset is subtracted: 13:00 with +01:00
        // moves back 3600 seconds to 12:00.
        return sign == '+' ? value.plusSeconds(-offset) : value.plusSeconds(offset);
    } catch (ParseException const& e) {
        String message("error parsing time \"");
        message.append(s);
        message.append("\": ");
        message.append(e.getMessage());
        throw ParseException(message);
    }
}

BinaryTime BinaryTime::parseLocal(StringDsc const& s) {
    if (isInfiniteText(s)) return infinite();
    return fromLocal(NumericTime::parse(s));
}
