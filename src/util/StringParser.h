// StringParser: a cursor over a text that scans one value at a time.
#ifndef TVLO_UTIL_STRINGPARSER_H
#define TVLO_UTIL_STRINGPARSER_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lang/Exception.h"
#include "lang/Ptr.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "util/CharSet.h"
#include "util/LinkedList.h"

// Reads the characters of the text it was made from and copies nothing but
// the Strings it returns: the text must outlive the parser (a temporary String
// is refused). Values are read at the cursor; only scanToken, scanList and
// skipCommentAndWhiteSpace skip white space. Malformed input throws
// ParseException and leaves the cursor where the failing step stopped. A
// plain value used by one thread at a time.
class StringParser {
public:
    // Throws StringIndexOutOfBoundsException unless 0 <= pos <= text.length.
    explicit StringParser(StringDsc const& text, int pos = 0);
    template <class S, typename std::enable_if<std::is_same<S, String>::value, int>::type = 0>
    StringParser(S&& temporary, int pos = 0) = delete;

    int getPos() const { return _pos; }
    // Any value is taken; a cursor outside the text makes the next read throw
    // StringIndexOutOfBoundsException.
    void setPos(int pos) { _pos = pos; }
    // Advances by n, stopping at the end.
    void skip(int n) { _pos = n >= _length - _pos ? _length : _pos + n; }
    // The text from the cursor to the end.
    StringDsc rest() const;
    bool hasMore(int n) const { return static_cast<int64_t>(_length) >= static_cast<int64_t>(_pos) + n; }
    // The character at the cursor, not consumed. Throws IllegalStateException
    // "string too short" at the end.
    char lookAhead() const;
    // Consumes the character at the cursor if it is `c`.
    bool skipChar(char const& c);
    // 1 + the line feeds after the starting position and before the cursor:
    // "a\nb\nc" with the cursor on c -> 3. Counts forward from the furthest
    // position asked before, so a cursor moved back keeps the higher number.
    int getLineNumber() const;

    // Skips white space and comments, which run from `comment` to the end of
    // their line: "  # note\n  x" with '#' -> the cursor on x.
    void skipCommentAndWhiteSpace(char comment);
    // A prefix of "true", "yes", "false" or "no" in any case; only the word
    // is consumed: "yesterday" -> true, leaving "terday". Throws
    // "boolean value missing".
    bool scanBoolean();
    // Decimal digits: "42x" -> 42, leaving "x". Throws "number missing" at
    // the end or a non-digit, "unsigned number expected" after consuming a
    // '-', "number too large" above 4294967295 (the digits consumed).
    uint32_t scanUnsigned();
    // An optional '-' and decimal digits: "-17" -> -17. Throws "number
    // missing" (a '-' stays consumed) and "number too large" for a magnitude
    // above 9223372036854775807.
    int64_t scanInt64();
    // scanInt64 within the 32-bit range, else "number too large".
    int32_t scanInt();
    // After white space: a quoted token, in which a doubled quote is one
    // quote (" \"a\"\"b\",c" -> a"b, the cursor on the comma), or the run up
    // to a stop character or the end ("ab,c" -> "ab"). The end gives the empty
    // token. Throws "unbalanced quotes" for a quote that is never closed.
    String scanToken(CharSet stopChars);
    // Tokens separated by commas, with white space and '#' comments around
    // them, as StringObjects: "a, \"c d\" # x" -> [a, c d]. Stops at the first
    // character that is not part of the list; the empty text gives an empty
    // list. Throws "Dangling ','" for a comma with no token after it.
    Ptr<LinkedList> scanList();
    // A number and a unit letter b, k, m, g or t (any case, powers of 1024):
    // "10k" -> 10240. Throws "invalid size multiplier" for a missing or other
    // unit and "number beyond range" above 8388608t; the unit stays unconsumed
    // on failure.
    uint64_t scanSize();
    // Numbers with the units w, d, h, m, s in any order and case, a last
    // number without unit counting as seconds: "1h30m" -> 5400, "90" -> 90.
    // Stops at white space or the end. Throws "time interval missing" when
    // nothing is there, "unexpected character in time interval", and "number
    // too large" when the sum passes 2147483647.
    int32_t scanTimeInterval();
    // "never" in any case gives -1, anything else scanTimeInterval().
    int32_t scanNeverOrTimeInterval();
    // The raw text up to the first `stop` outside double quotes and not after
    // a backslash, quotes and backslashes kept; the stop is not consumed:
    // "a\\,b,c" with ',' -> "a\\,b". Throws "unbalanced quotes" and, for a
    // backslash that ends the text, "dangling backslash".
    String scanUntilBare(char const& stop);

