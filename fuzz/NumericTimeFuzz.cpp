// Fuzz target: the timestamp parser. Only ParseException escapes; a parsed
// time has fields in range and formats as a text that parses to the same time.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "util/NumericTime.h"
#include "util/StringParser.h"

namespace {

// Puts one input through three readings: a full time, a bare date, and a full time read through a
// StringParser. Each value that parses has its fields checked for range. The first two are also
// printed and parsed again, outside allowing, so a ParseException on the parser's own output is
// not tolerated.
void checkFields(NumericTime const& t, bool withTime) {
    // The year is the full number, not the offset from 1900 of the C library's struct tm, while
    // the month below does count from 0.
    FUZZ_CHECK(t.tm_year >= 1970 && t.tm_year <= 2100);
    FUZZ_CHECK(t.tm_mon >= 0 && t.tm_mon <= 11);
    FUZZ_CHECK(t.tm_mday >= 1 && t.tm_mday <= 31);
    if (withTime) {
        FUZZ_CHECK(t.tm_hour >= 0 && t.tm_hour <= 23);
        FUZZ_CHECK(t.tm_min >= 0 && t.tm_min <= 59);
        // 60 admits a leap second.
        FUZZ_CHECK(t.tm_sec >= 0 && t.tm_sec <= 60);
    }
}

bool sameTime(NumericTime const& a, NumericTime const& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 256) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));

    NumericTime t;
    if (allowing<ParseException>(FUZZ_HERE, [&] { t = NumericTime::parse(text); })) {
        checkFields(t, true);
        String printed = t.format();
        FUZZ_CHECK_STRING(printed);
        NumericTime again = NumericTime::parse(printed);
        FUZZ_CHECK(sameTime(t, again));
    }
    NumericTime d;
    if (allowing<ParseException>(FUZZ_HERE, [&] { d = NumericTime::parseDate(text); })) {
        checkFields(d, false);
        NumericTime again = NumericTime::parseDate(d.formatDate());
        // The hour, minute and second are compared here too, although checkFields skipped them, so
        // parseDate must fill them the same way on both calls.
        FUZZ_CHECK(sameTime(d, again));
    }
    StringParser p(text);
    allowing<ParseException>(FUZZ_HERE, [&] {
        NumericTime at = NumericTime::parse(p);
        checkFields(at, true);
    });
    // Holds after a failed parse as well: the cursor may rest at the end of the text but not
    // beyond it.
    FUZZ_CHECK(p.getPos() >= 0 && p.getPos() <= text.length);
    return 0;
}
