// Format: the directive walker; number conversions go through snprintf.
#include "lang/Format.h"

#include <cstdio>
#include <cstring>

#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/String.h"
#include "util/QuotedPrintable.h"

namespace {

struct Directive {
    bool leftAlign = false;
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
template <class T>
void appendConverted(String& out, char const* sprintfFormat, unsigned room, T value) {
    out.NeedMore(room);
    std::size_t available = out.allocSize - static_cast<std::size_t>(out.length);
    int n = snprintf(out.wpointer() + out.length, available, sprintfFormat, value);
    if (n < 0) throw IllegalArgumentException("Format conversion failed");
    if (static_cast<std::size_t>(n) >= available) {
        out.NeedMore(static_cast<unsigned>(n));
        available = out.allocSize - static_cast<std::size_t>(out.length);
        n = snprintf(out.wpointer() + out.length, available, sprintfFormat, value);
    }
    out.length += n;
    TVLO_ASSERT(out.length < static_cast<int>(out.allocSize));
}

void appendAligned(String& out, StringDsc const& text, Directive const& d) {
    out.appendPadded(text, d.leftAlign ? -d.width : d.width, ' ');
}

} // namespace

void Format(String& out, char const* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    try {
        Format(out, format, &arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

void Format(String& out, char const* format, va_list* arguments) {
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
            ++f;
        }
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
            TVLO_ASSERT((int)sizeof(sprintfFormat) >= (f - p) + 1);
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
            if (d.longs == 2) appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, long long));
            else if (d.longs == 1) appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, long));
            else appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, int));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            copyDirective();
            if (d.longs == 2) appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, unsigned long long));
            else if (d.longs == 1) appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, unsigned long));
            else appendConverted(out, sprintfFormat, intRoom, va_arg(*arguments, unsigned int));
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'G': {
            copyDirective();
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
