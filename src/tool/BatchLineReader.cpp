// BatchLineReader: splitting a stream into lines, a line of any length in a block of its own size.
#include "tool/BatchLineReader.h"

#include <cstring>

#include "io/InputStream.h"

bool BatchLineReader::next(StringDsc& line, bool& tooLong) {
    tooLong = false;
    // The bytes after _start known to hold no line feed: searched once only.
    int searched = 0;
    for (;;) {
        char const* const begin = _block.data();
        void const* feed = std::memchr(begin + _start + searched, '\n', static_cast<size_t>(_end - _start - searched));
        if (feed != nullptr) {
            int const at = static_cast<int>(static_cast<char const*>(feed) - begin);
            ++_lineNumber;
            if (at - _start > MaxLineBytes) tooLong = true;
            line = StringDsc(begin + _start, tooLong ? 0 : at - _start);
            _start = at + 1;
            return true;
        }
        searched = _end - _start;
        if (searched > MaxLineBytes) {
            // Too long: drop what there is and read on to the line's end.
            tooLong = true;
            _start = _end;
            searched = 0;
        }
        if (!fill()) {
            if (_start == _end && !tooLong) return false;
            // The last line, without a line feed.
            ++_lineNumber;
            if (_end - _start > MaxLineBytes) tooLong = true;
            line = StringDsc(_block.data() + _start, tooLong ? 0 : _end - _start);
            _start = _end;
            return true;
        }
    }
}

bool BatchLineReader::fill() {
    if (_start == _end) {
        _start = _end = 0;
    } else if (_end == BlockSize) {
        std::memmove(_block.data(), _block.data() + _start, static_cast<size_t>(_end - _start));
        _end -= _start;
        _start = 0;
    }
    int const n = _input.read(_block.data() + _end, BlockSize - _end);
    if (n <= 0) return false;
    _end += n;
    return true;
}
