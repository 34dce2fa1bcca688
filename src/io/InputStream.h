// InputStream and ResettableInputStream: the abstract readable streams.
#ifndef TVLO_IO_INPUTSTREAM_H
#define TVLO_IO_INPUTSTREAM_H

// A source of bytes read in order. Holds no data. Whether it may be shared
// between threads is the subclass's business.
class InputStream {
public:
    InputStream() = default;
    InputStream(InputStream const&) = delete;
    InputStream& operator=(InputStream const&) = delete;
    virtual ~InputStream() = default;

    // Copies up to `length` bytes to `into`: the count, -1 at end of input.
    virtual int read(char* into, int length) = 0;
    // Passes over up to `count` bytes and returns how many it passed, fewer
    // at end of input. This default reads and drops them, at most 256 bytes
    // a read. Throws IllegalArgumentException "Negative skip.".
    virtual long long skip(long long count);
};

// An input stream that can return to a position it marked.
class ResettableInputStream : public InputStream {
public:
    // Remembers the current position. `readLimit` is how far the caller means
    // to read before reset(); it must not be negative.
    virtual void mark(int readLimit) = 0;
    // Returns to the marked position.
    virtual void reset() = 0;
    virtual long long getPosition() const = 0;
};

#endif
