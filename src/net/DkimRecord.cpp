// DkimRecord: reading the tag list of a DKIM key record.
#include "net/DkimRecord.h"

#include "lang/CharClass.h"

namespace {

// The white space of folding white space: a space or a tab.
bool isWsp(char c) { return c == ' ' || c == '\t'; }
bool isAlnumPunc(char c) { return CharClass::isAlpha(c) || CharClass::isDigit(c) || c == '_'; }

// The printable characters but ';'.
bool isValueChar(char c) {
    auto const u = static_cast<unsigned char>(c);
    return u >= 0x21 && u <= 0x7E && c != ';';
}

char const EscapedSeparator[] =
    "a backslash before \";\" (\"\\;\" is a zone-file escape: in a web form, write \";\" alone)";

// Skips folding white space from `at`: spaces, tabs, and CR LF pairs each
// followed by a space or tab. Stops at anything else, a CR or LF that does
// not fold included: "  \r\n\tx" from 0 -> 5; "\r\nx" from 0 -> 0.
int skipFws(StringDsc const& text, int at) {
    for (;;) {
        if (at < text.length && isWsp(text.pointer[at])) {
            ++at;
        } else if (at + 2 < text.length && text.pointer[at] == '\r' && text.pointer[at + 1] == '\n' &&
                   isWsp(text.pointer[at + 2])) {
            at += 3;
        } else {
            return at;
        }
    }
}

// `text` without the spaces and tabs at its ends, for a message; line ends
// stay, to be shown.
StringDsc trimWsp(StringDsc const& text) {
    int from = 0;
    int to = text.length;
    while (from < to && isWsp(text.pointer[from]))
        ++from;
    while (to > from && isWsp(text.pointer[to - 1]))
        --to;
    return text.substring(from, to);
}

// Whether `text` is all folding white space; true for an empty text.
bool isAllFws(StringDsc const& text) { return skipFws(text, 0) == text.length; }

// A letter, then letters, digits and '-', not ending in '-': "sha256",
// "ed25519", "x-new" -> true; "sha-", "-x", "sha_1", "" -> false.
bool isHyphenatedWord(StringDsc const& word) {
    if (word.length == 0 || !CharClass::isAlpha(word.pointer[0]) || word.pointer[word.length - 1] == '-') return false;
    for (int i = 1; i < word.length; ++i) {
        char c = word.pointer[i];
        if (!CharClass::isAlpha(c) && !CharClass::isDigit(c) && c != '-') return false;
    }
    return true;
}

// The tags whose values are words or base64, which no backslash ends.
bool isKeyTag(StringDsc const& name) { return name.length == 1 && StringDsc("vkhstp").indexOf(name) >= 0; }

// `before` opens the quotation mark and the default `after` closes it. The quoted text goes
// through printable, so control bytes of the record do not reach the message.
[[noreturn]] void fail(char const* before, StringDsc const& quoted, char const* after = "\"") {
    String message(before);
    message.append(DkimRecord::printable(quoted));
    message.append(after);
    throw ParseException(message);
}

// One "name=value" piece between separators, read loosely: both halves
// trimmed of white space; `name` is the whole piece when there is no '='.
struct LooseTag {
    StringDsc name;
    StringDsc value;
    // Tells "k" from "k=": both have an empty value, but only the second is a valid tag.
    bool hasEquals;
};

LooseTag splitLoosely(StringDsc const& tagText) {
    int eq = tagText.indexOf("=");
    if (eq < 0) return LooseTag{tagText.trim(), StringDsc(), false};
    return LooseTag{tagText.substring(0, eq).trim(), tagText.substring(eq + 1, tagText.length).trim(), true};
}

// Calls `f` with each piece of `text` between ';', and whether it is the
// last one, which is also passed when empty.
template <class F> void forEachTag(StringDsc const& text, F&& f) {
    int start = 0;
    for (;;) {
        int end = text.indexOf(";", start);
        if (end < 0) {
            // The flag marks the last piece. "k=rsa;" yields "k=rsa" with false, then "" with
            // true, which lets the constructor accept a final ';'.
            f(text.substring(start, text.length), true);
            return;
        }
        f(text.substring(start, end), false);
        start = end + 1;
    }
}

// Whether the piece `tagText`, which a ';' ends, is a key tag whose value
// ends in a backslash right before that ';'.
bool endsInEscape(StringDsc const& tagText) {
    if (!tagText.endsWith("\\")) return false;
    LooseTag tag = splitLoosely(tagText);
    return tag.hasEquals && isKeyTag(tag.name);
}

// One tag read strictly: [FWS] name [FWS] "=" [FWS] value [FWS], the value
// runs of value characters with folding white space between them.
struct Tag {
    StringDsc name;
    StringDsc value;
};

// The value of `name` from `at` in `tagText` to its end, trailing folding
// white space left out. Throws for a character that may not be there.
StringDsc readValue(StringDsc const& tagText, int at, StringDsc const& name) {
    int const start = at;
    int end = at;
    while (at < tagText.length) {
        char c = tagText.pointer[at];
        if (CharClass::isWhite(c)) {
            at = skipFws(tagText, at);
            if (at < tagText.length && (tagText.pointer[at] == '\r' || tagText.pointer[at] == '\n'))
                fail("line break in the value of tag \"", name,
                     "\" that is not folding white space (CR LF, then a space or tab)");
            continue;
        }
        if (!isValueChar(c)) fail("invalid character in the value of tag \"", name);
        end = ++at;
    }
    return tagText.substring(start, end);
}

Tag readTag(StringDsc const& tagText) {
    int at = skipFws(tagText, 0);
    int const nameStart = at;
    if (at < tagText.length && CharClass::isAlpha(tagText.pointer[at]))
        while (++at < tagText.length && isAlnumPunc(tagText.pointer[at])) {
        }
    StringDsc const name = tagText.substring(nameStart, at);
    at = skipFws(tagText, at);
    if (name.length == 0 || at == tagText.length || tagText.pointer[at] != '=')
        fail("syntax error in tag \"", trimWsp(tagText));
    return Tag{name, readValue(tagText, skipFws(tagText, at + 1), name)};
}

// Throws `before` + the tag's name and "=\"": "h" -> ...tag "h=".
[[noreturn]] void failForTag(char const* before, StringDsc const& name) { fail(before, name, "=\""); }

// The ':'-separated list of h=, s= or t= in `tag`, folding white space
// around each ':' removed: "sha1 : sha256" -> "sha1:sha256". Each element
// is a hyphenated word, or "*" in s=.
String readList(Tag const& tag) {
    if (tag.value.length == 0) failForTag("empty value of tag \"", tag.name);
    String list;
    int start = 0;
    while (start <= tag.value.length) {
        int end = tag.value.indexOf(":", start);
        if (end < 0) end = tag.value.length;
        StringDsc raw = tag.value.substring(start, end);
        int from = skipFws(raw, 0);
        int to = raw.length;
        while (to > from && CharClass::isWhite(raw.pointer[to - 1]))
            --to;
        StringDsc element = raw.substring(from, to);
        if (element.length == 0) failForTag("empty element in the list of tag \"", tag.name);
        for (int i = 0; i < element.length; ++i)
            if (CharClass::isWhite(element.pointer[i]))
                failForTag("white space inside an element of the list of tag \"", tag.name);
        if (!isHyphenatedWord(element) && !(tag.name.equals("s") && element.equals("*"))) {
            String message("invalid element \"");
            message.append(DkimRecord::printable(element));
            message.append("\" in the list of tag \"");
            failForTag(message.pointer, tag.name);
        }
        if (list.length > 0) list.append(':');
        list.append(element);
        start = end + 1;
    }
    return list;
}

String withoutWhiteSpace(StringDsc const& text) {
    String result;
    for (int i = 0; i < text.length; ++i)
        if (!CharClass::isWhite(text.pointer[i])) result.append(text.pointer[i]);
    return result;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (CharClass::isDigit(c)) return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes base64 without white space into `out`: groups of four characters,
// the last one padded with at most two '='. False for anything else.
bool decodeBase64(StringDsc const& text, String& out) {
    // Empty text passes and decodes to nothing, which is how "p=" becomes a revoked key.
    if (text.length % 4 != 0) return false;
    int padding = 0;
    while (padding < 2 && padding < text.length && text.pointer[text.length - 1 - padding] == '=')
        ++padding;
    // Holds the bits not yet written, `count` of them. For "QUI=", 'Q' and 'U' make 12 bits: the
    // top 8 are 65, 'A', and 4 remain; 'I' makes 10, giving 66, 'B', and the last 2 are dropped.
    // Older bits shifted out at the top were already written.
    unsigned bits = 0;
    int count = 0;
    for (int i = 0; i < text.length - padding; ++i) {
        int v = base64Value(text.pointer[i]);
        if (v < 0) return false;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.append(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return true;
}

// Whether the ':'-separated `list` holds `item`.
bool listHas(StringDsc const& list, StringDsc const& item) {
    int start = 0;
    // `<=` also visits the empty item after a final ':' and ends the loop, as `start` becomes
    // length + 1 after the last item. Whole items are compared, so "sha25" is not found in
    // "sha1:sha256".
    while (start <= list.length) {
        int end = list.indexOf(":", start);
        if (end < 0) end = list.length;
        if (list.substring(start, end).equals(item)) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

DkimRecord::DkimRecord(StringDsc const& text) : _keyType("rsa") {
    // ";" and the names seen so far, each followed by ';', which no name
    // contains, so that only whole names compare equal: ";v;k;p;".
    String seen(";");
    bool hasKey = false;
    int index = 0;
    forEachTag(text, [&](StringDsc const& tagText, bool last) {
        int const position = index++;
        if (last && isAllFws(tagText)) return; // after a final ';', or an empty record
        Tag const tag = readTag(tagText);
        if (!last && endsInEscape(tagText)) throw ParseException(EscapedSeparator);
        String needle(";");
        needle.append(tag.name);
        needle.append(';');
        if (seen.indexOf(needle) >= 0) fail("tag \"", tag.name, "\" given twice");
        seen.append(needle.substring(1, needle.length));
        readKnownTag(tag.name, tag.value, position);
        if (tag.name.equals("p")) hasKey = true;
    });
    if (!hasKey) throw ParseException("no \"p=\" tag");
}

void DkimRecord::readKnownTag(StringDsc const& name, StringDsc const& value, int position) {
    Tag const tag{name, value};
    if (name.equals("v")) {
        if (position != 0) throw ParseException("\"v=\" is not the first tag");
        if (!value.equals("DKIM1")) fail("unsupported version \"", value);
        _version = value;
    } else if (name.equals("k")) {
        if (value.length == 0) failForTag("empty value of tag \"", name);
        if (!isHyphenatedWord(value)) fail("invalid value \"", value, "\" of tag \"k=\"");
        _keyType = value;
    } else if (name.equals("p")) {
        if (!decodeBase64(withoutWhiteSpace(value), _publicKey)) throw ParseException("invalid base64 in \"p=\"");
    } else if (name.equals("h")) {
        _hashes = readList(tag);
    } else if (name.equals("s")) {
        _services = readList(tag);
    } else if (name.equals("t")) {
        _flags = readList(tag);
    }
}

bool DkimRecord::isKeyRecord(StringDsc const& text) {
    bool first = true;
    bool found = false;
    forEachTag(text, [&](StringDsc const& tagText, bool) {
        LooseTag tag = splitLoosely(tagText);
        if (tag.hasEquals && ((first && tag.name.equals("v") && tag.value.startsWith("DKIM")) || tag.name.equals("p")))
            found = true;
        first = false;
    });
    return found;
}

bool DkimRecord::hasEscapedSeparator(StringDsc const& text) {
    bool found = false;
    forEachTag(text, [&](StringDsc const& tagText, bool last) {
        if (!last && endsInEscape(tagText)) found = true;
    });
    return found;
}

String DkimRecord::printable(StringDsc const& text) {
    String result;
    for (int i = 0; i < text.length; ++i) {
        auto const c = static_cast<unsigned char>(text.pointer[i]);
        if (c >= 0x20 && c < 0x7F) {
            result.append(static_cast<char>(c));
        } else {
            result.append("\\x");
            result.appendHexByte(c);
        }
    }
    return result;
}

// Empty means no restriction, so "h=" with no value acts like an absent tag.
bool DkimRecord::allowsHash(StringDsc const& hash) const { return _hashes.length == 0 || listHas(_hashes, hash); }

bool DkimRecord::allowsEmail() const {
    return _services.length == 0 || listHas(_services, "email") || listHas(_services, "*");
}

// The flag must be a whole item: "y:s" holds both y and s, "ys" holds neither.
bool DkimRecord::hasFlag(char flag) const { return listHas(_flags, StringDsc(&flag, 1)); }
