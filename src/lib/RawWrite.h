// RawWrite: all bytes to a descriptor, for the writers that may not allocate or throw.
#ifndef TVLO_LIB_RAWWRITE_H
#define TVLO_LIB_RAWWRITE_H

#include <cstddef>

// Writes all `length` bytes to `fd`, again after EINTR and after a partial
// write. Allocates nothing and throws nothing, so the last-resort error
// line, the key generation's progress marks and signal handlers can use it.
// False, with the rest unwritten, when a write fails or takes nothing.
bool writeAllBytes(int fd, char const* data, std::size_t length) noexcept;

#endif
