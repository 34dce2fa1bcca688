// ErrorLines: the escaped, allocation-free writer of standard error's lines.
#include "tool/ErrorLines.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace {

// Writes all of `text` to standard error, allocating nothing.
void writeError(char const* text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

} // namespace

void writeErrorLine(char const* message) {
    static char const hex[] = "0123456789ABCDEF";
    char line[512];
    size_t used = 0;
    for (char const* p = message;; ++p) {
        if (used + 4 > sizeof line || *p == '\0') {
            writeError(line, used);
            used = 0;
            if (*p == '\0') break;
        }
        unsigned char const c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            line[used++] = '\\';
            line[used++] = 'x';
            line[used++] = hex[c >> 4];
            line[used++] = hex[c & 15];
        } else {
            line[used++] = static_cast<char>(c);
        }
    }
    writeError("\n", 1);
}
