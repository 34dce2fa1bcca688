// Fuzz target: patterns, flags and subjects together. Compile errors are
// PatternSyntaxException; the match walk covers the subject (replacing every
// match by itself gives it back); under UTF-8 no empty-match step splits a
// character; a quoted subject matches itself.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "util/Matcher.h"
#include "util/Pattern.h"

namespace {

// Whether `s` is well-formed UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF).
bool validUtf8(std::string const& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        // The range of the first continuation byte only. Four lead bytes narrow it: E0 and F0
        // raise lo to shut out longer-than-needed forms, ED lowers hi to shut out surrogates, and
        // F4 lowers hi to stay within U+10FFFF. ED A0 80 would be U+D800 and fails because A0 is
        // above 9F.
        unsigned lo = 0x80, hi = 0xBF;
        if (c < 0x80)
            n = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            n = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else
            return false;
        // The last continuation byte sits at i + n and must exist. For a text of just E2 82, n is
        // 2 and 0 + 2 >= 2, so the cut-off character is refused before the loop reads past the
        // end.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            unsigned char b = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
        }
        i += n + 1;
    }
    return true;
}

// Searching backwards from position 0 can find the text only at the very start, which makes this a
// prefix test.
bool isMatchLimit(RuntimeException const& e) { return str(e.getMessage()).rfind("Unable to match pattern: ", 0) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < 1 || size > 1024) return 0;
    // Input layout: the low four bits of the first byte are the flags, then comes the pattern up
    // to the first NUL, then the subject. The subject may hold further NULs, the pattern cannot,
    // so it can be passed as a C string.
    int flags = data[0] & 15;
    std::string rest(reinterpret_cast<char const*>(data + 1), size - 1);
    size_t cut = rest.find('\0');
    if (cut == std::string::npos) return 0;
    std::string patternText = rest.substr(0, cut);
    std::string subject = rest.substr(cut + 1);
    StringDsc subjectView(subject.data(), static_cast<int>(subject.size()));

    Ptr<Pattern> pattern;
    if (!allowing<PatternSyntaxException>(FUZZ_HERE, [&] { pattern = Pattern::compile(patternText.c_str(), flags); }))
        return 0;
    FUZZ_CHECK_EQ(patternText, str(pattern->pattern()));

    // \C matches a single byte and may rightly split a character, so such patterns are left out of
    // the UTF-8 checks. The search is plain text and also drops a pattern with an escaped
    // backslash before a C, which costs only coverage.
    bool utf8Pieces = (flags & Pattern::Utf8) && validUtf8(subject) && patternText.find("\\C") == std::string::npos;
    try {
        Ptr<Matcher> m = pattern->matcher(subjectView);
        FUZZ_CHECK_EQ(subject, str(m->replaceAll("$0")));
        // The count turns a find() that stops advancing into a failure instead of an endless loop.
        // A subject of 3 bytes has 4 positions, the last with room for an empty match only, so 2 *
        // 3 + 1 = 7 is the limit.
        int found = 0;
        // replaceAll has used this matcher already; the walk must begin at the start of the
        // subject.
        m->reset();
        while (m->find()) {
            String whole = m->group(0);
            FUZZ_CHECK_STRING(whole);
            if (utf8Pieces) FUZZ_CHECK(validUtf8(str(whole)));
            // At most an empty and a non-empty match at each position.
            FUZZ_CHECK(++found <= 2 * static_cast<int>(subject.size()) + 1);
        }
        if (utf8Pieces) {
            // A mark at every empty match lands between characters.
            Ptr<Matcher> gaps = Pattern::compile("", Pattern::Utf8)->matcher(subjectView);
            std::string pieces = str(gaps->replaceAll("-"));
            // Counts the bytes that are not continuation bytes (10xxxxxx), one for each character
            // of the valid subject.
            size_t characters = 0;
            for (char c : subject)
                characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            // One mark before each character and one at the end. A one-byte and a two-byte
            // character make 3 bytes, so the result has 3 + 2 + 1 = 6.
            FUZZ_CHECK(pieces.size() == subject.size() + characters + 1);
            FUZZ_CHECK(validUtf8(pieces));
        }
        int prefix = pattern->longestMatchingPrefix(CString(subject.c_str(), static_cast<int>(subject.size())));
        FUZZ_CHECK(prefix >= 0 && prefix <= static_cast<int>(subject.size()));
    } catch (RuntimeException const& e) {
        // Giving up on a costly match is a legal outcome for a fuzzed pattern; the message prefix
        // alone tells it from other runtime errors.
        if (!isMatchLimit(e)) fuzzFail("unexpected exception", FUZZ_HERE, e.what());
    }

    if (subject.find('\0') == std::string::npos && !(flags & Pattern::Utf8)) {
        String quoted("^(?:");
        // \z matches only at the very end, where $ could also stop before a final newline, so the
        // match has to take in the whole subject. This part is outside the try block: here a match
        // limit is not excused.
        quoted.append(Pattern::literal(subjectView)).append(")\\z");
        Ptr<Pattern> literal = Pattern::compile(quoted, flags);
        Ptr<Matcher> m = literal->matcher(subjectView);
        FUZZ_CHECK(m->find());
        FUZZ_CHECK_EQ(subject, str(m->group(0)));
    }
    return 0;
}
