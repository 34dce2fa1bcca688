// FileHandle: opening with mode bits, raw reads and writes, positioning.
#include "io/FileHandle.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "io/SystemError.h"
#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

bool locks(int mode) { return (mode & (FileModeLockExclusive | FileModeLockShared)) != 0; }

int openRetrying(char const* path, int flags, mode_t perms) {
    return retryInterrupted([&] { return ::open(path, flags, perms); });
}

// How open() asks for a file: the open(2) access flags, and whether the
// file must be new (exclusive) or may be made when it is missing.
struct OpenRequest {
    int flags;
    bool exclusive;
    bool mayCreate;
};

OpenRequest requestFor(int mode) {
    OpenRequest request = {O_RDONLY, false, false};
    if (!(mode & FileModeWrite)) return request;
    request.flags = O_RDWR;
    int creation = mode & (FileModeExisting | FileModeCreate);
    request.exclusive = creation == FileModeCreate;
    request.mayCreate = creation == (FileModeExisting | FileModeCreate);
    return request;
}

// The descriptor, or -1 with errno. A file is new only when this open made
// it (`created`): an exclusive creation first, then, when the path exists
// already, the plain open of an existing file (which follows a link planted
// there, but never re-owns what it finds).
int openAsAsked(char const* path, OpenRequest const& request, mode_t perms, bool& created) {
    if (!request.exclusive && !request.mayCreate) return openRetrying(path, request.flags, 0);
    int fd = openRetrying(path, request.flags | O_CREAT | O_EXCL, perms);
    if (fd != -1)
        created = true;
    else if (request.mayCreate && errno == EEXIST)
        fd = openRetrying(path, request.flags | O_CREAT, perms);
    return fd;
}

// The directory a new file at `path` goes to: "a/b" -> "a", "b" -> ".",
// "/b" -> "/".
String directoryOf(CString const& path) {
    int slash = path.length - 1;
    while (slash >= 0 && path.pointer[slash] != '/')
        --slash;
    if (slash < 0) return String(".");
    return String(StringDsc(path.pointer, slash == 0 ? 1 : slash));
}

} // namespace

FileHandle::~FileHandle() {
    if (_fd != -1) closeDescriptor();
}

int FileHandle::closeDescriptor() {
    if (locks(_mode)) ::flock(_fd, LOCK_UN);
    int rc = ::close(_fd);
    _fd = -1;
    // Linux frees the descriptor even when close is interrupted, so EINTR is
    // neither retried nor an error.
    return rc == -1 && errno != EINTR ? errno : 0;
}

void FileHandle::failOpen(String const& message, int err) {
    closeDescriptor();
    throw IOException(message, err);
}

void FileHandle::open(CString const& path, int mode, Ptr<SecurityAttr const> attr) {
    if (_fd != -1) throw IllegalStateException("File already open");
    _mode = mode;
    mode_t perms = attr ? static_cast<mode_t>(attr->getMode()) : 0600;
    bool created = false;
    int fd = openAsAsked(path.pointer, requestFor(mode), perms, created);
    if (fd == -1) {
        int err = errno;
        throwIOError(ioText({"Error opening ", path}), err, ": file not found");
    }
    _fd = fd;
    if (created && attr) setOwner(path, *attr, true);
    applyModeAfterOpening(path);
}

void FileHandle::setOwner(CString const& path, SecurityAttr const& attr, bool removeOnFailure) {
    if (!attr.asksForOtherOwner()) return;
    uid_t uid = static_cast<uid_t>(attr.getUid());
    gid_t gid = static_cast<gid_t>(attr.getGid());
    if (retryInterrupted([&] { return ::fchown(_fd, uid, gid); }) != -1) return;
    int err = errno;
    // Removed only while the name is still the file made here.
    if (removeOnFailure && pathNamesDescriptor(path.pointer, _fd)) ::unlink(path.pointer);
    String message = ioText({"Error setting ownership of \"", path, "\" to uid="});
    message.append(static_cast<long long>(attr.getUid())).append(", gid=");
    message.append(static_cast<long long>(attr.getGid()));
    failOpen(message, err);
}

void FileHandle::applyModeAfterOpening(CString const& path) {
    if (locks(_mode)) {
        int operation = (_mode & FileModeLockExclusive) ? LOCK_EX : LOCK_SH;
        if (!(_mode & FileModeLockWait)) operation |= LOCK_NB;
        if (retryInterrupted([&] { return ::flock(_fd, operation); }) == -1) {
            int err = errno;
            failOpen(ioText({"Error opening (locking) ", path}), err);
        }
    }

    if ((_mode & FileModeAppend) && ::lseek(_fd, 0, SEEK_END) == -1) {
        int err = errno;
        failOpen(ioText({"Error opening (seeking) ", path}), err);
    }

    if (_mode & FileModePrefetch) {
        int err = ::posix_fadvise(_fd, 0, 0, POSIX_FADV_WILLNEED);
        if (err != 0) failOpen(ioText({"Error opening (prefetch) ", path}), err);
    }
}

void FileHandle::open(StandardFileHandle which) {
    if (_fd != -1) throw IllegalStateException("File already open");
    static char const* const names[] = {"stdin", "stdout", "stderr"};
    int source = static_cast<int>(which);
    char const* name = names[source];
    if (::fcntl(source, F_GETFD) == -1) {
        int err = errno;
        throw IOException(ioText({name, " unavailable"}), err);
    }
    int fd = ::dup(source);
    if (fd == -1) {
        int err = errno;
        throw IOException(ioText({"Unable to duplicate ", name, " file descriptor"}), err);
    }
    _fd = fd;
    _mode = which == StandardInput ? 0 : FileModeWrite;
}

