// RawWrite: the write loop.
#include "lib/RawWrite.h"

#include <cerrno>
#include <unistd.h>

// Loops until length reaches zero, so an empty request succeeds without calling write.
bool writeAllBytes(int fd, char const* data, std::size_t length) noexcept {
    while (length > 0) {
        ssize_t const n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        // Zero also stops here, since retrying without progress could loop forever.
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}
