// BufferedFile: a file read and written through one block of memory.
#ifndef TVLO_IO_BUFFEREDFILE_H
#define TVLO_IO_BUFFEREDFILE_H

#include "io/FileHandle.h"
#include "io/FileInfo.h"
#include "io/InputBuffer.h"
#include "io/InputStream.h"
#include "io/OutputBuffer.h"
#include "io/SecurityAttr.h"
#include "io/SeekableOutputStream.h"
#include "lang/Ptr.h"
#include "lang/String.h"

// The standard streams openStd can take over.
enum FileStdFile { FileStdIn = 0, FileStdOut = 1, FileStdErr = 2 };

// A file that is read and written through one block of memory, owned and
// taken from the memory heap at the first open, kept across closes and
// re-opens and wiped (overwritten with zeros) and freed by the destructor or
// when initializeBuffer replaces it. The block holds either read-ahead
// data or data waiting to be written; switching direction writes out or
// drops what it holds and repositions the descriptor, so the position the
// caller sees is always exact. Data still waiting when the object is
// destroyed is lost: close or flush first. Used by one thread at a time;
// locks between processes come from the FileHandle mode bits.
//
// Every operation that reads, writes, seeks or truncates throws
// IllegalStateException "File not opened" on a closed file; failures of the
// file itself are the IOException (or FileNotFoundException) of FileHandle.
class BufferedFile : public ResettableInputStream,
                     public SeekableOutputStream,
                     private InputBuffer,
                     private OutputBuffer {
public:
    // Size of the block an open makes when there is none.
    static constexpr int DefaultBufferSize = 8192;

    BufferedFile();
    ~BufferedFile() override;

    // Copies up to `length` bytes: the count, -1 at end of file.
    int read(char* into, int length) override;
    // Moves forward by up to `count` bytes, never past the end of the file
    // (and not at all from a position beyond it); returns how far it moved.
    // Throws IllegalArgumentException "Negative skip.".
    long long skip(long long count) override;
    // Remembers the position for reset(); it survives re-opening. Throws
    // IllegalArgumentException "Negative readLimit passed".
    void mark(int readLimit) override;
    // seek to the marked position. Throws IllegalStateException "no position
    // marked".
    void reset() override;
    long long getPosition() const override;

    // Replaces the block by one of `size` bytes; nothing when the size is the
    // same. Throws IllegalStateException "initializeBuffer called for open
    // file", or IllegalArgumentException "buffer size must be positive".
    virtual void initializeBuffer(int size);
    // Opens with the FileHandle mode bits; the position is 0, or the end of
    // the file with FileModeAppend. A failed open leaves the file closed.
    virtual void open(CString const& path, unsigned mode, Ptr<SecurityAttr const> attr);
    // Opens a duplicate of a standard stream; positions and direction stay
    // as they are, the window starts empty. Throws IllegalArgumentException
    // "invalid FileStdFile for BufferedFile::openStd" for any other value.
    virtual void openStd(FileStdFile which);
    // Writes out waiting data, then exchanges the handles; the position
    // becomes that of the new descriptor (0 when closed or unknown).
    virtual void swapHandle(FileHandle& other);
    // Writes out waiting data and cuts the file at the position.
    virtual void truncate();
    // Shortens the file to `offset` bytes, which must not lie beyond the
    // position: waiting data is cut back, or the file is cut. Throws the
    // IllegalArgumentException of OutputBuffer::trySeekBackDiscarding.
    virtual void seekBackAndTruncate(long long offset);
    // Writes out waiting data and closes. The handle is closed also when
    // writing out fails; that failure is then thrown.
    virtual void close();
    virtual bool isOpen() const;
    // Replaces `line` with the next line without its ending ("\n", "\r\n");
    // false at end of file. See InputBuffer::getTextLine.
    virtual bool getTextLine(String& line);
    // Points `block` at up to `maxLength` bytes inside the block, valid until
    // the next call, and sets `length`; false at end of file.
    virtual bool getBlock(char*& block, unsigned& length, unsigned maxLength);
    void write(StringDsc const& text) override;
    void flush() override;
    // flush, then fdatasync.
    virtual void sync();
    // Within the read-ahead data without a system call.
    void seek(long long offset) override;
    // The text and a line feed.
    virtual void writeln(StringDsc const& text);
    virtual FileInfo getFileInfo() const;
    // For tests of failing closes: puts the 12 bytes "unsaved data" into the
    // block and closes the descriptor without writing them, so that the next
    // flush or close fails with EBADF.
    virtual void debugCloseFlushFails();
    // The channel of the buffers to the file: FileHandle::read and write.
    int bufferRead(char* into, int room) override;
    void bufferWrite(char const* data, int length) override;

    // Writes out waiting data and moves to the end of the file.
    void seekEof();
    // Drops the data waiting to be written; the position goes back by its
    // length.
    void discardUnflushedData();

private:
    void checkOpen() const;
    void makeBlock(int size);
    void wipeBlock();
    // Writing side live and empty at `position`.
    void startWriting(long long position);
    void switchToReading();
    void switchToWriting();

    FileHandle _handle;
    int _bufferSize;
    char* _buffer;
    bool _reading;
    long long _mark;
};

#endif
