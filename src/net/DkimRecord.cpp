// DkimRecord: reading the tag list of a DKIM key record.
#include "net/DkimRecord.h"

namespace {

// Includes CR and LF, so a value folded over several lines passes isValueChar and is joined again
// by withoutWhiteSpace.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A tag's value may hold the printable characters but ';', with white space
// between them.
bool isValueChar(char c) {
    // Unsigned, so that bytes of 0x80 and up compare above 0x7E and are refused whether or not
    // char is signed.
    auto const u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x7E && c != ';') || isWhite(c);
}

// One "name=value" piece between separators, both halves trimmed; `name` is
// the whole piece when there is no '='.
struct Tag {
    StringDsc name;
    StringDsc value;
    // Tells "k" from "k=": both have an empty value, but only the second is a valid tag.
    bool hasEquals;
};

Tag splitTag(StringDsc const& tagText) {
    // Splits at the first '=' only, so base64 padding stays in the value: "p=QUI=" gives "p" and
    // "QUI=".
    int eq = tagText.indexOf("=");
    if (eq < 0) return Tag{tagText.trim(), StringDsc(), false};
    return Tag{tagText.substring(0, eq).trim(), tagText.substring(eq + 1, tagText.length).trim(), true};
}

// Calls `f` with each piece of `text` between ';', the last one included
// even when empty.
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

// `before` opens the quotation mark and the default `after` closes it. The quoted text goes
// through printable, so control bytes of the record do not reach the message.
[[noreturn]] void fail(char const* before, StringDsc const& quoted, char const* after = "\"") {
    String message(before);
    message.append(DkimRecord::printable(quoted));
    message.append(after);
    throw ParseException(message);
}

String withoutWhiteSpace(StringDsc const& text) {
    String result;
    for (int i = 0; i < text.length; ++i)
        if (!isWhite(text.pointer[i])) result.append(text.pointer[i]);
    return result;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (isDigit(c)) return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // '=' lands here as well, so padding anywhere but in the last two places makes decodeBase64
    // fail.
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
    // contains: ";v;k;p;".
    String seen(";");
    // Kept apart from the key's length, because an empty "p=" is valid and a missing one is an
    // error.
    bool hasKey = false;
    int index = 0;
    forEachTag(text, [&](StringDsc const& tagText, bool last) {
        Tag tag = splitTag(tagText);
        int const position = index++;
        // Only the last piece may be empty: "k=rsa;;p=" fails at its middle piece. Wholly empty
        // text passes here and ends in the error for the missing "p=".
        if (!tag.hasEquals && tag.name.length == 0 && last) return; // after a final ';'
        // The length test must precede the read of the first character, as "=x" has an empty name.
        if (!tag.hasEquals || tag.name.length == 0 || !isAlpha(tag.name.pointer[0]))
            fail("syntax error in tag \"", tagText.trim());
        for (int i = 0; i < tag.name.length; ++i) {
            char c = tag.name.pointer[i];
            if (!isAlpha(c) && !isDigit(c) && c != '_') fail("syntax error in tag \"", tagText.trim());
        }
        for (int i = 0; i < tag.value.length; ++i)
            if (!isValueChar(tag.value.pointer[i])) fail("invalid character in the value of tag \"", tag.name);
        // The separators on both sides make the search match whole names: ";k;" is not found in
        // ";v;sk;".
        String needle(";");
        needle.append(tag.name);
        needle.append(';');
        if (seen.indexOf(needle) >= 0) fail("tag \"", tag.name, "\" given twice");
        // Leaves out the needle's leading ';' since `seen` already ends with one: ";v;" plus "k;"
        // gives ";v;k;".
        seen.append(needle.substring(1, needle.length));

        if (tag.name.equals("v")) {
            if (position != 0) throw ParseException("\"v=\" is not the first tag");
            if (!tag.value.equals("DKIM1")) fail("unsupported version \"", tag.value);
            _version = tag.value;
        } else if (tag.name.equals("k")) {
            // Stored without a check of the type; an empty "k=" replaces the default "rsa" with
            // empty text.
            _keyType = tag.value;
        } else if (tag.name.equals("p")) {
            hasKey = true;
            if (!decodeBase64(withoutWhiteSpace(tag.value), _publicKey))
                throw ParseException("invalid base64 in \"p=\"");
        } else if (tag.name.equals("h")) {
            // With inner white space gone, "sha1 : sha256" becomes "sha1:sha256", whose items
            // listHas can compare exactly.
            _hashes = withoutWhiteSpace(tag.value);
        } else if (tag.name.equals("s")) {
            _services = withoutWhiteSpace(tag.value);
        } else if (tag.name.equals("t")) {
            _flags = withoutWhiteSpace(tag.value);
        }
    });
    // Checked after the walk, since "p=" may stand at any position.
    if (!hasKey) throw ParseException("no \"p=\" tag");
}

bool DkimRecord::isKeyRecord(StringDsc const& text) {
    bool first = true;
    bool found = false;
    forEachTag(text, [&](StringDsc const& tagText, bool) {
        Tag tag = splitTag(tagText);
        // `first` refers to the first piece even if it is empty, so in ";v=DKIM1" the version tag
        // does not count.
        if (tag.hasEquals && ((first && tag.name.equals("v") && tag.value.startsWith("DKIM")) || tag.name.equals("p")))
            found = true;
        first = false;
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

// The constructor does not look for this escape: "k=rsa\; p=" parses without error and gives the
// key type "rsa\".
bool DkimRecord::hasEscapedSeparator(StringDsc const& text) { return text.indexOf("\\;") >= 0; }

// Empty means no restriction, so "h=" with no value acts like an absent tag.
bool DkimRecord::allowsHash(StringDsc const& hash) const { return _hashes.length == 0 || listHas(_hashes, hash); }

bool DkimRecord::allowsEmail() const {
    return _services.length == 0 || listHas(_services, "email") || listHas(_services, "*");
}

// The flag must be a whole item: "y:s" holds both y and s, "ys" holds neither.
bool DkimRecord::hasFlag(char flag) const { return listHas(_flags, StringDsc(&flag, 1)); }
