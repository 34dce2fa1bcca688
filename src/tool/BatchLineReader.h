// BatchLineReader: the lines of a batch's list, read through one block of memory.
#ifndef TVLO_TOOL_BATCHLINEREADER_H
#define TVLO_TOOL_BATCHLINEREADER_H

#include <vector>

#include "lang/String.h"

class InputStream;

// Splits an input stream into lines through one block of memory of its own,
// so that a line of any length costs no more than MaxLineBytes: the rest of
// a longer one is read and dropped. Used by one thread at a time.
class BatchLineReader {
public:
    // The longest line taken, line feed not counted.
    static constexpr int MaxLineBytes = 8192;

    explicit BatchLineReader(InputStream& input) : _input(input), _block(BlockSize) {}

    // The next line without its line feed, into `line` (valid until the next
    // call), or false at the end of the input. `tooLong` says that the line
    // was longer than MaxLineBytes; `line` is then empty.
    bool next(StringDsc& line, bool& tooLong);
    long long lineNumber() const { return _lineNumber; }

private:
    static constexpr int BlockSize = 64 * 1024;
    static_assert(BlockSize > MaxLineBytes, "a whole line fits in the block");

    // Reads more behind what the block holds; false at the end of the input.
    bool fill();

    InputStream& _input;
    std::vector<char> _block;
    int _start = 0;
    int _end = 0;
    long long _lineNumber = 0;
};

#endif
