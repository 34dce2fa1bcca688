// File: path normalisation, the stat cache, queries and changes on the file system.
#include "io/File.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "io/FileHandle.h"
#include "io/ScopedDescriptor.h"
#include "io/SystemError.h"
#include "lang/Exception.h"
#include "lib/IOException.h"
#include "util/LinkedList.h"

// Implements a path object whose text is normalized at construction, with queries, changes,
// listings, tree removal and numbered rotation of the file it names. Type, size, time and owner
// are answered through getStat, which calls stat again unless the object's cache is enabled and
// already holds what is asked; children listed with their entry type start with such a cache. Tree
// removal alternates between removeEntriesOf and removeEntryAt, working on open directory
// descriptors, with paths serving for messages. Code that reports a failed system call copies
// errno first, because building the message could change it.
char const File::separatorChar = '/';
StringDsc const File::separator("/", 1);

namespace {

// Bits of _knownInfo and of getStat's `needed`, telling which parts of _stat are filled in.
// KnownAll is their sum, 1+2+4+8+16 = 31, so a new bit has to be added there too.
constexpr int KnownExistence = 1;
constexpr int KnownType = 2;
constexpr int KnownModificationTime = 4;
constexpr int KnownSize = 8;
constexpr int KnownOwnerAndMode = 16;
constexpr int KnownAll = 31;

bool isDot(char const* p, int len) { return len == 1 && p[0] == '.'; }
bool isDotDot(char const* p, int len) { return len == 2 && p[0] == '.' && p[1] == '.'; }

int skipSlashes(char const* p, int i, int n) {
    while (i < n && p[i] == '/')
        ++i;
    return i;
}

int componentEnd(char const* p, int i, int n) {
    while (i < n && p[i] != '/')
        ++i;
    return i;
}

String childPath(StringDsc const& parentPath, StringDsc const& name) {
    // An empty parent must not be joined: "" + "/" + "a" would turn a relative name into the
    // absolute "/a". A parent of "/" gives "//a", which normalize reduces to "/a".
    if (parentPath.length == 0) return File::normalize(name);
    return File::normalize(ioText({parentPath, File::separator, name}));
}

// The exception of a failed change of `what` ("ownership", "permissions").
[[noreturn]] void throwChangeError(char const* what, String const& path, int err) {
    if (err == ENOENT) throw FileNotFoundException(ioText({"Unable to change ", what, " of \"", path, "\""}));
    throw IOException(ioText({"Error changing ", what, " of \"", path, "\""}), err);
}

// The directory stream of one listing, closed on every path.
class DirStream {
public:
    explicit DirStream(DIR* dir) : _dir(dir) {}
    ~DirStream() { ::closedir(_dir); }
    DirStream(DirStream const&) = delete;
    DirStream& operator=(DirStream const&) = delete;
    DIR* get() const { return _dir; }

private:
    DIR* _dir;
};

// Whether `st` has the owner `uid` and group `gid` asked for; -1 asks for
// no change.
bool isOwnedAsAsked(struct stat const& st, long long uid, long long gid) {
    return (uid == -1 || uid == static_cast<long long>(st.st_uid)) &&
           (gid == -1 || gid == static_cast<long long>(st.st_gid));
}

// A directory opened for walking by descriptor: never through a symbolic
// link, never blocking on a special file. -1 with errno set when it fails.
int openDirectoryAt(int parent, char const* name) {
    // O_NOFOLLOW guards only the last component of `name`. removeEntryAt passes single entry
    // names, so there it covers the whole step.
    return retryInterrupted(
        [&] { return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
}

void removeEntriesOf(int dirFd, String const& path);

// Removes the entry `name` of the directory open at `parent`, whose path is
// `path`: a directory with everything below it, anything else (a symbolic
// link above all) as it is. What the name refers to is decided by the
// opening itself, so a directory swapped for a link is never entered. A
// name gone meanwhile is nothing to remove.
void removeEntryAt(int parent, char const* name, String const& path) {
    int fd = openDirectoryAt(parent, name);
    if (fd != -1) {
        // The descriptor is handed over and closed by this call, also when it throws. The entries
        // have to go first, since AT_REMOVEDIR removes only an empty directory.
        removeEntriesOf(fd, path);
        if (::unlinkat(parent, name, AT_REMOVEDIR) == -1) {
            int err = errno;
            if (err != ENOENT) throwIOError(ioText({"Error removing directory ", path}), err);
        }
        return;
    }
    int err = errno;
    if (err == ENOENT) return;
    // ENOTDIR: not a directory; ELOOP: a symbolic link.
    if (err != ENOTDIR && err != ELOOP) throwIOError(ioText({"Error listing files in ", path}), err);
    if (retryInterrupted([&] { return ::unlinkat(parent, name, 0); }) == -1) {
        err = errno;
        if (err != ENOENT) throwIOError(ioText({"Error deleting file ", path}), err);
    }
}

// Removes everything below the directory open at `dirFd` (taken over and
// closed here); `path` names it in messages. The names are read first, so
// that removing does not disturb the reading.
void removeEntriesOf(int dirFd, String const& path) {
    // On success the stream owns `dirFd` and closes it; on failure the descriptor is still ours,
    // hence the explicit close below, after errno has been saved.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        int err = errno;
        ::close(dirFd);
        throwIOError(ioText({"Error listing files in ", path}), err);
    }
    DirStream stream(dir);
    String names; // each name followed by a NUL
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        struct dirent* entry = ::readdir(stream.get());
        if (!entry) {
            int err = errno;
            if (err != 0) throw IOException(ioText({"Error listing files in ", path}), err);
            break;
        }
        int nameLength = static_cast<int>(strlen(entry->d_name));
        if (isDot(entry->d_name, nameLength) || isDotDot(entry->d_name, nameLength)) continue;
        // A file name cannot contain a NUL, so it separates the names unambiguously: "a" and "bc"
        // are kept as "a\0bc\0", and the loop below steps by length plus one.
        names.append(StringDsc(entry->d_name, nameLength)).append('\0');
    }
    for (int i = 0; i < names.length;) {
        char const* name = names.pointer + i;
        int nameLength = static_cast<int>(strlen(name));
        i += nameLength + 1;
        // The entry is removed relative to the open directory, so renaming a parent meanwhile does
        // not redirect the removal. The stream stays open during the recursion, which costs one
        // descriptor per level of nesting.
        removeEntryAt(::dirfd(stream.get()), name, childPath(path, StringDsc(name, nameLength)));
    }
}

} // namespace

