// Exceptions of failed system calls in the file layer.
#include "io/SystemError.h"

#include <cerrno>

#include "io/FileInfo.h"
#include "lib/IOException.h"

// Joins message pieces, compares a path with an open descriptor through retried stat calls, and
// picks the exception class for an error number.
String ioText(std::initializer_list<StringDsc> parts) {
    String text;
    for (StringDsc const& part : parts)
        text.append(part);
    return text;
}

bool pathNamesDescriptor(char const* path, int fd) {
    FileInfo named, open;
    if (retryInterrupted([&] { return ::lstat(path, &named); }) == -1) return false;
    // If either stat call fails, the answer is false, so an unproven match counts as a different
    // file.
    if (retryInterrupted([&] { return ::fstat(fd, &open); }) == -1) return false;
    return named.isSameFileAs(open);
}

void throwIOError(String const& message, int err, char const* notFoundSuffix) {
    // Testing the parameter and not errno matters, since building the message may have changed
    // errno.
    if (err == ENOENT) {
        if (*notFoundSuffix == '\0') throw FileNotFoundException(message);
        String text(message);
        text.append(notFoundSuffix);
        throw FileNotFoundException(text);
    }
    throw IOException(message, err);
}
