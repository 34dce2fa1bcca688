// The file layer's helpers that turn a failed system call into its exception.
#ifndef TVLO_IO_SYSTEMERROR_H
#define TVLO_IO_SYSTEMERROR_H

#include <cerrno>
#include <initializer_list>

#include "lang/String.h"

// The pieces joined: ioText({"Error opening ", path}) -> "Error opening /x".
String ioText(std::initializer_list<StringDsc> parts);

// Calls `call` again while it fails with EINTR and returns its last result.
template <typename Call> auto retryInterrupted(Call call) -> decltype(call()) {
    decltype(call()) rc;
    do
        rc = call();
    while (rc == -1 && errno == EINTR);
    return rc;
}

// Whether `path` itself (a link not followed) is the file open at `fd`: a
// name that a creator may still remove as its own.
bool pathNamesDescriptor(char const* path, int fd);

// FileNotFoundException for ENOENT (its text `message` + `notFoundSuffix`),
// else IOException with `message` and `err` as status.
[[noreturn]] void throwIOError(String const& message, int err, char const* notFoundSuffix = "");

#endif