// Works on the text alone, without asking the file system, so ".." is resolved without regard to
// symbolic links. Runs of slashes collapse and trailing ones vanish: "/a//b/" becomes "/a/b".
// Absolute paths undo the last kept component at "..", while relative ones look ahead for it.
String File::normalize(StringDsc const& path) {
    char const* p = path.pointer;
    int const n = path.length;
    bool const absolute = n > 0 && p[0] == '/';
    int const rootLength = absolute ? 1 : 0;
    String result;
    if (absolute) result.append('/');
    int i = skipSlashes(p, rootLength, n);
    while (i < n) {
        int const cStart = i;
        int const cEnd = componentEnd(p, i, n);
        int const cLength = cEnd - cStart;
        i = skipSlashes(p, cEnd, n);
        // True while nothing but the root has been kept. It decides whether a separator is needed,
        // and is true again after ".." has emptied an absolute path.
        bool const firstComponent = result.length == rootLength;
        // A "." is dropped except where it is the last component and nothing has been kept before
        // it: "./a" becomes "a", but "." stays ".".
        if (isDot(p + cStart, cLength) && (!firstComponent || i < n)) continue;
        if (absolute && isDotDot(p + cStart, cLength)) {
            // Removes the last component kept; nothing to remove at the root.
            if (!firstComponent) {
                int slash = result.length - 1;
                while (slash > 0 && result.pointer[slash] != '/')
                    --slash;
                // Cuts the separator along with the component, but keeps the root's own slash:
                // "/a/b" shrinks to length 2, "/a", and "/a" to length 1, "/".
                result.SetLength(slash == 0 ? 1 : slash);
            }
            continue;
        }
        if (!absolute) {
            int const nEnd = componentEnd(p, i, n);
            // In a relative path a component followed directly by ".." is skipped together with
            // it: "a/../b" gives "b". A leading ".." has nothing to cancel and is kept, so "../a"
            // stays as it is.
            if (isDotDot(p + i, nEnd - i) && !isDotDot(p + cStart, cLength)) {
                i = skipSlashes(p, nEnd, n);
                continue;
            }
        }
        if (!firstComponent) result.append('/');
        result.append(StringDsc(p + cStart, cLength));
    }
    return result;
}