    // The whole of `s` as an unsigned number: "1024" -> 1024. Throws the
    // errors of scanUnsigned and "trailing characters after value".
    static uint32_t string2Unsigned(StringDsc const& s);

private:
    // Throws StringIndexOutOfBoundsException for a cursor outside the text.
    void checkPos() const {
        if (_pos < 0 || _pos > _length) throwOutOfBounds();
    }
    [[noreturn]] static void throwOutOfBounds();
    // scanUnsigned() where it does not take the usual case inline: fewer
    // than eight characters left, no digit at the cursor, more than ten
    // digits, a value above 32 bits.
    uint32_t scanUnsignedRest();

    // How many of the eight bytes of `word` (the first in its lowest byte)
    // are decimal digits before the first that is not: 0 to 8.
    static int leadingDigits(uint64_t word);
    // The value of the first `count` (1 to 8) bytes of `word`, which are
    // digits.
    static uint32_t digitsValue(uint64_t word, int count);
    // The value of the first `count` (0 to 2) bytes of `word`, which are
    // digits, and 10^count in `scale`; without a branch on `count`, which
    // follows the numbers' lengths.
    static uint64_t lastDigitsValue(uint64_t word, int count, uint64_t& scale) {
        static constexpr uint64_t scales[3] = {1, 10, 100};
        scale = scales[count];
        uint64_t const d = (word & 0x0F0F) << (16 - 8 * count) & 0xFFFF;
        return (d & 0xFF) * 10 + (d >> 8);
    }

    char const* _data;
    int32_t _length;
    int32_t _pos;
    mutable int32_t _linePos;
    mutable int32_t _lineNumber;
};

// A loop of scans keeps the cursor in a register: the usual steps are inline.

inline bool StringParser::skipChar(char const& c) {
    checkPos();
    if (_pos < _length && _data[_pos] == c) {
        ++_pos;
        return true;
    }
    return false;
}

inline int StringParser::leadingDigits(uint64_t word) {
    uint64_t const notThree = (word & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;
    uint64_t const aboveNine = ((word & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull;
    uint64_t const bad = notThree | aboveNine;
    // Each lane's high nibble moved into its top bit; nothing crosses lanes
    // that the mask keeps.
    uint64_t const marks = (bad | bad << 1 | bad << 2 | bad << 3) & 0x8080808080808080ull;
    return marks ? __builtin_ctzll(marks) / 8 : 8;
}

inline uint32_t StringParser::digitsValue(uint64_t word, int count) {
    uint64_t d = (word & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - count));
    d = d * 10 + (d >> 8);
    d = ((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
         ((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
        32;
    return static_cast<uint32_t>(d);
}

inline uint32_t StringParser::scanUnsigned() {
    // With eight characters left, a number of one to ten digits within 32
    // bits comes from two words without a loop or a call (the digits of a
    // word are read little-endian; the second word ends at the end of the
    // text, its bytes beyond it zero); everything else, errors included,
    // from scanUnsignedRest().
    if (_pos >= 0 && _length - _pos >= 8) {
        int const left = _length - _pos;
        char const* const at = _data + _pos;
        uint64_t word;
        memcpy(&word, at, 8);
        int const count = leadingDigits(word);
        if (count == 8) {
            uint64_t next;
            if (left >= 16) {
                memcpy(&next, at + 8, 8);
            } else {
                memcpy(&next, _data + _length - 8, 8);
                next = next >> (8 * (15 - left)) >> 8;
            }
            int const more = leadingDigits(next);
            uint64_t scale;
            uint64_t const last = lastDigitsValue(next, more < 2 ? more : 2, scale);
            uint64_t const value = uint64_t{digitsValue(word, 8)} * scale + last;
            if (more <= 2 && value <= UINT32_MAX) {
                _pos += 8 + more;
                return static_cast<uint32_t>(value);
            }
        } else if (count > 0) {
            _pos += count;
            return digitsValue(word, count);
        }
    }
    return scanUnsignedRest();
}

#endif
