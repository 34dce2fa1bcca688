// OutputBuffer: buffered writing of blocks and lines over a window of memory.
#include "io/OutputBuffer.h"

#include <cstring>

#include "lang/AssertionError.h"
#include "lang/Exception.h"

namespace {

// Whether the `n` bytes at `a` and the `m` bytes at `b` share no byte.
bool noOverlap(char const* a, long long n, char const* b, long long m) { return a + n <= b || b + m <= a; }

} // namespace

// Checks that a copy into the window does not read from the window itself;
// the failure names the call as written here.
// clang-format off
#define TVLO_ASSERT_NO_OVERLAP(to, toLength, from, fromLength) TVLO_ASSERT(noOverlap((to),(toLength),(from),(fromLength)))
// clang-format on

OutputBuffer::~OutputBuffer() = default;

void OutputBuffer::write(StringDsc const& text) {
    char const* block = text.pointer;
    int length = text.length;
    _position += length;
    // A block that does not fit first tops up a window already begun.
    if (length > _end - _write && _write > _begin) {
        int remaining = static_cast<int>(_end - _write);
        TVLO_ASSERT_NO_OVERLAP(_write, remaining, block, remaining);
        memcpy(_write, block, static_cast<size_t>(remaining));
        _write = _end;
        flush();
        block += remaining;
        length -= remaining;
    }
    if (length <= _end - _write) {
        if (length > 0) {
            TVLO_ASSERT_NO_OVERLAP(_write, length, block, length);
            memcpy(_write, block, static_cast<size_t>(length));
            _write += length;
            if (_write == _end) flush();
        }
        return;
    }
    TVLO_ASSERT_INFO(_write == _begin, "this=0x%P, _write=0x%P, _begin=0x%P, _end=0x%P", static_cast<void*>(this),
                     static_cast<void*>(_write), static_cast<void*>(_begin), static_cast<void*>(_end));
    bufferWrite(block, length);
}

void OutputBuffer::putLfLine(StringDsc const& line) { putLine(line, "\n", 1); }

void OutputBuffer::putCrlfLine(StringDsc const& line) { putLine(line, "\r\n", 2); }

void OutputBuffer::putLine(StringDsc const& text, char const* ending, int endingLength) {
    // A window without room could never take the line.
    TVLO_ASSERT(_end > _begin);
    char const* line = text.pointer;
    int length = text.length;
    _position += length + endingLength;
    while (length > _end - _write) {
        int remaining = static_cast<int>(_end - _write);
        TVLO_ASSERT_NO_OVERLAP(_write, remaining, line, remaining);
        memcpy(_write, line, static_cast<size_t>(remaining));
        line += remaining;
        length -= remaining;
        _write = _end;
        flush();
    }
    if (length > 0) {
        TVLO_ASSERT_NO_OVERLAP(_write, length, line, length);
        memcpy(_write, line, static_cast<size_t>(length));
        _write += length;
    }
    for (int i = 0; i < endingLength; i++) {
        if (_write == _end) flush();
        *_write++ = ending[i];
    }
    if (_write == _end) flush();
}

bool OutputBuffer::trySeekBackDiscarding(long long newOffset) {
    if (newOffset < 0) throw IllegalArgumentException("negative newOffset");
    if (newOffset > _position) {
        String message("attempted to seek \"back\" to ");
        message.append(newOffset);
        message.append(" from ");
        message.append(_position);
        throw IllegalArgumentException(message);
    }
    if (newOffset < _position - (_write - _begin)) return false;
    _write -= _position - newOffset;
    _position = newOffset;
    return true;
}