int File::rootSepPosition(StringDsc const& path) { return path.length > 0 && path.pointer[0] == '/' ? 0 : -1; }

File::File(StringDsc const& path)
    : _path(normalize(path)), _statCacheEnabled(false), _knownInfo(0), _statValid(false), _stat() {}

File::File(Ptr<File const> parent, StringDsc const& name)
    : _path(parent ? childPath(parent->_path, name) : normalize(name)), _statCacheEnabled(false), _knownInfo(0),
      _statValid(false), _stat() {}

// A child of listFiles that knows it exists and, when the entry tells, its type.
File::File(String const& path, unsigned char entryType)
    : _path(path), _statCacheEnabled(true), _knownInfo(KnownExistence), _statValid(true), _stat() {
    if (entryType != DT_UNKNOWN) {
        _knownInfo |= KnownType;
        // The entry types are the file type bits of st_mode shifted down by 12: DT_DIR is 4, and 4
        // << 12 is 0x4000, S_IFDIR. Permissions, size and owner stay unknown, so asking for them
        // still leads to a stat.
        _stat.st_mode = static_cast<mode_t>(entryType) << 12;
    }
}

// Folds ASCII capitals, so "A" and "a" hash alike although equals tells them apart; equal paths
// still get equal hashes. For "ab" the result is 97 * 5 + 98 = 583. The sum is kept unsigned so
// that it wraps without undefined overflow.
int32_t File::hashCode() const {
    uint32_t hash = 0;
    for (int i = 0; i < _path.length; ++i) {
        signed char c = static_cast<signed char>(_path.pointer[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<signed char>(tolower(c));
        hash += static_cast<uint32_t>(static_cast<int32_t>(c));
        if (i + 1 < _path.length) hash *= 5;
    }
    return static_cast<int32_t>(hash);
}

bool File::equals(Ptr<Object> const& other) const {
    File const* file = dynamic_cast<File const*>(other.get());
    return file && file->_path.length == _path.length &&
           memcmp(file->_path.pointer, _path.pointer, static_cast<size_t>(_path.length)) == 0;
}

Ptr<File> File::newChild(CString const& name) { return new File(childPath(_path, name)); }

String File::getName() const {
    int slash = _path.length - 1;
    while (slash >= 0 && _path.pointer[slash] != '/')
        --slash;
    // Without a slash the loop ends at -1, so the substring starts at 0 and the whole path is the
    // name. For "/" the name is empty.
    return String(_path.substring(slash + 1, _path.length));
}

String File::getNameWithoutExtension() const {
    String name = getName();
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives an empty string.
    for (int i = name.length - 1; i >= 0; --i)
        if (name.pointer[i] == '.') return String(name.substring(0, i));
    return name;
}

String File::getExtension() const {
    String name = getName();
    for (int i = name.length - 1; i >= 0; --i)
        if (name.pointer[i] == '.') return String(name.substring(i, name.length));
    // A name without a dot has an empty extension. Otherwise the dot is part of the result: "a.gz"
    // gives ".gz".
    return String();
}

Ptr<File> File::getParentFile() const {
    int slash = _path.length - 1;
    while (slash >= 0 && _path.pointer[slash] != '/')
        --slash;
    // Neither a bare name nor the root has a parent, so callers must expect a null Ptr.
    if (slash < 0 || (_path.length == 1 && slash == 0)) return Ptr<File>();
    // The slash is included so that "/a" yields "/" rather than an empty path; for "a/b" the
    // constructor normalizes "a/" to "a".
    return new File(_path.substring(0, slash + 1));
}

bool File::isWildcard() const {
    for (int i = 0; i < _path.length; ++i) {
        char c = _path.pointer[i];
        if (c == '*' || c == '?' || c == '[') return true;
    }
    return false;
}

int File::getStat(int needed) const {
    // The cache serves only when every needed bit is known: needing 9 with 3 known leaves bit 8,
    // so stat is called.
    if (_statCacheEnabled && (needed & ~_knownInfo) == 0) return 0;
    if (retryInterrupted([&] { return ::stat(_path.pointer, &_stat); }) == -1) {
        // _knownInfo is kept, so a later call can return 0 from the cache although the last stat
        // failed. That is why callers test _statValid as well as the result.
        _statValid = false;
        return errno;
    }
    _statValid = true;
    _knownInfo = KnownAll;
    return 0;
}

// stat follows symbolic links, so a link whose target is missing does not exist here. Every other
// stat failure, such as a forbidden directory on the way, also reads as false.
bool File::exists() const { return getStat(KnownExistence) == 0 && _statValid; }

bool File::isFile() const { return getStat(KnownExistence | KnownType) == 0 && _statValid && S_ISREG(_stat.st_mode); }

bool File::isDirectory() const {
    return getStat(KnownExistence | KnownType) == 0 && _statValid && S_ISDIR(_stat.st_mode);
}

// These three ask the system each time, bypassing the stat cache. access judges by the real user
// and group ids, not the effective ones.
bool File::isReadable() const { return ::access(_path.pointer, R_OK) == 0; }
bool File::isWritable() const { return ::access(_path.pointer, W_OK) == 0; }
bool File::isExecutable() const { return ::access(_path.pointer, X_OK) == 0; }

BinaryTime File::lastModified() const {
    if (getStat(KnownExistence | KnownModificationTime) != 0 || !_statValid) return BinaryTime::zero();
    return BinaryTime::fromTimet(_stat.st_mtime);
}

long long File::length() const {
    // 0 stands for a missing file and for anything but a regular file as well as for an empty one,
    // so the result alone does not show that the file exists.
    if (getStat(KnownExistence | KnownType | KnownSize) != 0 || !_statValid || !S_ISREG(_stat.st_mode)) return 0;
    return _stat.st_size;
}

void File::setLength(long long length) {
    if (retryInterrupted([&] { return ::truncate(_path.pointer, static_cast<off_t>(length)); }) == -1) {
        int err = errno;
        throwIOError(ioText({"Error truncating file ", _path}), err, ": file not found");
    }
}

// Both ids are obtained by a fresh stat, so this throws when either path cannot be examined.
bool File::isInSameFileSystemAs(Ptr<File const> other) const { return getId()->isInSameFileSystemAs(other->getId()); }

Ptr<SecurityAttr> File::getSecurityAttr() const {
    if (getStat(KnownExistence | KnownOwnerAndMode) != 0 || !_statValid)
        throw FileNotFoundException(ioText({"Error obtaining security attributes of ", _path}));
    return new SecurityAttr(_stat.st_uid, _stat.st_gid, _stat.st_mode);
}

bool File::createNewFile(Ptr<SecurityAttr const> attr) const {
    FileHandle handle;
    if (!createNewFile(handle, attr)) return false;
    // Taken while the descriptor is still open, since after a failed close it could no longer
    // identify the file that was made.
    FileInfo const made = handle.getFileInfo();
    try {
        handle.close();
    } catch (IOException const&) {
        // A file whose close failed may not hold what was meant for it.
        try {
            // A failure of this cleanup is swallowed, so that the `throw` below passes on the
            // failure of the close itself.
            deleteIfRefersTo(made);
        } catch (IOException const&) {
        }
        throw;
    }
    return true;
}

bool File::createNewFile(FileHandle& handle, Ptr<SecurityAttr const> const& attr) const {
    try {
        handle.open(_path, FileModeWrite | FileModeCreate, attr);
    } catch (IOException const& e) {
        // An existing file is an ordinary answer, not an error; in that case `handle` has not been
        // opened on it.
        if (e.getStatus() == EEXIST) return false;
        throw;
    }
    return true;
}

bool File::mkdir(Ptr<SecurityAttr const> attr) const {
    // Without attributes only the owner gets access. The process umask still applies to either
    // mode.
    if (::mkdir(_path.pointer, attr ? static_cast<mode_t>(attr->getMode()) : 0700) == -1) {
        int err = errno;
        if (err == EEXIST) return false;
        throw IOException(ioText({"Error creating directory ", _path}), err);
    }
    if (attr && attr->asksForOtherOwner()) giveMadeDirectory(attr->getUid(), attr->getGid());
    return true;
}

bool File::refersTo(FileInfo const& made) const {
    FileInfo named;
    // lstat looks at the name itself, so a symbolic link to the made file does not count as that
    // file. A failed lstat is taken as a different file, which leaves the name untouched.
    if (retryInterrupted([&] { return ::lstat(_path.pointer, &named); }) == -1) return false;
    return named.isSameFileAs(made);
}

bool File::deleteIfRefersTo(FileInfo const& made) const {
    if (!refersTo(made)) return false;
    if (retryInterrupted([&] { return ::unlink(_path.pointer); }) == -1) {
        int err = errno;
        if (err == ENOENT) return false;
        throw IOException(ioText({"Error deleting file ", _path}), err);
    }
    return true;
}

void File::giveMadeDirectory(long long uid, long long gid) const {
    // The directory is changed through a descriptor of it, never through a
    // link put in its place after it was made.
    int fd = openDirectoryAt(AT_FDCWD, _path.pointer);
    if (fd == -1) {
        int err = errno;
        // A link or non-directory at the name means the directory made is gone, so both are
        // reported as ENOENT, which throwChangeError turns into FileNotFoundException.
        throwChangeError("ownership", _path, err == ELOOP || err == ENOTDIR ? ENOENT : err);
    }
    ScopedDescriptor directory(fd);
    struct stat st;
    int rc = retryInterrupted([&] { return ::fstat(fd, &st); });
    // With the right owner already in place fchown is not called at all, so a process without the
    // right to change ownership still succeeds.
    if (rc == 0 && isOwnedAsAsked(st, uid, gid)) return;
    // An id of -1 converts to the all-ones value that fchown takes as "leave unchanged". If fstat
    // failed, this is skipped and its errno is reported below.
    if (rc == 0) rc = retryInterrupted([&] { return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)); });
    if (rc == -1) {
        int err = errno;
        // Removed only while the name is still the directory made here.
        if (pathNamesDescriptor(_path.pointer, fd)) ::rmdir(_path.pointer);
        throwChangeError("ownership", _path, err);
    }
}

