// QuotedPrintable: encoder and decoders of "=XX" escapes.
#include "util/QuotedPrintable.h"

#include "lang/CharClass.h"
#include "lang/Exception.h"
#include "util/CharSet.h"

namespace {

// The byte of the escape whose "=" is at `at`. A malformed escape gives -1
// when `lenient`, else its ParseException.
int decodeEscape(StringDsc const& text, int at, bool lenient) {
    // The escape takes three bytes counted from the "=", so "=4" at the end of the text, with two
    // left, is too short.
    if (text.length - at < 3) {
        if (lenient) return -1;
        throw ParseException("Input too short for hex byte");
    }
    int value = 0;
    for (int k = 1; k <= 2; ++k) {
        char c = text.pointer[at + k];
        int digit = CharClass::hexValue(c);
        if (digit < 0) {
            if (lenient) return -1;
            String message("Illegal character '");
            message.append(c);
            message.append("' in hex byte");
            throw ParseException(message);
        }
        // "=4A" gives 4, then 4 * 16 + 10 = 74. Two digits stay within 0 to 255, so -1 can't be
        // mistaken for a byte.
        value = value * 16 + digit;
    }
    return value;
}

// Both decoders: `underscore` makes "_" a space, `lenient` lets a malformed
// escape through unchanged.
String decodeEscapes(StringDsc const& text, bool underscore, bool lenient) {
    String out;
    if (text.length == 0) return out;
    // Decoding never lengthens the text: an escape shrinks from three bytes to one, and everything
    // else keeps its length.
    out.NeedMore(static_cast<unsigned>(text.length));
    int i = 0;
    while (i < text.length) {
        int run = i;
        while (run < text.length && text.pointer[run] != '=' && !(underscore && text.pointer[run] == '_')) {
            ++run;
        }
        if (run > i) out.append(StringDsc(text.pointer + i, run - i));
        i = run;
        if (i == text.length) break;
        // The run stops at "_" only when `underscore` is set, so the flag needs no second test
        // here.
        if (text.pointer[i] == '_') {
            out.append(' ');
            ++i;
            continue;
        }
        int value = decodeEscape(text, i, lenient);
        if (value >= 0) {
            out.append(static_cast<char>(value));
            i += 3;
        } else {
            // Reached only when lenient. Just the "=" is copied and scanning resumes right after
            // it, so an escape that follows still decodes: "==41" gives "=A".
            out.append('=');
            ++i;
        }
    }
    return out;
}

} // namespace

String QuotedPrintable::encode(StringDsc const& text, CharSet const& asIs) {
    String out;
    if (text.length == 0) return out;
    // One allocation of the exact size: three bytes for each escaped one.
    unsigned escaped = 0;
    for (int i = 0; i < text.length; ++i) {
        if (!asIs.contains(text.pointer[i])) ++escaped;
    }
    // With "=" outside `asIs`, "a=b" needs 3 + 2 * 1 = 5 bytes.
    out.NeedMore(static_cast<unsigned>(text.length) + 2 * escaped);
    int i = 0;
    while (i < text.length) {
        int run = i;
        while (run < text.length && asIs.contains(text.pointer[run]))
            ++run;
        if (run > i) out.append(StringDsc(text.pointer + i, run - i));
        // The run reached the end of the text, so there is no byte left to escape.
        if (run == text.length) break;
        out.append('=');
        out.appendHexByte(static_cast<unsigned char>(text.pointer[run]));
        i = run + 1;
    }
    return out;
}

String QuotedPrintable::encode(StringDsc const& text) {
    // "=" is left out so that literal ones survive decoding. "_" and space stay as they are, so
    // this output is to be read back with decode: qDecode would turn "_" into a space.
    static CharSet const asIs("abcdefghijklmnopqrstuvwxyz"
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "0123456789 !#$%()*+,-./:;?@_{|}~");
    return encode(text, asIs);
}

String QuotedPrintable::qDecode(StringDsc const& text) { return decodeEscapes(text, true, false); }

String QuotedPrintable::decode(StringDsc const& text, int flags) {
    // Strict unless DecodeLenient is set; "_" stays "_".
    return decodeEscapes(text, false, (flags & DecodeLenient) != 0);
}
