// Format: the directive walker; number conversions go through snprintf.
#include "lang/Format.h"

#include <cstdio>
#include <cstring>

#include "lang/AssertionError.h"
#include "lang/CharClass.h"
#include "lang/Exception.h"
#include "lang/String.h"
// Upward: %q is the quoted-printable coding that util keeps.
#include "util/QuotedPrintable.h"

namespace {

struct Directive {
    char const* begin = nullptr; // the percent sign
    char const* end = nullptr;   // just after the conversion character
    char conversion = '\0';
    bool leftAlign = false;
    bool plus = false;
    bool zeroPad = false; // the width began with 0
    int width = 0;
    int precision = -1;
    int longs = 0; // number of "l" modifiers
};

int scanDigits(char const*& f) {
    int value = 0;
    while (CharClass::isDigit(*f)) {
        if (value < 100000000) value = value * 10 + (*f - '0');
        ++f;
    }
    return value;
}

// Runs snprintf for one directive straight into `out`'s buffer after
// reserving `room`; a longer result is measured and printed again.
template <class T> void appendConverted(String& s, char const* sprintfFormat, unsigned room, T value) {
    s.NeedMore(room);
    std::size_t available = s.allocSize - static_cast<std::size_t>(s.length);
    int n = snprintf(s.wpointer() + s.length, available, sprintfFormat, value);
    if (n < 0) throw IllegalArgumentException("Format conversion failed");
    if (static_cast<std::size_t>(n) >= available) {
        s.NeedMore(static_cast<unsigned>(n));
        available = s.allocSize - static_cast<std::size_t>(s.length);
        n = snprintf(s.wpointer() + s.length, available, sprintfFormat, value);
    }
    s.length += n;
    TVLO_ASSERT(s.length < static_cast<int>(s.allocSize));
}

void appendAligned(String& out, StringDsc const& text, Directive const& d) {
    out.appendPadded(text, d.leftAlign ? -d.width : d.width, ' ');
}

// Lays out %d, %u, %x or %X without a precision exactly as snprintf does,
// without its set-up cost: the sign ("-", or "+" under that flag for %d),
// then the digits, padded to the width with spaces on the left, with zeros
// after the sign when the width began with 0, or with spaces on the right
// under "-". Reserves the same room as a conversion through snprintf: the
// larger of the width and 22 bytes.
void appendInteger(String& out, Directive const& d, char conversion, unsigned long long magnitude, bool negative) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    if (conversion == 'd' || conversion == 'u') {
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
    } else {
        char const* hex = conversion == 'X' ? CharClass::HexDigitsUpper : CharClass::HexDigitsLower;
        do {
            *--p = hex[magnitude & 0xF];
            magnitude >>= 4;
        } while (magnitude);
    }
    char sign = conversion != 'd' ? 0 : negative ? '-' : d.plus ? '+' : 0;
    int length = static_cast<int>(end - p) + (sign ? 1 : 0);
    int padding = d.width > length ? d.width - length : 0;
    out.NeedMore(static_cast<unsigned>(d.width > 22 ? d.width : 22));
    if (padding && !d.leftAlign && !d.zeroPad) out.Pad(padding, ' ', out.length);
    if (sign) out.append(sign);
    if (padding && !d.leftAlign && d.zeroPad) out.Pad(padding, '0', out.length);
    out.append(StringDsc(p, static_cast<int>(end - p)));
    if (padding && d.leftAlign) out.Pad(padding, ' ', out.length);
}

template <class Signed> void appendSigned(String& out, Directive const& d, Signed value) {
    bool negative = value < 0;
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    appendInteger(out, d, 'd', magnitude, negative);
}

// Reads the directive whose percent sign `f` points to, up to and including
// the conversion character, and leaves `f` after it: "%-08.3llx" -> left
// alignment, width 8, precision 3, two "l", conversion 'x'.
Directive readDirective(char const*& f) {
    Directive d;
    d.begin = f++;
    char c = *f;
    TVLO_ASSERT(c != '#');
    if (c == '-') {
        d.leftAlign = true;
        ++f;
    } else if (c == '+') {
        d.plus = true;
        ++f;
    }
    d.zeroPad = *f == '0' && !d.leftAlign;
    d.width = scanDigits(f);
    if (*f == '.') {
        ++f;
        d.precision = scanDigits(f);
    }
    while (*f == 'l' && d.longs < 2) {
        ++d.longs;
        ++f;
    }
    d.conversion = *f;
    if (d.conversion == '\0') throw IllegalArgumentException("Format % not supported");
    d.end = ++f;
    return d;
}

// Copies the directive text from `p` up to `f` into `sprintfFormat` with a NUL.
void copyDirective(char (&sprintfFormat)[64], char const* p, char const* f) {
    // The checked expression is part of the assertion text, cast included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    TVLO_ASSERT((int)sizeof(sprintfFormat) >= (f - p) + 1);
#pragma GCC diagnostic pop
    memcpy(sprintfFormat, p, static_cast<size_t>(f - p));
    sprintfFormat[f - p] = '\0';
}