void File::delet() const {
    struct stat st;
    // lstat, so that a symbolic link is deleted itself, even when it points to a directory. A real
    // directory goes through rmdir and must be empty; deleteTree is the call that empties it
    // first.
    if (retryInterrupted([&] { return ::lstat(_path.pointer, &st); }) == -1) {
        int err = errno;
        // Missing, or below something that is no directory: nothing to delete.
        if (err == ENOENT || err == ENOTDIR) return;
        throw IOException(ioText({"Error deleting file ", _path}), err);
    }
    if (S_ISDIR(st.st_mode)) {
        if (::rmdir(_path.pointer) == -1) {
            int err = errno;
            throwIOError(ioText({"Error removing directory ", _path}), err, ": file not found");
        }
        return;
    }
    if (retryInterrupted([&] { return ::unlink(_path.pointer); }) == -1) {
        int err = errno;
        throwIOError(ioText({"Error deleting file ", _path}), err, ": file not found");
    }
}

void File::deleteTree() const {
    // Opened without following a link: a link is removed by delet() alone.
    int fd = openDirectoryAt(AT_FDCWD, _path.pointer);
    if (fd != -1) {
        // The descriptor is taken over and closed there. The emptied directory itself is left for
        // delet().
        removeEntriesOf(fd, _path);
    } else {
        int err = errno;
        if (err != ENOENT && err != ENOTDIR && err != ELOOP)
            throwIOError(ioText({"Error listing files in ", _path}), err);
    }
    delet();
}

