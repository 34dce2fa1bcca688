// StringParser: the scanning operations of the text cursor.
#include "util/StringParser.h"

#include <cstdint>
#include <cstring>

#include "lang/CharClass.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "util/LinkedList.h"

StringParser::StringParser(StringDsc const& text, int pos)
    : _data(text.pointer), _length(text.length), _pos(pos), _linePos(pos), _lineNumber(1) {
    if (pos < 0 || pos > text.length) throw StringIndexOutOfBoundsException();
}

void StringParser::throwOutOfBounds() { throw StringIndexOutOfBoundsException(); }

StringDsc StringParser::rest() const {
    checkPos();
    return StringDsc(_data + _pos, _length - _pos);
}

char StringParser::lookAhead() const {
    checkPos();
    if (_pos == _length) throw IllegalStateException("string too short");
    return _data[_pos];
}

int StringParser::getLineNumber() const {
    checkPos();
    // _linePos is the last line feed counted, so starting one past it counts none twice. Text
    // after that line feed is scanned again by the next call.
    for (int i = _linePos + 1; i < _pos; ++i) {
        if (_data[i] == '\n') {
            _linePos = i;
            ++_lineNumber;
        }
    }
    return _lineNumber;
}

void StringParser::skipCommentAndWhiteSpace(char comment) {
    checkPos();
    for (;;) {
        int start = _pos;
        while (_pos < _length && whiteSpace.contains(_data[_pos]))
            ++_pos;
        // The comment ends before its end-of-line character, which is left for the next round's
        // white space loop. Rounds repeat until one moves nothing, so runs of comment lines are
        // skipped together.
        if (_pos < _length && _data[_pos] == comment) {
            while (_pos < _length && !endOfLine.contains(_data[_pos]))
                ++_pos;
        }
        if (_pos == start) return;
    }
}

bool StringParser::scanBoolean() {
    static struct {
        char const* word;
        bool value;
    } const words[] = {{"true", true}, {"yes", true}, {"false", false}, {"no", false}};
    StringDsc text = rest();
    // The words start with different letters, so at most one can match and their order is
    // irrelevant. Without a match the cursor stays put.
    for (auto const& w : words) {
        StringDsc word(w.word);
        if (text.startsWithIgnoreCase(word)) {
            _pos += word.length;
            return w.value;
        }
    }
    throw ParseException("boolean value missing");
}

uint32_t StringParser::scanUnsignedRest() {
    checkPos();
    if (_pos == _length) throw ParseException("number missing");
    if (_data[_pos] == '-') {
        ++_pos;
        throw ParseException("unsigned number expected");
    }
    if (!CharClass::isDigit(_data[_pos])) throw ParseException("number missing");
    // Local copies: the text's characters could alias the fields.
    char const* const data = _data;
    int const length = _length;
    int pos = _pos;
    uint64_t value = 0;
    // Up to eight digits in one step while eight characters are left (a
    // number of up to eight digits ends there); then one at a time, which
    // for the two more a 32-bit value can have costs less than another word.
    if (pos + 8 <= length) {
        uint64_t word;
        memcpy(&word, data + pos, 8);
        int const count = leadingDigits(word);
        value = digitsValue(word, count);
        pos += count;
        if (count < 8) {
            _pos = pos;
            return static_cast<uint32_t>(value);
        }
    }
    bool tooLarge = false;
    for (; pos < length && CharClass::isDigit(data[pos]); ++pos) {
        if (tooLarge) continue;
        value = value * 10 + static_cast<unsigned>(data[pos] - '0');
        if (value > UINT32_MAX) tooLarge = true;
    }
    _pos = pos;
    if (tooLarge) throw ParseException("number too large");
    return static_cast<uint32_t>(value);
}

