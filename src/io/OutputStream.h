// OutputStream: the abstract sink of text that commands write to.
#ifndef TVLO_IO_OUTPUTSTREAM_H
#define TVLO_IO_OUTPUTSTREAM_H

#include "lang/String.h"

// Receives bytes and passes them on, buffered or not, to wherever the
// subclass sends them. Holds no data; the stream neither owns nor keeps the
// texts it is given. Whether it may be shared between threads is the
// subclass's business.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Emits exactly the bytes of `text`: no terminator, no conversion, no
    // added line end.
    virtual void write(StringDsc const& text) = 0;
    // Pushes out whatever the stream still buffers.
    virtual void flush() = 0;
};

#endif
