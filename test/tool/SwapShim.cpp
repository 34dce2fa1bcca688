// A preloaded shim for failures that are hard to provoke from outside:
// - with $TVLO_SWAP_TARGET set, right after the tool gives its .pem file its
//   name, it puts a symbolic link to that target in the file's place, as an
//   attacker racing the tool would;
// - with $TVLO_TAKE_NAME set, just before the tool links a file whose name
//   ends in that text, a file holding "taken" is created under that name;
// - with $TVLO_REFUSE_CREATE set, creating or linking a file whose name ends
//   in that text fails with EACCES;
// - with $TVLO_NO_TMPFILE set, opening an unnamed file (O_TMPFILE) fails with
//   EOPNOTSUPP, as on a file system without them;
// - with $TVLO_KILL_AT set to create, write, fsync, link or close, the process
//   sends itself signal $TVLO_KILL_SIGNAL at call number $TVLO_KILL_COUNT (from
//   1) of that kind, before the call runs (creations and links of files,
//   writes and closes of regular files, fsync and fdatasync); set to created
//   or written, right after a creation or a write of a regular file succeeded;
//   with $TVLO_REPLACE_BEFORE_KILL naming a file, another file takes that
//   name just before the signal;
// - with $TVLO_KILL_AT_UNLINK set to N, the process sends itself SIGKILL
//   before its unlink call number N (the signal handler's removals included);
// - with $TVLO_STDOUT_DUMP naming a file, the buffer of the C library's
//   standard output is scanned as the process ends, after everything of the
//   program's own exit, the same way into that file;
// - with $TVLO_FREED_DUMP naming a file, every block given back to the C
//   library (realloc counting as a move) is scanned first: each run of 40 or
//   more Base64 characters in it ($TVLO_FREED_MIN_RUN sets another length), and the words PRIVATE KEY, are appended to
//   that file, one a line;
// - with $TVLO_FAIL_ALLOC_AT set to n, the heap is exhausted from allocation
//   number n (malloc, calloc and realloc, counted from 1) on: that one and
//   every later one fails unless the bytes given back since cover it; with
//   $TVLO_COUNT_ALLOCS naming a file, the number of allocations of a run
//   that ends by exit is written there.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_calloc(size_t count, size_t size);
void __libc_free(void* block);
}

namespace {

// Set while the shim itself may allocate (dlsym): those allocations never fail.
int gInShim = 0;

template <typename F> F next(char const* name) {
    ++gInShim;
    F f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    --gInShim;
    return f;
}

bool allocationFails(size_t size);
void gaveBack(void* block);

bool endsWith(char const* path, char const* suffix) {
    size_t const length = strlen(path);
    size_t const suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(path + length - suffixLength, suffix) == 0;
}

// With $TVLO_REPLACE_BEFORE_KILL naming a file: another file holding
// "replaced" takes that name (written beside it and renamed over it).
void replaceBeforeKill() {
    char const* path = getenv("TVLO_REPLACE_BEFORE_KILL");
    if (path == nullptr) return;
    char temporary[4096];
    if (strlen(path) + 5 > sizeof temporary) _exit(125);
    strcpy(temporary, path);
    strcat(temporary, ".new");
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, temporary, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (fd == -1 || syscall(SYS_write, fd, "replaced", 8) != 8) _exit(125);
    syscall(SYS_close, fd);
    if (rename(temporary, path) != 0) _exit(125);
}

void killAt(char const* kind) {
    static int counts[8];
    static char const* const kinds[] = {"create", "write", "fsync", "link", "close", "created", "written"};
    char const* chosen = getenv("TVLO_KILL_AT");
    if (chosen == nullptr || strcmp(chosen, kind) != 0) return;
    for (int i = 0; i < 7; ++i) {
        if (strcmp(kinds[i], kind) != 0) continue;
        char const* count = getenv("TVLO_KILL_COUNT");
        char const* sig = getenv("TVLO_KILL_SIGNAL");
        if (++counts[i] != (count ? atoi(count) : 1)) continue;
        replaceBeforeKill();
        kill(getpid(), sig ? atoi(sig) : SIGKILL);
    }
}

bool isRegularFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool refusesCreation(char const* path) {
    char const* suffix = getenv("TVLO_REFUSE_CREATE");
    if (suffix == nullptr || !endsWith(path, suffix)) return false;
    errno = EACCES;
    return true;
}

// What every open does first; true when the open is to fail.
bool intercepted(char const* path, int flags) {
    if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return false;
    killAt("create");
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("TVLO_NO_TMPFILE") != nullptr) {
        errno = EOPNOTSUPP;
        return true;
    }
    return (flags & O_CREAT) != 0 && refusesCreation(path);
}

