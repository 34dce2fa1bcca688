// ErrorLines: the escaped, allocation-free writer of standard error's lines.
#include "tool/ErrorLines.h"

#include <cstddef>
#include <unistd.h>

#include "lang/CharClass.h"
#include "lib/RawWrite.h"

namespace {

// Writes all of `text` to standard error, allocating nothing; a failure
// leaves nothing else to tell it to.
void writeError(char const* text, size_t length) { (void)writeAllBytes(STDERR_FILENO, text, length); }

} // namespace

void writeErrorLine(char const* message) {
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
            line[used++] = CharClass::HexDigitsUpper[c >> 4];
            line[used++] = CharClass::HexDigitsUpper[c & 15];
        } else {
            line[used++] = static_cast<char>(c);
        }
    }
    writeError("\n", 1);
}
