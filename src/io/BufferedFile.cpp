// BufferedFile: buffered reading and writing of a file through one block.
#include "io/BufferedFile.h"

#include <climits>
#include <cstring>

#include "lang/Exception.h"
#include "lang/MemoryHeap.h"
#include "lang/TerminationHandler.h"
#include "lib/IOException.h"

// Reads and writes a file through one heap block that the input and output buffers share, so only
// one of them can have data in it at a time. `_reading` tells which one is in charge and whose
// position counts. Reads first call switchToReading, which flushes unsaved text, and writes first
// call switchToWriting, which drops read-ahead and moves the descriptor back. The block is made by
// the first open or by initializeBuffer, stays through close() for the next file and is wiped
// before it is freed.
BufferedFile::BufferedFile() : _bufferSize(0), _buffer(nullptr), _reading(false), _mark(-1) {}

// Does not flush: text still unsaved is wiped with the block, so call close() first. An exception
// must not leave a destructor, hence die().
BufferedFile::~BufferedFile() {
    try {
        wipeBlock();
        MemoryHeap::free(_buffer);
    } catch (std::exception const& e) {
        die(e);
    }
}

void BufferedFile::checkOpen() const {
    if (!_handle.isOpen()) throw IllegalStateException("File not opened");
}

void BufferedFile::makeBlock(int size) {
    // Allocated first, so a failure leaves the old block and both windows as they were. The wipe
    // must come before _bufferSize changes, as it goes by the old size.
    char* block = static_cast<char*>(MemoryHeap::allocate(static_cast<size_t>(size)));
    wipeBlock();
    MemoryHeap::free(_buffer);
    _buffer = block;
    _bufferSize = size;
    InputBuffer::setup(block, static_cast<unsigned>(size));
    OutputBuffer::_begin = OutputBuffer::_write = block;
    OutputBuffer::_end = block + size;
}

// explicit_bzero is used because an optimizer may drop a plain memset right before a free.
void BufferedFile::wipeBlock() {
    // What passed through the block (a key, say) must not stay in memory the
    // heap hands out again.
    if (_buffer) explicit_bzero(_buffer, static_cast<size_t>(_bufferSize));
}

// Empties the output window without writing it and does not move the descriptor. Callers flush or
// give up the text first, and see that the descriptor is at `position`.
void BufferedFile::startWriting(long long position) {
    OutputBuffer::_write = OutputBuffer::_begin;
    OutputBuffer::_position = position;
    _reading = false;
}

void BufferedFile::switchToReading() {
    if (_reading) return;
    // Reading will overwrite the block, so unsaved text has to reach the file first. The output
    // position already counts that text and is where reading starts.
    OutputBuffer::flush();
    InputBuffer::reset(OutputBuffer::_position);
    _reading = true;
}

void BufferedFile::switchToWriting() {
    if (!_reading) return;
    // The input position is what the caller has consumed, while the descriptor is past the
    // read-ahead: with 4096 bytes read and 100 taken, writing must start at 100, so the handle
    // seeks back there.
    long long position = InputBuffer::_position;
    OutputBuffer::_position = position;
    OutputBuffer::_write = OutputBuffer::_begin;
    // Without read-ahead the descriptor is at the position already.
    if (InputBuffer::_read != InputBuffer::_write) _handle.seek(position);
    _reading = false;
}

int BufferedFile::read(char* into, int length) {
    checkOpen();
    switchToReading();
    return InputBuffer::read(into, length);
}

long long BufferedFile::skip(long long count) {
    if (count < 0) throw IllegalArgumentException("Negative skip.");
    checkOpen();
    // Unsaved text may lengthen the file, so it is written before the length is asked for.
    if (!_reading) OutputBuffer::flush();
    long long position = getPosition();
    long long eof = _handle.length();
    long long target = position;
    // Comparing with the distance to the end avoids overflow in position + count. At position 10
    // of 100 bytes, skipping 500 goes to 100 and returns 90; at or past the end nothing is
    // skipped.
    if (eof > position) target = count < eof - position ? position + count : eof;
    seek(target);
    return target - position;
}

void BufferedFile::mark(int readLimit) {
    if (readLimit < 0) throw IllegalArgumentException("Negative readLimit passed");
    // The mark is a file offset, not data kept in the block, so readLimit is only checked and
    // reading beyond it does not lose the mark.
    _mark = getPosition();
}

void BufferedFile::reset() {
    if (_mark == -1) throw IllegalStateException("no position marked");
    seek(_mark);
}

// The other buffer's position is out of date until the next switch copies it over.
long long BufferedFile::getPosition() const { return _reading ? InputBuffer::_position : OutputBuffer::_position; }

void BufferedFile::initializeBuffer(int size) {
    if (size == _bufferSize) return;
    if (isOpen()) throw IllegalStateException("initializeBuffer called for open file");
    if (size <= 0) throw IllegalArgumentException("buffer size must be positive");
    makeBlock(size);
}

void BufferedFile::open(CString const& path, unsigned mode, Ptr<SecurityAttr const> attr) {
    // Made before the file is opened, so a failed allocation leaves no open handle behind.
    if (!_buffer) makeBlock(DefaultBufferSize);
    _handle.open(path, static_cast<int>(mode), attr);
    long long position = 0;
    if (mode & FileModeAppend) {
        try {
            // Appending starts where the handle stands, not at 0. If that cannot be found out the
            // file is closed again, and an IOException from closing is dropped in favour of the
            // first error.
            position = _handle.getPosition();
        } catch (...) {
            try {
                _handle.close();
            } catch (IOException const&) {
            }
            throw;
        }
    }
    startWriting(position);
}

