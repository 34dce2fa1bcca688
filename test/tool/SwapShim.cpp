// A preloaded shim for failures that are hard to provoke from outside:
// - with $TVLO_SWAP_TARGET set, just before the tool reopens its reserved .pem
//   file, it puts a symbolic link to that target in the file's place, as an
//   attacker racing the tool would;
// - with $TVLO_REFUSE_CREATE set, creating a file whose name ends in that text
//   fails with EACCES.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void swapIfReopened(char const* path, int flags) {
    char const* target = getenv("TVLO_SWAP_TARGET");
    size_t const length = strlen(path);
    if (target == nullptr || (flags & O_CREAT) != 0 || length < 4 || strcmp(path + length - 4, ".pem") != 0) return;
    unlink(path);
    if (symlink(target, path) != 0) _exit(125);
}

bool refusesCreation(char const* path, int flags) {
    char const* suffix = getenv("TVLO_REFUSE_CREATE");
    if (suffix == nullptr || (flags & O_CREAT) == 0) return false;
    size_t const length = strlen(path);
    size_t const suffixLength = strlen(suffix);
    if (length < suffixLength || strcmp(path + length - suffixLength, suffix) != 0) return false;
    errno = EACCES;
    return true;
}

// What every open does first; true when the open is to fail.
bool intercepted(char const* path, int flags) {
    swapIfReopened(path, flags);
    return refusesCreation(path, flags);
}

template <typename F> F next(char const* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" {

int open(char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (intercepted(path, flags)) return -1;
    return next<int (*)(char const*, int, ...)>("open")(path, flags, mode);
}

int open64(char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (intercepted(path, flags)) return -1;
    return next<int (*)(char const*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (intercepted(path, flags)) return -1;
    return next<int (*)(int, char const*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (intercepted(path, flags)) return -1;
    return next<int (*)(int, char const*, int, ...)>("openat64")(dir, path, flags, mode);
}
}
