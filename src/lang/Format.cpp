// Format: the directive walker; number conversions go through snprintf.
#include "lang/Format.h"

#include <cstdio>
#include <cstring>

#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/String.h"
// Against the folder order: %q is the quoted-printable coding that util keeps.
#include "util/QuotedPrintable.h"

namespace {

struct Directive {
    bool leftAlign = false;
    bool plus = false;
    bool zeroPad = false; // the width began with 0
    int width = 0;
    int precision = -1;
    int longs = 0; // number of "l" modifiers
};

int scanDigits(char const*& f) {
    int value = 0;
    while (*f >= '0' && *f <= '9') {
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
        char const* hex = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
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
        char const* p = percent;
        f = percent + 1;

        Directive d;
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

        char conversion = *f;
        if (conversion == '\0') throw IllegalArgumentException("Format % not supported");
        ++f;

        char sprintfFormat[64];
        auto copyDirective = [&]() {
        // The checked expression is part of the assertion text, cast included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
            TVLO_ASSERT((int)sizeof(sprintfFormat) >= (f - p) + 1);
#pragma GCC diagnostic pop
            memcpy(sprintfFormat, p, static_cast<size_t>(f - p));
            sprintfFormat[f - p] = '\0';
        };
        unsigned intRoom = static_cast<unsigned>(d.width > 22 ? d.width : 22);

        switch (conversion) {
        case '%':
            out.append('%');
            break;
        case 'c':
            out.append(static_cast<char>(va_arg(*arguments, int)));
            break;
        case 'd':
            copyDirective();
            if (d.precision >= 0) {
                if (d.longs == 2)
                    appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, long long));
                else if (d.longs == 1)
                    appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, long));
                else
                    appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, int));
            } else {
                if (d.longs == 2)
                    appendSigned(out, d, va_arg(*arguments, long long));
                else if (d.longs == 1)
                    appendSigned(out, d, va_arg(*arguments, long));
                else
                    appendSigned(out, d, va_arg(*arguments, int));
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            copyDirective();
            unsigned long long value = d.longs == 2   ? va_arg(*arguments, unsigned long long)
                                       : d.longs == 1 ? va_arg(*arguments, unsigned long)
                                                      : va_arg(*arguments, unsigned int);
            if (d.precision < 0 && conversion != 'o')
                appendInteger(out, d, conversion, value, false);
            else if (d.longs == 2)
                appendConverted(out, sprintfFormat, intRoom, value);
            else if (d.longs == 1)
                appendConverted(out, sprintfFormat, intRoom, static_cast<unsigned long>(value));
            else
                appendConverted(out, sprintfFormat, intRoom, static_cast<unsigned int>(value));
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'G': {
            copyDirective();
            // The argument is a double whatever the modifier: "ll" would make
            // snprintf read a long double.
            if (d.longs > 0) {
                char* conversionAt = sprintfFormat + (f - p) - 1;
                memmove(conversionAt - d.longs, conversionAt, 2);
            }
            int precision = d.precision > 0 ? d.precision : 0;
            unsigned room = static_cast<unsigned>(d.width > precision + 65 ? d.width : precision + 65);
            appendConverted(out, sprintfFormat, room, va_arg(*arguments, double));
            break;
        }
        case 'P':
            appendConverted(out, "%llX", 22,
                            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(*arguments, void*))));
            break;
        case 's': {
            char const* text = va_arg(*arguments, char const*);
            appendAligned(out, StringDsc(text ? text : "(null)"), d);
            break;
        }
        case 'z':
            appendAligned(out, *va_arg(*arguments, StringDsc const*), d);
            break;
        case 'q':
            out.append(QuotedPrintable::encode(*va_arg(*arguments, StringDsc const*)));
            break;
        case 'Z':
            throw IllegalArgumentException("Format %Z no longer supported");
        default: {
            String message("Format %");
            message.append(conversion);
            message.append(" not supported");
            throw IllegalArgumentException(message);
        }
        }
    }
    out.SetLength(out.length);
}
