// Format: printf-like formatting into a String.
#ifndef TVLO_LANG_FORMAT_H
#define TVLO_LANG_FORMAT_H

#include <cstdarg>

#include "lang/String.h"

// Appends the formatted arguments to `out`, which stays NUL-terminated.
// Directives: %% %c %d %u %o %x %X (32-bit; "l" long, "ll" 64-bit), %e %f %g
// %E %G, %s (NUL-terminated text), %z (StringDsc*), %q (StringDsc*,
// quoted-printable), %P (pointer in upper-case hex). One flag ("-" or "+"),
// width and precision as in C. Anything else throws IllegalArgumentException
// "Format %i not supported"; "#" fails an assertion. Text appended before a
// bad directive stays in `out`.
void Format(String& out, char const* format, ...);
void Format(String& out, char const* format, va_list* arguments);

#endif
