// CharSet: membership tests, the character checks and the global sets.
#include "util/CharSet.h"

#include "lang/Exception.h"

// Constant-initialised: usable from any static initialiser of the process.
constexpr CharSet spaceAndTab(" \t");
constexpr CharSet endOfLine("\r\n");
constexpr CharSet whiteSpace(" \t\r\n");

namespace {

// '#' with " in domain" -> "invalid character ('#', 0x23) in domain".
[[noreturn]] void throwInvalidCharacter(char c, CString const& context) {
    // Where char is signed, a byte such as E9 would be negative; the unsigned value keeps the
    // range test and the hex output right.
    unsigned char b = static_cast<unsigned char>(c);
    String message("invalid character (");
    // Only printable ASCII is shown as a character; other bytes appear in hex alone, which keeps
    // control characters out of the message.
    if (b >= 0x20 && b <= 0x7E) {
        message.append('\'');
        message.append(c);
        message.append("', ");
    }
    message.append("0x");
    message.appendHexByte(b);
    message.append(')');
    // An empty context must be ruled out before its first character is read.
    if (context.length > 0) {
        if (context.pointer[0] != ' ') message.append(' ');
        message.append(context);
    }
    throw ParseException(message);
}

} // namespace

bool CharSet::foundIn(StringDsc const& text) const {
    for (int i = 0; i < text.length; ++i) {
        if (contains(text.pointer[i])) return true;
    }
    return false;
}

// Stops at the first offending byte; an empty text passes.
void CharSet::checkContains(StringDsc const& text, CString const& context) const {
    for (int i = 0; i < text.length; ++i) {
        if (!contains(text.pointer[i])) throwInvalidCharacter(text.pointer[i], context);
    }
}

void CharSet::checkDoesntContain(StringDsc const& text, CString const& context) const {
    for (int i = 0; i < text.length; ++i) {
        if (contains(text.pointer[i])) throwInvalidCharacter(text.pointer[i], context);
    }
}
