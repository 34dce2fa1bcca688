// FileHandle: the owner of one POSIX file descriptor, and its open-mode bits.
#ifndef TVLO_IO_FILEHANDLE_H
#define TVLO_IO_FILEHANDLE_H

#include "io/FileInfo.h"
#include "io/IOHandle.h"
#include "io/SecurityAttr.h"
#include "lang/Ptr.h"
#include "lang/String.h"
#include "util/Resources.h"

// Open-mode bits of FileHandle::open, combined with |.
// Read and write; without it read-only, and Existing/Create are ignored.
constexpr int FileModeWrite = 0x01;
// With Write: an existing file may be opened.
constexpr int FileModeExisting = 0x02;
// With Write: a missing file may be created (Create alone: only created).
constexpr int FileModeCreate = 0x04;
// After opening, position at the end.
constexpr int FileModeAppend = 0x08;
// An exclusive flock lock; wins over Shared.
constexpr int FileModeLockExclusive = 0x10;
constexpr int FileModeLockShared = 0x20;
// With a lock bit: wait for the lock instead of failing at once.
constexpr int FileModeLockWait = 0x40;
// Advise the kernel that the whole file will be read.
constexpr int FileModePrefetch = 0x80;

// Owns one file descriptor (-1 when closed) and the mode it was opened with.
// No mode truncates. Reads and writes retry after EINTR, and write finishes
// partial writes. A lock taken at opening is held until close(); release()
// hands the still-locked descriptor on. Not locked: one thread at a time.
class FileHandle : public IOHandle {
public:
    enum StandardFileHandle { StandardInput = 0, StandardOutput = 1, StandardError = 2 };

    FileHandle() : _mode(0), _fd(-1) {}
    // Closes; a failure of the close itself is ignored here.
    ~FileHandle() override;

    // Throws IllegalStateException "File already open" when open,
    // FileNotFoundException "Error opening <path>: file not found", or
    // IOException "Error opening <path>" (or "Error opening (locking) <path>",
    // "(seeking)", "(prefetch)", "Error setting ownership of ...") with the
    // errno. A failed open leaves the handle closed; a file it created is
    // removed only when its ownership could not be set.
    void open(CString const& path, int mode, Ptr<SecurityAttr const> attr);
    // Takes a duplicate of standard input, output or error.
    void open(StandardFileHandle which);
    // Opens a new unnamed regular file (O_TMPFILE) for reading and writing in
    // the directory `path` lies in, with the mode bits of `attr` (else 0600)
    // and its owner; link() names it once it is complete. False, and the
    // handle closed, when no unnamed file can be made there (the file system
    // has none, or the directory refuses it): creating the file under its
    // name then reports the cause in the usual words. Throws
    // IllegalStateException "File already open", or IOException "Error
    // setting ownership of ..." as open does.
    bool openUnnamed(CString const& path, Ptr<SecurityAttr const> const& attr);
    // Gives the open file the name `path`, never replacing anything: false
    // when the name exists. Throws FileNotFoundException "Error opening
    // <path>: file not found" or IOException "Error opening <path>".
    bool link(CString const& path);
    // fsync of the directory `path` lies in, so that names made or removed
    // there survive a crash: "dir/key.pem" -> dir, "key.pem" -> the current
    // directory. Throws IOException "Error syncing directory <directory>".
    static void syncParentDirectory(CString const& path);

    bool isOpen() const override { return _fd != -1; }
    // Unlocks and closes; nothing when closed. Throws IOException with the
    // status when the close system call reports an error (the descriptor is
    // gone all the same and the handle is closed).
    void close() override;
    // The descriptor, now the caller's; the handle is closed without closing
    // it. Throws IllegalStateException on a closed handle.
    int release() override;
    void swapHandle(FileHandle& other);

    // One read of at most `size` bytes: the count, or -1 at end of file.
    // Throws IOException with the errno (EBADF on a closed handle).
    int read(char* buffer, int size) override;
    // All `length` bytes; nothing for length <= 0. Throws IOException with
    // the errno, or ENOSPC when a write takes none of the bytes.
    void write(char const* data, int length) override;
    void write(StringDsc const& text) { write(text.pointer, text.length); }

    long long getPosition() const;
    void seek(long long offset);
    void seekEof();
    // Cuts the file at the current position.
    void truncate();
    long long length() const;
    void sync();
    FileInfo getFileInfo() const;
    // What one open FileHandle uses: one file handle.
    static Resources getMaxResources();

    int getMode() const { return _mode; }

private:
    // Closes the descriptor, unlocking first when the mode locks; 0 or the
    // errno of a failed close.
    int closeDescriptor();
    // Closes after a failed step of open and throws `message` with `err`.
    [[noreturn]] void failOpen(String const& message, int err);
    // Gives the open file the owner `attr` asks for, if any; on failure
    // removes it first when `removeOnFailure` and the path still names it.
    void setOwner(CString const& path, SecurityAttr const& attr, bool removeOnFailure);
    // The lock, the position at the end and the read-ahead advice of _mode.
    void applyModeAfterOpening(CString const& path);

    int _mode;
    int _fd;
};

#endif
