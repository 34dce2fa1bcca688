// NumericTime: broken-down calendar time, its text forms and its parser.
#ifndef TVLO_UTIL_NUMERICTIME_H
#define TVLO_UTIL_NUMERICTIME_H

#include <ctime>

#include "lang/String.h"
#include "util/BinaryTime.h"
#include "util/StringParser.h"

// The fields of the C library's struct tm, which gmtime_r and localtime_r
// fill directly, except that tm_year holds the full year (2024) and not the
// year minus 1900. tm_zone points to the C library's zone name and is not
// owned. A zeroed NumericTime is the zero value. A plain value; the
// current-time operations honour the fake clock of BinaryTime.
class NumericTime : public tm {
public:
    // All fields 0.
    NumericTime() : tm() {}

    static NumericTime zero() { return NumericTime(); }
    // tm_gmtoff is 0. Throws IllegalArgumentException "time out of range" for
    // a time whose year does not fit the C library's fields.
    static NumericTime toUtc(BinaryTime const& t);
    // In the local time zone of the process; throws as toUtc.
    static NumericTime toLocal(BinaryTime const& t);
    // The current time, the fake one when the fake clock is set.
    static NumericTime utcTime();
    static NumericTime localTime();

    bool isLeapYear() const;
    // 28 to 31, or 0 when tm_mon is outside 0 to 11.
    int maxDaysInMonth() const;
    // Copies moved by one calendar day; only tm_mday, tm_mon and tm_year
    // change: 2024-02-29 -> 2024-03-01.
    NumericTime dayBefore() const;
    NumericTime dayAfter() const;
    bool isSameDateAs(NumericTime const& other) const {
        return tm_mday == other.tm_mday && tm_mon == other.tm_mon && tm_year == other.tm_year;
    }
    // Seconds from a to b, two readings at most a day apart: utcTime() and
    // localTime() of one instant give the zone's offset from UTC.
    static int timeOffset(NumericTime const& a, NumericTime const& b);

    // "2024-03-05 14:07:09".
    String format() const;
    // "2024-03-05".
    String formatDate() const;
    // "14:07:09".
    String formatTime() const;
    // The ctime layout without the line feed: "Tue Mar  5 14:07:09 2024".
    String formatCtime() const;
    // The current local time as in mail headers: "Tue, 5 Mar 2024 15:07:09
    // +0100". Zones up to 23:59 from UTC are accepted; a larger offset fails
    // an assertion.
    static String formatCurrentRfc2822Date();
    // The current UTC time: "Tue, 05 Mar 2024 14:07:09 GMT".
    static String formatCurrentGmtTimeRfc1123();

    // The whole of s as year-month-day with a year from 1970 to 2100; digits
    // only, any number of them: "2024-3-5". The day is not checked against
    // the month. Throws ParseException "Error parsing timestamp \"" + s +
    // "\": " and the reason: "syntax error", "month (13) out of range",
    // "extraneous data after timestamp", or a message of the scanner.
    static NumericTime parseDate(StringDsc const& s);
    // The whole of s as "YYYY-MM-DD HH:MM:SS", one space between the date and
    // the time; throws as parseDate, with "hours (24) out of range" and the
    // like for the time.
    static NumericTime parse(StringDsc const& s);
    // Reads "YYYY-MM-DD HH:MM:SS" at p's cursor and leaves p after the
    // seconds. Throws ParseException with the bare reason ("syntax error").
    static NumericTime parse(StringParser& p);
};

#endif
