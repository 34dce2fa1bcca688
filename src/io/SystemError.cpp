// Exceptions of failed system calls in the file layer.
#include "io/SystemError.h"

#include <cerrno>

#include "lib/IOException.h"

String ioText(std::initializer_list<StringDsc> parts) {
    String text;
    for (StringDsc const& part : parts)
        text.append(part);
    return text;
}

void throwIOError(String const& message, int err, char const* notFoundSuffix) {
    if (err == ENOENT) {
        if (*notFoundSuffix == '\0') throw FileNotFoundException(message);
        String text(message);
        text.append(notFoundSuffix);
        throw FileNotFoundException(text);
    }
    throw IOException(message, err);
}
