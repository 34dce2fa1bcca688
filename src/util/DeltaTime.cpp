// DeltaTime: construction checks and the fixed-layout text.
#include "util/DeltaTime.h"

#include "lang/AssertionError.h"

namespace {

// All the constants count 100-ns units, the unit of DeltaTime itself.
constexpr uint64_t PerSecond = 10000000;
constexpr uint64_t PerMinute = 60 * PerSecond;
constexpr uint64_t PerHour = 60 * PerMinute;
constexpr uint64_t PerDay = 24 * PerHour;

// Needs n from 0 to 99: 7 gives "07".
void appendTwoDigits(String& out, int n) {
    out.append(static_cast<char>('0' + n / 10));
    out.append(static_cast<char>('0' + n % 10));
}

// n right-aligned in `width` characters with leading spaces; wider numbers
// take the room they need.
void appendRightAligned(String& out, uint64_t n, int width) {
    // Enough for any 64-bit value, which has at most 20 digits.
    char digits[24];
    int count = 0;
    // Runs at least once so that 0 gives "0". Digits come out lowest first and are written back in
    // reverse: 42 in width 3 stores '2', '4', then gives " 42".
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int i = count; i < width; ++i)
        out.append(' ');
    while (count > 0)
        out.append(digits[--count]);
}

// The hours after the days: " 1:", "23:".
void appendHourOfDay(String& out, int n) {
    TVLO_ASSERT_INFO(n <= 24, "n=%d", n);
    out.append(' ');
    appendRightAligned(out, static_cast<uint64_t>(n), 2);
    out.append(':');
}

// Minutes or seconds as two digits.
void appendSixtieths(String& out, int n) {
    TVLO_ASSERT_INFO(n < 60, "n=%d", n);
    appendTwoDigits(out, n);
}

void appendMilliseconds(String& out, int n) {
    // Three digits are needed for the fraction to read correctly: 5 gives ".005".
    TVLO_ASSERT_INFO(n < 1000, "n=%d", n);
    out.append('.');
    out.append(static_cast<char>('0' + n / 100));
    appendTwoDigits(out, n % 100);
}

} // namespace

DeltaTime DeltaTime::fromSeconds(long long seconds) {
    // Checked before the cast, which would turn a negative count into a huge duration.
    TVLO_ASSERT_INFO(seconds >= 0, "seconds=%d", static_cast<int>(seconds));
    return DeltaTime(static_cast<unsigned long long>(seconds) * PerSecond);
}

DeltaTime DeltaTime::fromMilliseconds(long long msec) {
    TVLO_ASSERT_INFO(msec >= 0, "msec=%d", static_cast<int>(msec));
    // A millisecond is 10,000 units: 1500 becomes 15,000,000.
    return DeltaTime(static_cast<unsigned long long>(msec) * 10000);
}

String DeltaTime::format(int flags) const {
    String out;
    uint64_t v = _hundredsNs;
    bool days = (flags & ShowDays) != 0;
    if (days) {
        appendRightAligned(out, v / PerDay, 3);
        // With days shown, only the remainder goes on to the hours. Without them the hours carry
        // everything: 25 h gives " 25:00".
        v %= PerDay;
    }
    uint64_t h = v / PerHour;
    if (days) {
        appendHourOfDay(out, static_cast<int>(h));
    } else if ((flags & AlwaysShowHours) != 0 || h != 0) {
        appendRightAligned(out, h, 3);
        out.append(':');
    }
    appendSixtieths(out, static_cast<int>((v % PerHour) / PerMinute));
    if ((flags & ShowSeconds) != 0) {
        // What is left below a minute. For 65.25 s with flags 12, the minutes are 1 and r is
        // 52,500,000, giving 5 seconds and 250 milliseconds: "01:05.250".
        uint64_t r = v % PerMinute;
        out.append(':');
        appendSixtieths(out, static_cast<int>(r / PerSecond));
        if ((flags & ShowMilliseconds) != 0) appendMilliseconds(out, static_cast<int>((r % PerSecond) / 10000));
    }
    return out;
}
