// QuotedPrintable: "=XX" byte escapes, encoding and the two decoding forms.
#ifndef TVLO_UTIL_QUOTEDPRINTABLE_H
#define TVLO_UTIL_QUOTEDPRINTABLE_H

#include "lang/Exception.h"
#include "lang/String.h"
#include "util/CharSet.h"

// Static operations only, pure functions of their arguments: any thread may
// call them at once. Neither encoder nor decoders know line lengths or soft
// line breaks. A decoder that throws returns nothing of what it had decoded.
class QuotedPrintable {
public:
    // Flag of decode: a malformed escape passes through instead of failing.
    static constexpr int DecodeLenient = 1;

    QuotedPrintable() = delete;

    // Bytes in `asIs` are copied, every other one becomes "=" and two
    // upper-case hexadecimal digits: "a=b" -> "a=3Db".
    static String encode(StringDsc const& text, CharSet const& asIs);
    // With letters, digits, the space and !#$%()*+,-./:;?@_{|}~ copied:
    // "\xE9t\xE9" -> "=E9t=E9".
    static String encode(StringDsc const& text);
    // The "Q" form of mail header words: "a_b=3F" -> "a b?". Throws
    // ParseException "Input too short for hex byte" when fewer than two bytes
    // follow a "=", and "Illegal character 'G' in hex byte" for a byte after
    // it that is not a hexadecimal digit (either case).
    static String qDecode(StringDsc const& text);
    // The quoted-printable form: as qDecode, but "_" is an ordinary byte.
    // With DecodeLenient in `flags` a malformed escape keeps its "=" and
    // decoding goes on with the byte after it: "100=%25x" -> "100=%25x".
    static String decode(StringDsc const& text, int flags);
};

#endif
