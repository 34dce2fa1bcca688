// ErrorLines: the escaped, allocation-free writer of standard error's lines and of other descriptors'.
#include "tool/ErrorLines.h"

#include <cstring>
#include <unistd.h>

#include "lang/CharClass.h"
#include "lib/RawWrite.h"

void writeErrorLine(char const* message) { writeEscapedLine(STDERR_FILENO, message, std::strlen(message)); }

void writeEscapedLine(int fd, char const* text, std::size_t length) {
    char line[512];
    std::size_t used = 0;
    for (std::size_t i = 0;; ++i) {
        if (used + 4 > sizeof line || i == length) {
            // A failure leaves nothing else to tell it to.
            (void)writeAllBytes(fd, line, used);
            used = 0;
            if (i == length) break;
        }
        unsigned char const c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            line[used++] = '\\';
            line[used++] = 'x';
            line[used++] = CharClass::HexDigitsUpper[c >> 4];
            line[used++] = CharClass::HexDigitsUpper[c & 15];
        } else {
            line[used++] = static_cast<char>(c);
        }
    }
    (void)writeAllBytes(fd, "\n", 1);
}
