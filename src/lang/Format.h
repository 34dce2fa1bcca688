// Format: printf-like formatting into a String.
#ifndef TVLO_LANG_FORMAT_H
#define TVLO_LANG_FORMAT_H

#include <cstdarg>
#include <type_traits>

#include "lang/String.h"

// Appends the formatted arguments to `out`, which stays NUL-terminated.
// Directives: %% %c %d %u %o %x %X (32-bit; "l" long, "ll" 64-bit), %e %f %g
// %E %G, %s (NUL-terminated text), %z (StringDsc*), %q (StringDsc*,
// quoted-printable), %P (pointer in upper-case hex). One flag ("-" or "+"),
// width and precision as in C. Anything else throws IllegalArgumentException
// "Format %i not supported"; "#" fails an assertion. Text appended before a
// bad directive stays in `out`.
void Format(String& out, char const* format, ...);
// The same over an argument list the caller has started: Format(out, f, &list).
void FormatArgumentList(String& out, char const* format, va_list* arguments);
// Takes exactly a va_list*, so that a literal 0 given to the variadic form
// (Format(out, "%d", 0)) is an argument, never a null list.
template <class Arguments, typename std::enable_if<std::is_same<Arguments, va_list*>::value, int>::type = 0>
inline void Format(String& out, char const* format, Arguments arguments) {
    FormatArgumentList(out, format, arguments);
}

#endif
