// OutputBuffer: a window over memory that collects bytes and lines for a sink.
#ifndef TVLO_IO_OUTPUTBUFFER_H
#define TVLO_IO_OUTPUTBUFFER_H

#include "lang/String.h"

// Collects written bytes and lines in a window over memory the owner
// provides and frees, and drains the window through the virtual bufferWrite
// as soon as it is full, so that between calls it is never full. A block too
// large for an empty window goes straight to the sink. Counts the stream
// position just after the last byte accepted, drained or not. The owner sets
// the fields directly when it provides the memory or repositions the stream.
// Used by one thread at a time.
class OutputBuffer {
public:
    OutputBuffer() : _begin(nullptr), _end(nullptr), _write(nullptr), _position(0) {}

    // Takes all `length` bytes or throws.
    virtual void bufferWrite(char const* data, int length) = 0;
    virtual ~OutputBuffer();

    OutputBuffer(OutputBuffer const&) = delete;
    OutputBuffer& operator=(OutputBuffer const&) = delete;

    // Exceptions of bufferWrite pass through; the position has then already
    // advanced by the whole block or line.
    void write(StringDsc const& block);
    // The line and "\n"; never passed straight to the sink.
    void putLfLine(StringDsc const& line);
    // The line and "\r\n"; never passed straight to the sink.
    void putCrlfLine(StringDsc const& line);
    // Drains the waiting bytes, if any.
    void flush();
    // Takes back the bytes written after `newOffset` while they are still
    // waiting; returns false when some of them were drained already. Throws
    // IllegalArgumentException "negative newOffset", or "attempted to seek
    // \"back\" to N from P" for an offset beyond the position.
    bool trySeekBackDiscarding(long long newOffset);

protected:
    char* _begin;
    char* _end;
    char* _write;
    long long _position;

private:
    void putLine(StringDsc const& text, char const* ending, int endingLength);
};

inline void OutputBuffer::flush() {
    if (_write > _begin) {
        bufferWrite(_begin, static_cast<int>(_write - _begin));
        _write = _begin;
    }
}

#endif