// What every open does last: the "created" kill point after a creation.
int created(int fd, int flags) {
    if (fd != -1 && ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)) killAt("created");
    return fd;
}

void swapAfterLink(char const* path) {
    char const* target = getenv("TVLO_SWAP_TARGET");
    if (target == nullptr || !endsWith(path, ".pem")) return;
    unlink(path);
    if (symlink(target, path) != 0) _exit(125);
}

// Appends `length` bytes to the dump that `variable` names, bypassing the
// wrappers above.
void dump(char const* text, size_t length, char const* variable = "TVLO_FREED_DUMP") {
    static int fds[2] = {-1, -1};
    int& fd = fds[strcmp(variable, "TVLO_FREED_DUMP") == 0 ? 0 : 1];
    if (fd == -1) {
        char const* path = getenv(variable);
        fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND, 0600));
        if (fd == -1) _exit(124);
    }
    syscall(SYS_write, fd, text, length);
}

bool isBase64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// The shortest run of Base64 characters scan reports: 40, or
// $TVLO_FREED_MIN_RUN.
size_t minimumRun() {
    static size_t const minimum = [] {
        char const* text = getenv("TVLO_FREED_MIN_RUN");
        return text != nullptr ? strtoul(text, nullptr, 10) : 40;
    }();
    return minimum;
}

// The words PRIVATE KEY and each run of at least minimumRun() Base64
// characters of the `size` bytes at `p` into the dump that `variable` names.
void scan(unsigned char const* p, size_t size, char const* variable) {
    static char const marker[] = "PRIVATE KEY";
    if (memmem(p, size, marker, sizeof marker - 1) != nullptr) dump("PRIVATE KEY\n", 12, variable);
    size_t const minimum = minimumRun();
    size_t run = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && isBase64(p[i])) {
            ++run;
            continue;
        }
        if (run >= minimum) {
            dump(reinterpret_cast<char const*>(p + i - run), run, variable);
            dump("\n", 1, variable);
        }
        run = 0;
    }
}

void scanFreed(void* block) {
    if (block == nullptr || getenv("TVLO_FREED_DUMP") == nullptr) return;
    scan(static_cast<unsigned char const*>(block), malloc_usable_size(block), "TVLO_FREED_DUMP");
}

// Runs among the last steps of exit, after the program's own clean-up.
__attribute__((destructor)) void scanStdoutBuffer() {
    if (getenv("TVLO_STDOUT_DUMP") == nullptr) return;
    dump("", 0, "TVLO_STDOUT_DUMP");
    if (stdout->_IO_buf_base == nullptr) return;
    scan(reinterpret_cast<unsigned char const*>(stdout->_IO_buf_base),
         static_cast<size_t>(stdout->_IO_buf_end - stdout->_IO_buf_base), "TVLO_STDOUT_DUMP");
}

} // namespace