int64_t StringParser::scanInt64() {
    checkPos();
    if (_pos == _length) throw ParseException("number missing");
    bool negative = _data[_pos] == '-';
    if (negative) ++_pos;
    if (_pos == _length || !CharClass::isDigit(_data[_pos])) throw ParseException("number missing");
    uint64_t value = 0;
    bool tooLarge = false;
    for (; _pos < _length && CharClass::isDigit(_data[_pos]); ++_pos) {
        if (tooLarge) continue;
        unsigned digit = static_cast<unsigned>(_data[_pos] - '0');
        // Tested before multiplying: 25000000000000000000 would wrap.
        if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
            tooLarge = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (tooLarge) throw ParseException("number too large");
    int64_t magnitude = static_cast<int64_t>(value);
    return negative ? -magnitude : magnitude;
}

int32_t StringParser::scanInt() {
    int64_t value = scanInt64();
    // The range is tested on the signed value, so -2147483648 is accepted. On failure the number
    // has already been consumed.
    if (value < INT32_MIN || value > INT32_MAX) throw ParseException("number too large");
    return static_cast<int32_t>(value);
}

String StringParser::scanToken(CharSet stopChars) {
    checkPos();
    while (_pos < _length && whiteSpace.contains(_data[_pos]))
        ++_pos;
    String token;
    if (_pos == _length) return token;
    if (_data[_pos] != '"') {
        int start = _pos;
        // A stop character right at the start gives an empty token and does not move the cursor,
        // so a caller that loops must consume the stop itself.
        while (_pos < _length && !stopChars.contains(_data[_pos]))
            ++_pos;
        token.append(StringDsc(_data + start, _pos - start));
        return token;
    }
    ++_pos;
    // Each round appends the run up to the next quote; stop characters have no effect here. For
    // "a""b" the first round adds a and one quote, the second adds b and returns.
    for (;;) {
        int start = _pos;
        while (_pos < _length && _data[_pos] != '"')
            ++_pos;
        token.append(StringDsc(_data + start, _pos - start));
        if (_pos == _length) throw ParseException("unbalanced quotes");
        ++_pos;
        // A doubled quote stands for one quote and the token goes on.
        if (_pos == _length || _data[_pos] != '"') return token;
        ++_pos;
        token.append('"');
        if (_pos == _length) return token;
    }
}

Ptr<LinkedList> StringParser::scanList() {
    static CharSet const stopChars(",# \t\r\n");
    Ptr<LinkedList> list(new LinkedList());
    skipCommentAndWhiteSpace('#');
    if (_pos == _length) return list;
    list->addLast(StringObject::New(scanToken(stopChars)));
    skipCommentAndWhiteSpace('#');
    while (_pos < _length && _data[_pos] == ',') {
        ++_pos;
        skipCommentAndWhiteSpace('#');
        // Tested after skipping comments, so a comma followed only by a comment also counts as
        // dangling. Between two commas scanToken returns an empty token, which is added to the
        // list.
        if (_pos == _length) throw ParseException("Dangling ','");
        list->addLast(StringObject::New(scanToken(stopChars)));
        skipCommentAndWhiteSpace('#');
    }
    return list;
}

uint64_t StringParser::scanSize() {
    uint64_t n = scanUnsigned();
    if (_pos == _length) throw ParseException("invalid size multiplier");
    int shift;
    switch (_data[_pos]) {
    case 'b':
    case 'B':
        shift = 0;
        break;
    case 'k':
    case 'K':
        shift = 10;
        break;
    case 'm':
    case 'M':
        shift = 20;
        break;
    case 'g':
    case 'G':
        shift = 30;
        break;
    case 't':
    case 'T':
        // Only this unit needs a limit: n is below 2^32, so a shift by 30 stays below 2^62, while
        // 2^23 shifted by 40 is 2^63, which still fits.
        if (n > (uint64_t(1) << 23)) throw ParseException("number beyond range");
        shift = 40;
        break;
    default:
        throw ParseException("invalid size multiplier");
    }
    ++_pos;
    return n << shift;
}

int32_t StringParser::scanTimeInterval() {
    checkPos();
    int64_t total = 0;
    int64_t pending = 0;
    bool readSome = false;
    while (_pos < _length && !whiteSpace.contains(_data[_pos])) {
        readSome = true;
        char c = _data[_pos];
        if (CharClass::isDigit(c)) {
            pending = scanUnsigned();
            continue;
        }
        int64_t unit;
        switch (c) {
        case 'w':
        case 'W':
            unit = 604800;
            break;
        case 'd':
        case 'D':
            unit = 86400;
            break;
        case 'h':
        case 'H':
            unit = 3600;
            break;
        case 'm':
        case 'M':
            unit = 60;
            break;
        case 's':
        case 'S':
            unit = 1;
            break;
        default:
            throw ParseException("unexpected character in time interval");
        }
        ++_pos;
        // pending < 2^32 and unit < 2^20: no 64-bit overflow before the check.
        total += pending * unit;
        pending = 0;
        if (total > INT32_MAX) throw ParseException("number too large");
    }
    if (!readSome) throw ParseException("time interval missing");
    total += pending;
    if (total > INT32_MAX) throw ParseException("number too large");
    return static_cast<int32_t>(total);
}

int32_t StringParser::scanNeverOrTimeInterval() {
    StringDsc never("never");
    if (rest().startsWithIgnoreCase(never)) {
        _pos += never.length;
        // Cannot be confused with an interval, since scanTimeInterval never returns a negative
        // value.
        return -1;
    }
    return scanTimeInterval();
}

String StringParser::scanUntilBare(char const& stop) {
    checkPos();
    int start = _pos;
    bool quoted = false;
    for (;;) {
        if (_pos == _length) {
            if (quoted) throw ParseException("unbalanced quotes");
            break;
        }
        char c = _data[_pos];
        // The character after a backslash is passed over unseen, inside quotes too, so an escaped
        // quote does not toggle the state and an escaped stop does not end the scan.
        if (c == '\\') {
            ++_pos;
            if (_pos == _length) {
                if (quoted) throw ParseException("unbalanced quotes");
                throw ParseException("dangling backslash");
            }
            ++_pos;
        } else if (c == '"') {
            quoted = !quoted;
            ++_pos;
        } else if (c == stop && !quoted) {
            break;
        } else {
            ++_pos;
        }
    }
    return String(StringDsc(_data + start, _pos - start));
}

uint32_t StringParser::string2Unsigned(StringDsc const& s) {
    StringParser parser(s, 0);
    uint32_t value = parser.scanUnsigned();
    // The number must start at the first character and end at the last: white space on either side
    // is an error too.
    if (parser.hasMore(1)) throw ParseException("trailing characters after value");
    return value;
}
