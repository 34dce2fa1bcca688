// InputBuffer: block and line reading over a window of memory.
#include "io/InputBuffer.h"

#include <cstring>

#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/String.h"

namespace {

// The longest line getTextLine asks for at once.
constexpr int MaxTextLine = 268435455;

} // namespace

// The window's pointers for the texts of the failed checks below.
#define TVLO_WINDOW_TEXT "this=0x%P, _read=0x%P, _write=0x%P, _begin=0x%P, _end=0x%P"
// Supplies the arguments in the order of the placeholders in TVLO_WINDOW_TEXT. It names `this`, so
// it works only inside member functions.
#define TVLO_WINDOW                                                                                                    \
    static_cast<void*>(this), static_cast<void*>(_read), static_cast<void*>(_write), static_cast<void*>(_begin),       \
        static_cast<void*>(_end)

InputBuffer::~InputBuffer() = default;

int InputBuffer::bufferTryRead(char*, int) { throw UnsupportedOperationException("bufferTryRead not implemented"); }

void InputBuffer::setup(char* memory, unsigned size) {
    _begin = _read = _write = memory;
    _end = memory + size;
}

void InputBuffer::reset(long long position) {
    _read = _write = _begin;
    _position = position;
}

bool InputBuffer::trySeek(long long newOffset) {
    if (newOffset < 0) throw IllegalArgumentException("negative newOffset");
    // _position is the stream offset of _read, so both window edges follow from it. With 4 bytes
    // before _read, 6 unread and _position 100, offsets 96 through 106 are accepted.
    if (newOffset < _position - (_read - _begin) || newOffset > _position + (_write - _read)) return false;
    _read += newOffset - _position;
    _position = newOffset;
    return true;
}

int InputBuffer::getBlock(char*& block, int maxLength) {
    if (maxLength < 0) throw IllegalArgumentException("negative maxLength");
    if (maxLength == 0) return 0;
    // The source is asked only when nothing is unread, so a block may be shorter than `maxLength`.
    // Rewinding first offers the source the whole memory, but gives up the bytes trySeek could
    // return to.
    if (_read == _write) {
        _read = _write = _begin;
        int count = bufferRead(_begin, static_cast<int>(_end - _begin));
        if (count == -1) return -1;
        TVLO_ASSERT_INFO(count <= (_end - _write), TVLO_WINDOW_TEXT ", count=%d", TVLO_WINDOW, count);
        _write += count;
    }
    block = _read;
    TVLO_ASSERT_INFO(_write > _read, TVLO_WINDOW_TEXT, TVLO_WINDOW);
    int available = static_cast<int>(_write - _read);
    int n = maxLength < available ? maxLength : available;
    _read += n;
    _position += n;
    return n;
}

// Makes a single getBlock call, so fewer than `length` bytes may arrive before end of input.
// `block` is unset when the count is 0 or -1.
int InputBuffer::read(char* into, int length) {
    char* block;
    int count = getBlock(block, length);
    if (count > 0) memcpy(into, block, static_cast<size_t>(count));
    return count;
}

int InputBuffer::handOut(char*& line, int length) {
    line = _read;
    _read += length;
    _position += length;
    return length;
}

// Rewinding leaves the bytes in place, so `line` can be used until the next fill, but trySeek can
// no longer go back into them.
int InputBuffer::handOutWindow(char*& line) {
    int length = static_cast<int>(_write - _read);
    line = _read;
    _position += length;
    _read = _write = _begin;
    return length;
}

int InputBuffer::getLine(char*& line, int maxLength, bool wait) {
    if (maxLength < 0) throw IllegalArgumentException("negative maxLength");
    if (_read == _write) _read = _write = _begin;
    // Bytes before `scan` are known to hold no line feed.
    char* scan = _read;
    for (;;) {
        if (scan < _write) {
            auto* lineFeed = static_cast<char*>(memchr(scan, '\n', static_cast<size_t>(_write - scan)));
            if (lineFeed) {
                long long length = lineFeed + 1 - _read;
                // With `maxLength` 4, "abcdef\n" comes as "abcd" and then "ef\n".
                return handOut(line, length < maxLength ? static_cast<int>(length) : maxLength);
            }
        }
        // The next pass searches only the bytes the coming fill adds.
        scan = _write;
        if (_write - _read >= maxLength) return handOut(line, maxLength);
        // Moves the unread bytes to the front to make room behind them. In a memory of 8 with
        // _read at 5 and _write at 8, three bytes move and room grows from 0 to 5. `scan` must
        // shift equally to keep its place.
        if (_read > _begin) {
            long long shift = _read - _begin;
            memmove(_begin, _read, static_cast<size_t>(_write - _read));
            _read -= shift;
            TVLO_ASSERT_INFO(_read == _begin, TVLO_WINDOW_TEXT, TVLO_WINDOW);
            _write -= shift;
            scan -= shift;
        }
        // After the move, this means the unread bytes fill the whole memory, so no line feed could
        // still be read in behind them.
        if (_write == _end) return handOutWindow(line);
        TVLO_ASSERT_INFO(_write <= _end, TVLO_WINDOW_TEXT, TVLO_WINDOW);
        int room = static_cast<int>(_end - _write);
        int count = wait ? bufferRead(_write, room) : bufferTryRead(_write, room);
        if (count > 0) {
            TVLO_ASSERT_INFO(count <= (_end - _write), TVLO_WINDOW_TEXT ", count=%d", TVLO_WINDOW, count);
            _write += count;
            TVLO_ASSERT_INFO(scan < _write, TVLO_WINDOW_TEXT "count=%d", TVLO_WINDOW, count);
            continue;
        }
        // The partial line stays between _read and _write, and the next call searches it again
        // from its start.
        if (count == 0 && !wait) return 0;
        TVLO_ASSERT_INFO(count == -1, TVLO_WINDOW_TEXT "count=%d", TVLO_WINDOW, count);
        return _write > _read ? handOutWindow(line) : -1;
    }
}

bool InputBuffer::getTextLine(String& line) {
    line.SetLength(0);
    for (;;) {
        char* piece;
        int length = getLine(piece, MaxTextLine, true);
        if (length == -1) return line.length != 0;
        if (length == 0) return true;
        char last = piece[length - 1];
        if (last == '\n') {
            --length;
            // "ab\r\n" shrinks from 4 to 3 to 2. The length test keeps a lone "\n" from looking
            // before the piece.
            if (length > 0 && piece[length - 1] == '\r') --length;
            line.append(StringDsc(piece, length));
            return true;
        }
        if (last == '\r') {
            line.append(StringDsc(piece, length - 1));
            return true;
        }
        // The piece must be copied before the next getLine, which may overwrite the window.
        line.append(StringDsc(piece, length));
    }
}