void File::renameTo(Ptr<File> dest) const {
    // rename replaces an existing destination file in one step and works only within one file
    // system; there is no fallback to copying.
    if (::rename(_path.pointer, dest->_path.pointer) == -1) {
        int err = errno;
        throwIOError(ioText({"Error renaming file ", _path, " to ", dest->_path}), err);
    }
}

Ptr<LinkedList> File::listFiles(int flags) const { return listFiles("*", flags); }

Ptr<LinkedList> File::listFiles(CString const& pattern, int flags) const {
    Ptr<LinkedList> result(new LinkedList());
    DIR* dir = ::opendir(_path.pointer);
    if (!dir) {
        int err = errno;
        throwIOError(ioText({"Error listing files in ", _path}), err);
    }
    DirStream stream(dir);
    // readdir on a stream of this call alone is re-entrant.
    for (;;) {
        // Reset for each entry, since the calls in the loop body may leave errno set and the end
        // of the directory would then look like a failure.
        errno = 0;
        struct dirent* entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0) {
                int err = errno;
                throw IOException(ioText({"Error listing files in ", _path}), err);
            }
            break;
        }
        char const* name = entry->d_name;
        int nameLength = static_cast<int>(strlen(name));
        if (isDot(name, nameLength) || isDotDot(name, nameLength)) continue;
        // Flags of 0 give a leading dot no special treatment, so "*" also returns hidden files.
        // The result keeps the order of readdir, which is not sorted.
        if (::fnmatch(pattern.pointer, name, 0) != 0) continue;
        String path = childPath(_path, StringDsc(name, nameLength));
        // With the flag, a child starts with its existence and type cached, saving a stat per
        // entry; without it, the child has no cache and each question asks the file system.
        if (flags & ListFilesUseEntryType)
            result->addLast(new File(path, entry->d_type));
        else
            result->addLast(new File(path));
    }
    return result;
}

