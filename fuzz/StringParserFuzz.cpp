// Fuzz target: every scan of StringParser over the input, with checks of the
// cursor and of the values against the text they were read from.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "util/CharSet.h"
#include "util/LinkedList.h"
#include "util/StringParser.h"

namespace {

// Walks a StringParser over the input once for each kind of scan, with a fresh parser each time.
// scanRepeatedly starts each scan where the last one stopped and checks the cursor; the lambda
// given to it judges the value, often against the input between start and cursor, then calls
// skip(1) to get past whatever ended the scan. decimal is the independent reference for the
// numeric scans. Line counting and the one-shot conversion are checked at the end without a walk.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of `digits`, saturated above 2^64.
unsigned long long decimal(std::string const& digits, bool& overflow) {
    unsigned long long value = 0;
    overflow = false;
    for (char c : digits) {
        unsigned d = static_cast<unsigned>(c - '0');
        // Tested before the multiplication, which would wrap silently. With value
        // 1844674407370955161 the digit 5 still fits, giving 2^64 - 1, but for 6 the limit drops
        // to 1844674407370955160 and the flag is set. It stays set, and from then on value is
        // meaningless, so callers must look at overflow too.
        if (value > (~0ULL - d) / 10) overflow = true;
        value = value * 10 + d;
    }
    return value;
}

// Runs one scan at every starting position where the previous one stopped,
// until the text is used up, a scan fails or a scan makes no progress.
template <class Scan> void scanRepeatedly(StringDsc const& text, Scan scan) {
    StringParser parser(text);
    // Every round that goes on has moved the cursor by at least one, so length + 1 rounds are
    // enough; an empty text still gets one scan.
    for (int steps = 0; steps <= text.length; ++steps) {
        int before = parser.getPos();
        bool done = allowing<ParseException>(FUZZ_HERE, [&] { scan(parser, before); });
        // Checked after a failed scan too: an exception must not leave the cursor moved back or
        // past the end.
        FUZZ_CHECK(parser.getPos() >= before && parser.getPos() <= text.length);
        if (!done || parser.getPos() == before) break;
        if (!parser.hasMore(1)) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 4096) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));

    scanRepeatedly(text, [&](StringParser& p, int start) {
        uint32_t value = p.scanUnsigned();
        std::string digits = input.substr(static_cast<size_t>(start), static_cast<size_t>(p.getPos() - start));
        for (char c : digits)
            FUZZ_CHECK(isDigit(c));
        bool overflow;
        FUZZ_CHECK(decimal(digits, overflow) == value && !overflow);
        // The scan must take the whole run of digits: on "12a" it has to stop at the "a", not at
        // the "2".
        FUZZ_CHECK(!p.hasMore(1) || !isDigit(p.lookAhead()));
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int start) {
        int64_t value = p.scanInt64();
        std::string consumed = input.substr(static_cast<size_t>(start), static_cast<size_t>(p.getPos() - start));
        bool negative = !consumed.empty() && consumed[0] == '-';
        std::string digits = negative ? consumed.substr(1) : consumed;
        bool overflow;
        unsigned long long magnitude = decimal(digits, overflow);
        FUZZ_CHECK(!overflow && !digits.empty());
        // Negating the smallest int64_t would overflow, so 1 is added before the negation and
        // again after it, in unsigned arithmetic. For -2^63 this gives 2^63 - 1 and then 2^63; for
        // "-0" it wraps round to 0.
        FUZZ_CHECK(negative ? static_cast<unsigned long long>(-(value + 1)) + 1 == magnitude
                            : static_cast<unsigned long long>(value) == magnitude);
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int) {
        int32_t value = p.scanInt();
        String printed;
        printed.append(value);
        StringParser again(printed);
        // The printed number must be used up entirely as well as give the same value.
        FUZZ_CHECK(again.scanInt() == value && !again.hasMore(1));
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int) {
        // The value is not judged; this walk watches only the cursor and the exceptions.
        p.scanBoolean();
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int) {
        String token = p.scanToken(CharSet(",;"));
        FUZZ_CHECK_STRING(token);
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int) {
        Ptr<LinkedList> list = p.scanList();
        FUZZ_CHECK(list);
        for (int i = 0; i < list->size(); ++i) {
            Ptr<StringObject> item(list->get(i));
            FUZZ_CHECK(item);
            // Reads the byte just past the item's length: each item has to be NUL-terminated.
            FUZZ_CHECK(item->pointer[item->length] == '\0');
        }
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int) {
        uint64_t value = p.scanSize();
        // The bound itself, 2^63, is allowed.
        FUZZ_CHECK(value <= (uint64_t(1) << 63));
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int) {
        int32_t value = p.scanTimeInterval();
        FUZZ_CHECK(value >= 0);
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int) {
        int32_t value = p.scanNeverOrTimeInterval();
        // -1 is the one value allowed here beyond those of scanTimeInterval.
        FUZZ_CHECK(value >= -1);
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int start) {
        String raw = p.scanUntilBare(',');
        FUZZ_CHECK_STRING(raw);
        // The result must be the exact bytes passed over, with nothing trimmed, and the scan may
        // end only at a comma or the end of the text.
        FUZZ_CHECK_EQ(input.substr(static_cast<size_t>(start), static_cast<size_t>(p.getPos() - start)), str(raw));
        FUZZ_CHECK(!p.hasMore(1) || p.lookAhead() == ',');
        p.skip(1);
    });
    scanRepeatedly(text, [&](StringParser& p, int) {
        p.skipCommentAndWhiteSpace('#');
        // Comments and white space can alternate, so stopping in front of either would mean the
        // skip ended too early.
        FUZZ_CHECK(!p.hasMore(1) || (!whiteSpace.contains(p.lookAhead()) && p.lookAhead() != '#'));
        p.skip(1);
    });
    {
        StringParser p(text);
        int lines = p.getLineNumber();
        FUZZ_CHECK(lines == 1);
        p.setPos(text.length);
        int count = 1;
        for (size_t i = 1; i < input.size(); ++i)
            count += input[i] == '\n';
        FUZZ_CHECK(p.getLineNumber() == count);
    }
    allowing<ParseException>(FUZZ_HERE, [&] {
        // A ParseException here ends the lambda; only a text that converts goes on to have its
        // value printed and converted again.
        uint32_t value = StringParser::string2Unsigned(text);
        String printed;
        printed.append(value);
        FUZZ_CHECK(StringParser::string2Unsigned(printed) == value);
    });
    return 0;
}