void BufferedFile::openStd(FileStdFile which) {
    if (which != FileStdIn && which != FileStdOut && which != FileStdErr)
        throw IllegalArgumentException("invalid FileStdFile for BufferedFile::openStd");
    if (!_buffer) makeBlock(DefaultBufferSize);
    _handle.open(static_cast<FileHandle::StandardFileHandle>(which));
    // The new stream starts with an empty window at the same position: what
    // the block still holds (read ahead, or left unsaved by a failed close)
    // belongs to the file before.
    if (_reading)
        InputBuffer::reset(InputBuffer::_position);
    else
        OutputBuffer::_write = OutputBuffer::_begin;
}

void BufferedFile::swapHandle(FileHandle& other) {
    // Text written so far belongs to the handle about to be given away, so it goes out before the
    // swap.
    if (isOpen()) OutputBuffer::flush();
    if (!_buffer) makeBlock(DefaultBufferSize);
    _handle.swapHandle(other);
    long long position = 0;
    if (_handle.isOpen()) {
        try {
            position = _handle.getPosition();
        } catch (IOException const&) {
            // A handle that cannot tell its position, such as a pipe, is still accepted and
            // counted from 0.
            position = 0;
        }
    }
    startWriting(position);
}

void BufferedFile::truncate() {
    checkOpen();
    switchToWriting();
    // Brings the descriptor to the current position before the handle truncates.
    OutputBuffer::flush();
    _handle.truncate();
}

void BufferedFile::seekBackAndTruncate(long long offset) {
    checkOpen();
    switchToWriting();
    // When the offset lies before the unsaved text, that text is dropped unwritten, since it would
    // be cut off anyway: with 8192 bytes in the file, 100 unsaved and offset 5000, the handle
    // seeks to 5000 and the 100 bytes are gone.
    if (!OutputBuffer::trySeekBackDiscarding(offset)) {
        _handle.seek(offset);
        startWriting(offset);
    }
    truncate();
}

// A failed flush still closes the handle and then passes on its own exception; an IOException from
// that second close is dropped.
void BufferedFile::close() {
    try {
        OutputBuffer::flush();
    } catch (...) {
        try {
            _handle.close();
        } catch (IOException const&) {
        }
        throw;
    }
    _handle.close();
}

bool BufferedFile::isOpen() const { return _handle.isOpen(); }

bool BufferedFile::getTextLine(String& line) {
    checkOpen();
    switchToReading();
    return InputBuffer::getTextLine(line);
}

bool BufferedFile::getBlock(char*& block, unsigned& length, unsigned maxLength) {
    checkOpen();
    switchToReading();
    // The cap keeps the cast from turning negative: 3000000000 becomes INT_MAX. At the end of the
    // file `length` is left untouched.
    int count = InputBuffer::getBlock(block, maxLength > INT_MAX ? INT_MAX : static_cast<int>(maxLength));
    if (count == -1) return false;
    length = static_cast<unsigned>(count);
    return true;
}

void BufferedFile::write(StringDsc const& text) {
    checkOpen();
    switchToWriting();
    OutputBuffer::write(text);
}

void BufferedFile::flush() { OutputBuffer::flush(); }

void BufferedFile::sync() {
    // Syncing the handle alone would miss text still in the block.
    flush();
    _handle.sync();
}

void BufferedFile::seek(long long offset) {
    checkOpen();
    if (_reading) {
        // A target that the input buffer can reach by itself needs no seek of the handle.
        if (InputBuffer::trySeek(offset)) return;
    } else {
        // Unsaved text must be written at its old place before the descriptor moves.
        OutputBuffer::flush();
    }
    _handle.seek(offset);
    if (_reading)
        InputBuffer::reset(offset);
    else
        startWriting(offset);
}

void BufferedFile::writeln(StringDsc const& text) {
    write(text);
    write(StringDsc("\n", 1));
}

FileInfo BufferedFile::getFileInfo() const { return _handle.getFileInfo(); }

// Closes the handle beneath text still in the block, so that a later close() has something to
// flush and nowhere to write it.
void BufferedFile::debugCloseFlushFails() {
    checkOpen();
    switchToWriting();
    OutputBuffer::write(StringDsc("unsaved data", 12));
    _handle.close();
}

int BufferedFile::bufferRead(char* into, int room) { return _handle.read(into, room); }

void BufferedFile::bufferWrite(char const* data, int length) { _handle.write(data, length); }

void BufferedFile::seekEof() {
    checkOpen();
    // Written first, as unsaved text can move the end of the file.
    if (!_reading) OutputBuffer::flush();
    _handle.seekEof();
    long long position = _handle.getPosition();
    if (_reading)
        InputBuffer::reset(position);
    else
        startWriting(position);
}

void BufferedFile::discardUnflushedData() {
    // The position counts unsaved bytes, so it goes back by their number: at 150 with 50 unsaved
    // it becomes 100. The descriptor never moved for them and needs no seek.
    OutputBuffer::_position -= OutputBuffer::_write - OutputBuffer::_begin;
    OutputBuffer::_write = OutputBuffer::_begin;
}