Ptr<LinkedList> File::expandWildcard() const {
    if (!isWildcard()) {
        Ptr<LinkedList> result(new LinkedList());
        // A path without wildcard characters is returned as the single result without checking
        // that it exists.
        result->addLast(new File(_path));
        return result;
    }
    Ptr<File> parent = getParentFile();
    if (!parent) throw IOException(ioText({"Unable to expand wildcard \"", _path, "\": no parent directory"}));
    return parent->listFiles(getName(), 0);
}

int File::compareTo(Ptr<File> other) const {
    int n = _path.length < other->_path.length ? _path.length : other->_path.length;
    for (int i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so bytes from 0x80 up sort after ASCII whatever the
        // signedness of char. When one path is a prefix of the other, the shorter comes first.
        unsigned char a = static_cast<unsigned char>(_path.pointer[i]);
        unsigned char b = static_cast<unsigned char>(other->_path.pointer[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return _path.length - other->_path.length;
}

void File::chown(long long uid, long long gid) const {
    if (uid == -1 && gid == -1) return;
    int err = getStat(KnownExistence | KnownOwnerAndMode);
    // Covers the cached answer with no valid stat behind it: it is treated as a missing file, and
    // _stat is not read.
    if (err == 0 && !_statValid) err = ENOENT;
    if (err != 0) throwChangeError("ownership", _path, err);
    // As in giveMadeDirectory, an owner that already fits is no change, so no privilege is needed
    // for it.
    if (isOwnedAsAsked(_stat, uid, gid)) return;
    auto change = [&] { return ::chown(_path.pointer, static_cast<uid_t>(uid), static_cast<gid_t>(gid)); };
    if (retryInterrupted(change) == -1) {
        err = errno;
        throwChangeError("ownership", _path, err);
    }
}

void File::chmod(unsigned mode) const {
    if (retryInterrupted([&] { return ::chmod(_path.pointer, static_cast<mode_t>(mode)); }) == -1) {
        int err = errno;
        throwChangeError("permissions", _path, err);
    }
}

long long File::getFreeSpace() {
    struct statvfs info;
    if (retryInterrupted([&] { return ::statvfs(_path.pointer, &info); }) == -1) {
        int err = errno;
        throw RuntimeException::withStatus(ioText({"getFreeSpace failed for \"", _path, "\""}), err);
    }
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4096000 bytes.
    return static_cast<long long>(info.f_bavail * info.f_frsize);
}

void File::open(FileHandle& handle, int mode, Ptr<SecurityAttr const> attr) { handle.open(_path, mode, attr); }

Ptr<File::Id> File::getId() const { return Id::get(_path); }

Ptr<File::Id> File::Id::get(CString const& path) {
    struct stat st;
    if (retryInterrupted([&] { return ::stat(path.pointer, &st); }) == -1) {
        int err = errno;
        throwIOError(ioText({"Error obtaining id for file ", path}), err);
    }
    return new Id(st);
}

int32_t File::Id::hashCode() const {
    // Inode and device are the same two fields that equals compares, so two paths to one file,
    // such as hard links, give equal ids with equal hashes.
    return static_cast<int32_t>(static_cast<uint32_t>(_stat.st_ino) ^ static_cast<uint32_t>(_stat.st_dev));
}

bool File::Id::equals(Ptr<Object> const& other) const {
    Id const* id = dynamic_cast<Id const*>(other.get());
    return id && id->_stat.st_dev == _stat.st_dev && id->_stat.st_ino == _stat.st_ino;
}

Ptr<File> getRotatedFile(Ptr<File> file, int n) {
    // Generation 0 is the live file itself. Others append the number to the whole name: generation
    // 2 of "app.log" is "app.log.2" in the same directory.
    if (n <= 0) return file;
    String name = file->getName();
    name.append('.').append(n);
    Ptr<File> parent = file->getParentFile();
    if (parent) return parent->newChild(name);
    return new File(name);
}

// Keeps `n` files counting the live one. With n = 3, "log.2" is deleted, "log.1" becomes "log.2"
// and "log" becomes "log.1"; for n of 1 or less nothing happens.
void rotateFiles(Ptr<File> file, int n) {
    if (n <= 1) return;
    getRotatedFile(file, n - 1)->delet();
    // Runs from the oldest down, so each target name has been vacated before it is used; counting
    // upwards would overwrite generations. Gaps in the numbering are skipped.
    for (int k = n - 2; k >= 1; --k) {
        Ptr<File> generation = getRotatedFile(file, k);
        if (generation->exists()) generation->renameTo(getRotatedFile(file, k + 1));
    }
    // The live file is renamed without an existence check, so a missing one makes this throw after
    // the older generations have already moved. No new live file is created here.
    file->renameTo(getRotatedFile(file, 1));
}
