// Matcher: the search loop, group texts, templates and replacement.
#include "util/Matcher.h"

#include <cstring>
#include <pcre.h>

#include "lang/Exception.h"
#include "util/CharSet.h"
#include "util/Pattern.h"
#include "util/StringParser.h"

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Reads a group number from the whole of `digits` with scanInt.
int scanGroupNumber(StringDsc const& digits, bool wholeText) {
    StringParser parser(digits);
    int number = parser.scanInt();
    if (wholeText && parser.getPos() != digits.length) throw ParseException("trailing characters after value");
    return number;
}

} // namespace

Matcher::Matcher(Ptr<Pattern const> pattern, StringDsc const& subject)
    : _pattern(pattern), _subject(subject), _offsets(), _searched(false), _utf8Checked(false) {}

void Matcher::reset() {
    _searched = false;
    memset(_offsets, 0, sizeof _offsets);
}

bool Matcher::find() {
    // A match can end before it starts (\K inside a lookahead): the search
    // goes on from the later of the two, so that it always moves forward.
    int start = _offsets[1] < _offsets[0] ? _offsets[0] : _offsets[1];
    int options = 0;
    if (_searched && _offsets[0] == _offsets[1]) {
        if (start >= _subject.length) return false;
        options = PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED;
    }
    _searched = true;
    memset(_offsets, 0, sizeof _offsets);
    Pattern const& pattern = *_pattern;
    bool const utf8 = pattern._utf8;
    for (;;) {
        // The subject is checked once; later starts must lie on a character
        // boundary to skip the check (\C can end a match inside a character).
        bool skipCheck = _utf8Checked && (start >= _subject.length || !isContinuation(_subject.pointer[start]));
        int result =
            pattern.exec(_subject, start, options | (skipCheck ? PCRE_NO_UTF8_CHECK : 0), _offsets, OffsetCount);
        if (result >= 0) {
            _utf8Checked = utf8;
            return true;
        }
        if (result == PCRE_ERROR_NOMATCH) {
            _utf8Checked = utf8;
            if (options == 0) return false;
            // No non-empty match where the empty one was: move on by one
            // character and search freely.
            ++start;
            if (utf8)
                while (start < _subject.length && isContinuation(_subject.pointer[start]))
                    ++start;
            options = 0;
            continue;
        }
        if (result == PCRE_ERROR_BADUTF8) return false;
        Pattern::matchFailed(result);
    }
}

bool Matcher::matches() {
    reset();
    return find();
}

String Matcher::group(int n) const {
    if (!_searched) throw IllegalStateException("neither find nor matches invoked before Matcher::group");
    if (n < 0 || n >= MaxGroups) return String();
    int start = _offsets[2 * n];
    int end = _offsets[2 * n + 1];
    if (start == -1) return String();
    if (start > end || start < 0 || end > _subject.length) throw StringIndexOutOfBoundsException();
    return String(StringDsc(_subject.pointer + start, end - start));
}

String Matcher::interpolate(StringDsc const& replacement) const {
    static CharSet const numbers("0123456789");
    static CharSet const delims("$\\");
    char const* const text = replacement.pointer;
    int const length = replacement.length;
    String result;
    int pos = 0;
    auto digitRun = [&](int from) {
        int end = from;
        while (end < length && numbers.contains(text[end]))
            ++end;
        return end;
    };
    while (pos < length) {
        int run = pos;
        while (run < length && !delims.contains(text[run]))
            ++run;
        if (run > pos) result.append(StringDsc(text + pos, run - pos));
        pos = run;
        if (pos == length) break;
        if (text[pos] == '$') {
            ++pos;
            if (pos < length && text[pos] == '{') {
                ++pos;
                char const* close =
                    static_cast<char const*>(memchr(text + pos, '}', static_cast<size_t>(length - pos)));
                int end = close ? static_cast<int>(close - text) : length;
                result.append(group(scanGroupNumber(StringDsc(text + pos, end - pos), true)));
                pos = end;
                if (pos < length) ++pos;
            } else {
                int end = digitRun(pos);
                result.append(group(scanGroupNumber(StringDsc(text + pos, end - pos), false)));
                pos = end;
            }
        } else {
            ++pos;
            if (pos == length) throw IllegalStateException("string too short");
            if (numbers.contains(text[pos])) {
                int end = digitRun(pos);
                result.append(group(scanGroupNumber(StringDsc(text + pos, end - pos), false)));
                pos = end;
            } else {
                result.append(text[pos]);
                ++pos;
            }
        }
    }
    return result;
}

String Matcher::replaceAll(StringDsc const& replacement) {
    reset();
    // The result is built from the pieces between matches and the expansions,
    // which gives the same text as replacing each match in a copy in place,
    // without moving the tail once per match.
    String result;
    if (_subject.length > 0) result.NeedMore(static_cast<unsigned>(_subject.length));
    int copied = 0;
    while (find()) {
        int start = _offsets[0];
        int end = _offsets[1];
        // No text to replace for a match that ends before it starts.
        if (start > end) throw StringIndexOutOfBoundsException();
        String expansion = interpolate(replacement);
        if (start > copied) result.append(StringDsc(_subject.pointer + copied, start - copied));
        result.append(expansion);
        copied = end;
    }
    if (_subject.length > copied) result.append(StringDsc(_subject.pointer + copied, _subject.length - copied));
    return result;
}