unsigned integerRoom(Directive const& d) { return static_cast<unsigned>(d.width > 22 ? d.width : 22); }

// %d: laid out here without a precision, through snprintf with one.
void appendSignedArgument(String& out, Directive const& d, va_list* arguments) {
    char sprintfFormat[64];
    copyDirective(sprintfFormat, d.begin, d.end);
    if (d.precision >= 0) {
        if (d.longs == 2)
            appendConverted(out, sprintfFormat, integerRoom(d), va_arg(*arguments, long long));
        else if (d.longs == 1)
            appendConverted(out, sprintfFormat, integerRoom(d), va_arg(*arguments, long));
        else
            appendConverted(out, sprintfFormat, integerRoom(d), va_arg(*arguments, int));
    } else {
        if (d.longs == 2)
            appendSigned(out, d, va_arg(*arguments, long long));
        else if (d.longs == 1)
            appendSigned(out, d, va_arg(*arguments, long));
        else
            appendSigned(out, d, va_arg(*arguments, int));
    }
}

// %u, %x and %X: laid out here without a precision; %o and any precision
// through snprintf.
void appendUnsignedArgument(String& out, Directive const& d, va_list* arguments) {
    char sprintfFormat[64];
    copyDirective(sprintfFormat, d.begin, d.end);
    unsigned long long value = d.longs == 2   ? va_arg(*arguments, unsigned long long)
                               : d.longs == 1 ? va_arg(*arguments, unsigned long)
                                              : va_arg(*arguments, unsigned int);
    if (d.precision < 0 && d.conversion != 'o')
        appendInteger(out, d, d.conversion, value, false);
    else if (d.longs == 2)
        appendConverted(out, sprintfFormat, integerRoom(d), value);
    else if (d.longs == 1)
        appendConverted(out, sprintfFormat, integerRoom(d), static_cast<unsigned long>(value));
    else
        appendConverted(out, sprintfFormat, integerRoom(d), static_cast<unsigned int>(value));
}

// %e, %f, %g, %E and %G, through snprintf.
void appendFloatingArgument(String& out, Directive const& d, va_list* arguments) {
    char sprintfFormat[64];
    copyDirective(sprintfFormat, d.begin, d.end);
    // The argument is a double whatever the modifier: "ll" would make
    // snprintf read a long double.
    if (d.longs > 0) {
        char* conversionAt = sprintfFormat + (d.end - d.begin) - 1;
        memmove(conversionAt - d.longs, conversionAt, 2);
    }
    int precision = d.precision > 0 ? d.precision : 0;
    unsigned room = static_cast<unsigned>(d.width > precision + 65 ? d.width : precision + 65);
    appendConverted(out, sprintfFormat, room, va_arg(*arguments, double));
}

// %c, the low byte as it is, and %s, padded to the width.
void appendTextArgument(String& out, Directive const& d, va_list* arguments) {
    if (d.conversion == 'c') {
        out.append(static_cast<char>(va_arg(*arguments, int)));
        return;
    }
    char const* text = va_arg(*arguments, char const*);
    appendAligned(out, StringDsc(text ? text : "(null)"), d);
}

// The directives of this library: %z (a StringDsc*, padded like %s), %q (a
// StringDsc*, quoted-printable) and %P (a pointer in upper-case hex).
void appendOwnArgument(String& out, Directive const& d, va_list* arguments) {
    if (d.conversion == 'z')
        appendAligned(out, *va_arg(*arguments, StringDsc const*), d);
    else if (d.conversion == 'q')
        out.append(QuotedPrintable::encode(*va_arg(*arguments, StringDsc const*)));
    else
        appendConverted(out, "%llX", 22,
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(*arguments, void*))));
}

[[noreturn]] void unsupported(char conversion) {
    if (conversion == 'Z') throw IllegalArgumentException("Format %Z no longer supported");
    String message("Format %");
    message.append(conversion);
    message.append(" not supported");
    throw IllegalArgumentException(message);
}

void appendArgument(String& out, Directive const& d, va_list* arguments) {
    switch (d.conversion) {
    case '%':
        out.append('%');
        break;
    case 'd':
        appendSignedArgument(out, d, arguments);
        break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        appendUnsignedArgument(out, d, arguments);
        break;
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'G':
        appendFloatingArgument(out, d, arguments);
        break;
    case 'c':
    case 's':
        appendTextArgument(out, d, arguments);
        break;
    case 'z':
    case 'q':
    case 'P':
        appendOwnArgument(out, d, arguments);
        break;
    default:
        unsupported(d.conversion);
    }
}

} // namespace

void Format(String& out, char const* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    try {
        FormatArgumentList(out, format, &arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

void FormatArgumentList(String& out, char const* format, va_list* arguments) {
    char const* f = format;
    while (*f) {
        char const* percent = strchr(f, '%');
        if (!percent) {
            out.append(StringDsc(f));
            break;
        }
        if (percent > f) out.append(StringDsc(f, static_cast<int>(percent - f)));
        f = percent;
        Directive d = readDirective(f);
        appendArgument(out, d, arguments);
    }
    out.SetLength(out.length);
}