extern "C" {

int open(char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (intercepted(path, flags)) return -1;
    return created(next<int (*)(char const*, int, ...)>("open")(path, flags, mode), flags);
}

int open64(char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (intercepted(path, flags)) return -1;
    return created(next<int (*)(char const*, int, ...)>("open64")(path, flags, mode), flags);
}

int openat(int dir, char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (intercepted(path, flags)) return -1;
    return created(next<int (*)(int, char const*, int, ...)>("openat")(dir, path, flags, mode), flags);
}

int openat64(int dir, char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (intercepted(path, flags)) return -1;
    return created(next<int (*)(int, char const*, int, ...)>("openat64")(dir, path, flags, mode), flags);
}

int linkat(int fromDir, char const* from, int toDir, char const* to, int flags) {
    killAt("link");
    char const* take = getenv("TVLO_TAKE_NAME");
    if (take != nullptr && endsWith(to, take)) {
        int fd = static_cast<int>(syscall(SYS_openat, toDir, to, O_WRONLY | O_CREAT | O_EXCL, 0644));
        if (fd == -1 || syscall(SYS_write, fd, "taken", 5) != 5) _exit(125);
        syscall(SYS_close, fd);
    }
    if (refusesCreation(to)) return -1;
    int rc = next<int (*)(int, char const*, int, char const*, int)>("linkat")(fromDir, from, toDir, to, flags);
    if (rc == 0) swapAfterLink(to);
    return rc;
}

ssize_t write(int fd, void const* data, size_t length) {
    bool const regular = isRegularFile(fd);
    if (regular) killAt("write");
    ssize_t const n = next<ssize_t (*)(int, void const*, size_t)>("write")(fd, data, length);
    if (regular && n > 0) killAt("written");
    return n;
}

int unlink(char const* path) {
    static int count = 0;
    char const* chosen = getenv("TVLO_KILL_AT_UNLINK");
    if (chosen != nullptr && ++count == atoi(chosen)) kill(getpid(), SIGKILL);
    return next<int (*)(char const*)>("unlink")(path);
}

int fsync(int fd) {
    killAt("fsync");
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    killAt("fsync");
    return next<int (*)(int)>("fdatasync")(fd);
}

int close(int fd) {
    if (isRegularFile(fd)) killAt("close");
    return next<int (*)(int)>("close")(fd);
}

void free(void* block) {
    gaveBack(block);
    scanFreed(block);
    __libc_free(block);
}

// A move, always, so that what the old block held is scanned as left behind.
void* realloc(void* block, size_t size) {
    if (allocationFails(size)) return nullptr;
    gaveBack(block);
    if (block == nullptr || getenv("TVLO_FREED_DUMP") == nullptr) return __libc_realloc(block, size);
    void* moved = __libc_malloc(size);
    if (moved == nullptr) return nullptr;
    size_t const old = malloc_usable_size(block);
    memcpy(moved, block, old < size ? old : size);
    scanFreed(block);
    __libc_free(block);
    return moved;
}

void* malloc(size_t size) { return allocationFails(size) ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return __libc_calloc(count, size);
    return allocationFails(count * size) ? nullptr : __libc_calloc(count, size);
}
}

namespace {

// The heap of $TVLO_FAIL_ALLOC_AT: the allocations counted so far, whether
// it is exhausted, and the bytes given back since it is.
long gAllocations = 0;
bool gExhausted = false;
size_t gGivenBack = 0;

bool allocationFails(size_t size) {
    static long const failAt = [] {
        char const* at = getenv("TVLO_FAIL_ALLOC_AT");
        return at ? atol(at) : 0;
    }();
    if (gInShim > 0) return false;
    if (!gExhausted) ++gAllocations;
    if (failAt <= 0 || gAllocations < failAt) return false;
    gExhausted = true;
    if (size > gGivenBack) return true;
    gGivenBack -= size;
    return false;
}

void gaveBack(void* block) {
    if (gExhausted && block != nullptr) gGivenBack += malloc_usable_size(block);
}

// Counted whether or not a failure is due.
__attribute__((destructor)) void writeAllocationCount() {
    char const* path = getenv("TVLO_COUNT_ALLOCS");
    if (path == nullptr) return;
    char text[32];
    int length = snprintf(text, sizeof text, "%ld\n", gAllocations);
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (fd == -1) return;
    syscall(SYS_write, fd, text, static_cast<size_t>(length));
    syscall(SYS_close, fd);
}

} // namespace
