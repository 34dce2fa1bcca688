// NumericTime: conversion from BinaryTime, date arithmetic, text forms and the parser.
#include "util/NumericTime.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "util/StringParser.h"

namespace {

// Both tables are indexed straight by the struct tm fields, tm_wday counting from Sunday as 0 and
// tm_mon from January as 0, so the order of the entries matters.
char const* const WeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
char const* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char const* weekdayName(int i) { return i >= 0 && i < 7 ? WeekdayNames[i] : "???"; }
char const* monthName(int i) { return i >= 0 && i < 12 ? MonthNames[i] : "???"; }

// Builds a text in a stack buffer; every form here is far shorter than it.
class TextBuilder {
public:
    TextBuilder() : _end(_buffer) {}

    void put(char c) { *_end++ = c; }
    void put(char const* text) {
        while (*text)
            *_end++ = *text++;
    }
    // Tens and units digit of a field that should be below 100; a field
    // outside 0 to 99 is written in full, so nothing is lost.
    void twoDigits(int n) {
        // The test comes before the digit arithmetic, which holds only for 0 to 99: 7 becomes
        // "07", while 123 goes through decimal and stays "123".
        if (n < 0 || n > 99) return decimal(n);
        put(static_cast<char>('0' + n / 10));
        put(static_cast<char>('0' + n % 10));
    }
    // Digits come out lowest first, so they are collected in a scratch array and then copied in
    // reverse. An int has at most ten digits, which fit in the twelve places; the sign goes
    // straight to the output.
    void decimal(int n) {
        char digits[12];
        int count = 0;
        // Negating in unsigned arithmetic keeps the lowest int defined: -2147483648 becomes
        // 2147483648, which has no int counterpart.
        unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
        do {
            digits[count++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (n < 0) put('-');
        while (count > 0)
            put(digits[--count]);
    }
    void date(NumericTime const& t) {
        decimal(t.tm_year);
        put('-');
        twoDigits(t.tm_mon + 1);
        put('-');
        twoDigits(t.tm_mday);
    }
    void time(NumericTime const& t) {
        twoDigits(t.tm_hour);
        put(':');
        twoDigits(t.tm_min);
        put(':');
        twoDigits(t.tm_sec);
    }
    // "Tue, 5 Mar 2024 14:07:09", the day as two digits when `padDay`.
    void headerDate(NumericTime const& t, bool padDay) {
        put(weekdayName(t.tm_wday));
        put(", ");
        if (padDay)
            twoDigits(t.tm_mday);
        else
            decimal(t.tm_mday);
        put(' ');
        put(monthName(t.tm_mon));
        put(' ');
        decimal(t.tm_year);
        put(' ');
        time(t);
    }
    // The text is never null-terminated; its length comes from the distance between _end and the
    // start of the buffer.
    String toString() const { return String(StringDsc(_buffer, static_cast<int>(_end - _buffer))); }

private:
    // put does no bounds check, so the size has to cover the worst case. Even with each numeric
    // field at the 11 characters of the lowest int, the longest form stays under 100. Recheck this
    // when adding a longer form.
    char _buffer[128];
    // Next free place in this object's own _buffer. A copied builder would still point into the
    // original's buffer, so use each one where it is declared.
    char* _end;
};

[[noreturn]] void outOfRange(char const* field, uint32_t value) {
    String message(field);
    message.append(" (");
    message.append(value);
    message.append(") out of range");
    throw ParseException(message);
}

void expect(StringParser& p, char c) {
    if (!p.skipChar(c)) throw ParseException("syntax error");
}

// Reads all three numbers and both dashes before checking any range, so a syntax error later in
// the text is reported ahead of a bad year or month. The ranges are tested on the unsigned values,
// before the casts to int, so a huge number cannot turn negative and slip through. The cursor is
// left after the day, for parse to go on from.
NumericTime parseDateAt(StringParser& p) {
    NumericTime result;
    uint32_t year = p.scanUnsigned();
    expect(p, '-');
    uint32_t month = p.scanUnsigned();
    expect(p, '-');
    uint32_t day = p.scanUnsigned();
    if (year < 1970 || year > 2100) outOfRange("year", year);
    if (month < 1 || month > 12) outOfRange("month", month);
    if (day < 1 || day > 31) outOfRange("day", day);
    result.tm_year = static_cast<int>(year);
    result.tm_mon = static_cast<int>(month) - 1;
    result.tm_mday = static_cast<int>(day);
    return result;
}

// The whole of s read by `parseAt`, with the text framed in the message of
// any ParseException.
NumericTime parseWhole(StringDsc const& s, NumericTime (*parseAt)(StringParser&)) {
    try {
        StringParser p(s);
        NumericTime result = parseAt(p);
        // Thrown inside the try, so this message gets the same frame as those from parseAt.
        // Exceptions of other types pass through unchanged.
        if (p.hasMore(1)) throw ParseException("extraneous data after timestamp");
        return result;
    } catch (ParseException const& e) {
        String message("Error parsing timestamp \"");
        message.append(s);
        message.append("\": ");
        message.append(e.getMessage());
        throw ParseException(message);
    }
}

// Converts with gmtime_r or localtime_r and makes the year full.
NumericTime convert(int64_t seconds, tm* (*convertAt)(time_t const*, tm*)) {
    NumericTime result;
    time_t t = static_cast<time_t>(seconds);
    // A null result means the library could not represent the time. The year limit is tested
    // before 1900 is added, because the sum would otherwise overflow an int.
    if (!convertAt(&t, &result) || result.tm_year > INT_MAX - 1900) throw IllegalArgumentException("time out of range");
    result.tm_year += 1900;
    return result;
}

} // namespace

NumericTime NumericTime::toUtc(BinaryTime const& t) {
    NumericTime result = convert(t._time, gmtime_r);
    result.tm_gmtoff = 0;
    return result;
}

// Keeps the tm_gmtoff that localtime_r stored, which formatCurrentRfc2822Date reads for its zone.
NumericTime NumericTime::toLocal(BinaryTime const& t) { return convert(t._time, localtime_r); }

NumericTime NumericTime::utcTime() { return toUtc(BinaryTime::now()); }

NumericTime NumericTime::localTime() { return toLocal(BinaryTime::now()); }

// The rule needs the full year that convert and the parser store: 2024 and 2000 are leap years,
// 1900 is not.
bool NumericTime::isLeapYear() const { return (tm_year % 4 == 0 && tm_year % 100 != 0) || tm_year % 400 == 0; }

int NumericTime::maxDaysInMonth() const {
    switch (tm_mon) {
    case 0:
    case 2:
    case 4:
    case 6:
    case 7:
    case 9:
    case 11:
        return 31;
    case 3:
    case 5:
    case 8:
    case 10:
        return 30;
    case 1:
        return isLeapYear() ? 29 : 28;
    default:
        return 0;
    }
}

NumericTime NumericTime::dayBefore() const {
    NumericTime result(*this);
    if (tm_mday == 1) {
        if (result.tm_mon == 0) {
            result.tm_mon = 11;
            --result.tm_year;
        } else {
            --result.tm_mon;
        }
        // Month and year must already be moved back, since the length asked for is that of the new
        // month: 2024-03-01 becomes month 1 of 2024, hence day 29.
        result.tm_mday = result.maxDaysInMonth();
    } else {
        --result.tm_mday;
    }
    return result;
}

NumericTime NumericTime::dayAfter() const {
    NumericTime result(*this);
    // The limit comes from this object, whose month is still the old one: 2024-02-29 counts to 30,
    // exceeds 29, and rolls over to day 1 of month 2.
    if (++result.tm_mday > maxDaysInMonth()) {
        result.tm_mday = 1;
        if (result.tm_mon == 11) {
            result.tm_mon = 0;
            ++result.tm_year;
        } else {
            ++result.tm_mon;
        }
    }
    return result;
}

int NumericTime::timeOffset(NumericTime const& a, NumericTime const& b) {
    // Difference of the clock times alone; the dates then correct it by one day. From 23:30 on 5
    // March to 00:30 on 6 March this is -82800, and adding 86400 gives 3600.
    int d = (b.tm_hour - a.tm_hour) * 3600 + (b.tm_min - a.tm_min) * 60 + (b.tm_sec - a.tm_sec);
    bool bLater = b.tm_year > a.tm_year || (b.tm_year == a.tm_year && b.tm_mon > a.tm_mon) ||
                  (b.tm_year == a.tm_year && b.tm_mon == a.tm_mon && b.tm_mday > a.tm_mday);
    if (bLater) return d + 86400;
    if (b.tm_mday == a.tm_mday) return d;
    return d - 86400;
}

String NumericTime::format() const {
    TextBuilder out;
    out.date(*this);
    out.put(' ');
    out.time(*this);
    return out.toString();
}

String NumericTime::formatDate() const {
    TextBuilder out;
    out.date(*this);
    return out.toString();
}

String NumericTime::formatTime() const {
    TextBuilder out;
    out.time(*this);
    return out.toString();
}

String NumericTime::formatCtime() const {
    TextBuilder out;
    out.put(weekdayName(tm_wday));
    out.put(' ');
    out.put(monthName(tm_mon));
    out.put(' ');
    // A single digit is padded with a space, not a zero, to keep the ctime columns aligned.
    if (tm_mday >= 0 && tm_mday <= 9) {
        out.put(' ');
        out.put(static_cast<char>('0' + tm_mday));
    } else {
        out.twoDigits(tm_mday);
    }
    out.put(' ');
    out.time(*this);
    out.put(' ');
    out.decimal(tm_year);
    return out.toString();
}

String NumericTime::formatCurrentRfc2822Date() {
    NumericTime t = localTime();
    int offset = static_cast<int>(t.tm_gmtoff / 60);
    // The magnitude is split and the sign is written separately, so an offset under an hour keeps
    // its sign: -1800 seconds give -30 minutes and "-0030", and -12600 give "-0330".
    int m = std::abs(offset);
    int hours = m / 60;
    int minutes = m % 60;
    TVLO_ASSERT_INFO(hours >= 0 && hours <= 23, "hours=%d, offset=%d", hours, offset);
    TVLO_ASSERT_INFO(minutes >= 0 && minutes <= 59, "minutes=%d, offset=%d", minutes, offset);
    TextBuilder out;
    out.headerDate(t, false);
    out.put(' ');
    out.put(offset < 0 ? '-' : '+');
    out.twoDigits(hours);
    out.twoDigits(minutes);
    return out.toString();
}

String NumericTime::formatCurrentGmtTimeRfc1123() {
    NumericTime t = utcTime();
    TextBuilder out;
    out.headerDate(t, true);
    out.put(" GMT");
    return out.toString();
}

NumericTime NumericTime::parseDate(StringDsc const& s) { return parseWhole(s, parseDateAt); }

NumericTime NumericTime::parse(StringDsc const& s) {
    // The lambda selects the overload that takes a scanner; capturing nothing, it converts to the
    // plain function pointer parseWhole expects.
    return parseWhole(s, [](StringParser& p) { return NumericTime::parse(p); });
}

NumericTime NumericTime::parse(StringParser& p) {
    NumericTime result = parseDateAt(p);
    // One space only: a second one would otherwise be reported by the
    // scanner as a missing number.
    if (!p.skipChar(' ') || (p.hasMore(1) && p.lookAhead() == ' ')) throw ParseException("syntax error");
    uint32_t hour = p.scanUnsigned();
    expect(p, ':');
    uint32_t minute = p.scanUnsigned();
    expect(p, ':');
    uint32_t second = p.scanUnsigned();
    // Checked only after the whole time has been read, as in parseDateAt, though the date's ranges
    // were already checked before the time was scanned. A leap second written as 60 is rejected.
    if (hour > 23) outOfRange("hours", hour);
    if (minute > 59) outOfRange("minutes", minute);
    if (second > 59) outOfRange("seconds", second);
    result.tm_hour = static_cast<int>(hour);
    result.tm_min = static_cast<int>(minute);
    result.tm_sec = static_cast<int>(second);
    return result;
}
