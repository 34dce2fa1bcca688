// IOHandle: the abstract channel of raw bytes under files and streams.
#ifndef TVLO_IO_IOHANDLE_H
#define TVLO_IO_IOHANDLE_H

// A channel of raw bytes that can be opened and closed. Not locked: one
// thread at a time.
class IOHandle {
public:
    IOHandle() = default;
    IOHandle(IOHandle const&) = delete;
    IOHandle& operator=(IOHandle const&) = delete;
    virtual ~IOHandle() = default;

    // At most `size` bytes; the count read, or -1 at end of input.
    virtual int read(char* buffer, int size) = 0;
    // All `length` bytes, or an exception.
    virtual void write(char const* data, int length) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Hands the underlying descriptor to the caller without closing it.
    virtual int release() = 0;
};

#endif
