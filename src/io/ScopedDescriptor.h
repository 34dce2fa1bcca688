// ScopedDescriptor: one file descriptor closed at scope end.
#ifndef TVLO_IO_SCOPEDDESCRIPTOR_H
#define TVLO_IO_SCOPEDDESCRIPTOR_H

#include <unistd.h>

// Closes one descriptor at scope end, on every path; a negative one (a
// failed open) is left alone. The lighter sibling of FileHandle for a file
// that is only looked at or read through its descriptor (no open mode, lock
// or buffer; the caller opens it). Not copyable.
class ScopedDescriptor {
public:
    explicit ScopedDescriptor(int fd) : _fd(fd) {}
    ~ScopedDescriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    ScopedDescriptor(ScopedDescriptor const&) = delete;
    ScopedDescriptor& operator=(ScopedDescriptor const&) = delete;

    int fd() const { return _fd; }

private:
    int _fd;
};

#endif
