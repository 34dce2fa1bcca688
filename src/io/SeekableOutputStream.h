// SeekableOutputStream: an output stream that can be repositioned.
#ifndef TVLO_IO_SEEKABLEOUTPUTSTREAM_H
#define TVLO_IO_SEEKABLEOUTPUTSTREAM_H

#include "io/OutputStream.h"

// An output stream whose next byte can be placed at any offset.
class SeekableOutputStream : public OutputStream {
public:
    // The next byte written goes to `offset`.
    virtual void seek(long long offset) = 0;
    // The offset of the next byte written.
    virtual long long getPosition() const = 0;
};

#endif