bool FileHandle::openUnnamed(CString const& path, Ptr<SecurityAttr const> const& attr) {
    if (_fd != -1) throw IllegalStateException("File already open");
    _mode = FileModeWrite;
    mode_t perms = attr ? static_cast<mode_t>(attr->getMode()) : 0600;
    String directory = directoryOf(path);
    int fd = openRetrying(directory.pointer, O_TMPFILE | O_RDWR, perms);
    // No support (EOPNOTSUPP, or EISDIR from a kernel that does not know
    // the flag) or a refusal: the caller's named creation reports it.
    if (fd == -1) return false;
    _fd = fd;
    if (attr) setOwner(path, *attr, false);
    return true;
}

bool FileHandle::link(CString const& path) {
    // The descriptor's own entry in /proc links the unnamed file; without
    // /proc, AT_EMPTY_PATH does the same for a process that may use it.
    char self[40];
    snprintf(self, sizeof self, "/proc/self/fd/%d", _fd);
    int rc = retryInterrupted([&] { return ::linkat(AT_FDCWD, self, AT_FDCWD, path.pointer, AT_SYMLINK_FOLLOW); });
    if (rc == -1 && errno == ENOENT && ::access("/proc/self/fd", F_OK) == -1)
        rc = retryInterrupted([&] { return ::linkat(_fd, "", AT_FDCWD, path.pointer, AT_EMPTY_PATH); });
    if (rc == -1) {
        int err = errno;
        if (err == EEXIST) return false;
        throwIOError(ioText({"Error opening ", path}), err, ": file not found");
    }
    return true;
}

void FileHandle::syncParentDirectory(CString const& path) {
    String directory = directoryOf(path);
    int fd = openRetrying(directory.pointer, O_RDONLY | O_DIRECTORY, 0);
    if (fd == -1) {
        int err = errno;
        throw IOException(ioText({"Error syncing directory ", directory}), err);
    }
    int rc = retryInterrupted([&] { return ::fsync(fd); });
    int err = errno;
    ::close(fd);
    // A file system that cannot sync directories says EINVAL; its names are
    // as safe as it makes them.
    if (rc == -1 && err != EINVAL) throw IOException(ioText({"Error syncing directory ", directory}), err);
}

void FileHandle::close() {
    if (_fd == -1) return;
    int err = closeDescriptor();
    if (err != 0) throw IOException(Status(err));
}

int FileHandle::release() {
    if (_fd == -1) throw IllegalStateException("FileHandle::release invoked on closed handle");
    int fd = _fd;
    _fd = -1;
    return fd;
}

void FileHandle::swapHandle(FileHandle& other) {
    int mode = _mode;
    int fd = _fd;
    _mode = other._mode;
    _fd = other._fd;
    other._mode = mode;
    other._fd = fd;
}

int FileHandle::read(char* buffer, int size) {
    ssize_t n = retryInterrupted([&] { return ::read(_fd, buffer, static_cast<size_t>(size)); });
    if (n == -1) {
        int err = errno;
        throw IOException(Status(err));
    }
    return n == 0 ? -1 : static_cast<int>(n);
}

void FileHandle::write(char const* data, int length) {
    while (length > 0) {
        ssize_t n = retryInterrupted([&] { return ::write(_fd, data, static_cast<size_t>(length)); });
        if (n == -1) {
            int err = errno;
            throw IOException(Status(err));
        }
        // Nothing taken of a non-empty request: the device has no room, and
        // asking again would never end.
        if (n == 0) throw IOException(Status(ENOSPC));
        data += n;
        length -= static_cast<int>(n);
    }
}

long long FileHandle::getPosition() const {
    off_t pos = ::lseek(_fd, 0, SEEK_CUR);
    if (pos == -1) {
        int err = errno;
        throw IOException(Status(err));
    }
    return pos;
}

void FileHandle::seek(long long offset) {
    if (::lseek(_fd, static_cast<off_t>(offset), SEEK_SET) == -1) {
        int err = errno;
        throw IOException(Status(err));
    }
}

void FileHandle::seekEof() {
    if (::lseek(_fd, 0, SEEK_END) == -1) {
        int err = errno;
        throw IOException(Status(err));
    }
}

void FileHandle::truncate() {
    off_t pos = ::lseek(_fd, 0, SEEK_CUR);
    if (pos == -1) {
        int err = errno;
        throw IOException("Error obtaining current file position", err);
    }
    if (retryInterrupted([&] { return ::ftruncate(_fd, pos); }) == -1) {
        int err = errno;
        throw IOException(Status(err));
    }
}

long long FileHandle::length() const {
    struct stat st;
    if (retryInterrupted([&] { return ::fstat(_fd, &st); }) == -1) {
        int err = errno;
        throw IOException("Error obtaining file length", err);
    }
    return st.st_size;
}

void FileHandle::sync() {
    if (retryInterrupted([&] { return ::fdatasync(_fd); }) == -1) {
        int err = errno;
        throw IOException(Status(err));
    }
}

FileInfo FileHandle::getFileInfo() const { return FileInfo::getByHandle(_fd); }

Resources FileHandle::getMaxResources() {
    Resources resources;
    resources.addFileHandles(1);
    return resources;
}
