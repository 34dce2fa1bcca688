// File: a normalised path and the file-system operations on it; File::Id.
#ifndef TVLO_IO_FILE_H
#define TVLO_IO_FILE_H

#include <cstdint>
#include <sys/stat.h>

#include "io/SecurityAttr.h"
#include "lang/Object.h"
#include "lang/String.h"
#include "util/BinaryTime.h"

class FileHandle;
class FileInfo;
class LinkedList;

// Flag of listFiles: the children answer exists, isFile and isDirectory from
// the directory entry, without a stat of their own.
constexpr int ListFilesUseEntryType = 1;

// Names one POSIX path, normalised once when the object is made, and carries
// the queries and changes on it. Queries stat afresh each time, except on the
// children listFiles makes with ListFilesUseEntryType, which cache. Failures
// are exceptions (FileNotFoundException for a missing path, IOException with
// the errno otherwise) and leave no descriptor or directory stream open. Not
// locked: a const query may rewrite the stat cache, so one thread at a time
// per object; different objects on the same path are independent.
class File : public Object {
public:
    // The identity of a file: its device and inode, taken when made.
    class Id;

    static char const separatorChar;
    static StringDsc const separator;

    explicit File(StringDsc const& path);
    // parent path + "/" + name, or the name alone when the parent's path is
    // empty (or the parent null): ("/tmp", "/x") -> "/tmp/x".
    File(Ptr<File const> parent, StringDsc const& name);
    static Ptr<File> New(CString const& path) { return new File(path); }

    // The canonical form kept in every File: "/usr//local/./lib/" ->
    // "/usr/local/lib", "a/b/../c" -> "a/c", "/a/b/../../c" -> "/c". In a
    // relative path a ".." cancels only the component just before it, so
    // "a/b/../../c" -> "a/../c"; in an absolute one it removes the component
    // before it and is dropped at the root.
    static String normalize(StringDsc const& path);
    // 0 when the path starts with "/", else -1.
    static int rootSepPosition(StringDsc const& path);
    static bool isUnc(StringDsc const&) { return false; }
    static bool hasDrive(StringDsc const&) { return false; }

    // Case-insensitive, while equals is not.
    int32_t hashCode() const override;
    // Another File with byte-for-byte the same path.
    bool equals(Ptr<Object> const& other) const override;

    virtual Ptr<File> newChild(CString const& name);
    // After the last "/": "/a/b.c" -> "b.c"; "/" -> "".
    virtual String getName() const;
    // "a.tar.gz" -> "a.tar"; ".profile" -> "".
    virtual String getNameWithoutExtension() const;
    // "a.tar.gz" -> ".gz"; ".profile" -> ".profile"; "a" -> "".
    virtual String getExtension() const;
    virtual String getPath() const { return _path; }
    // Null for a path without "/" and for "/"; "/a" -> "/", "a/b" -> "a".
    virtual Ptr<File> getParentFile() const;
    virtual bool isAbsolute() const { return _path.length > 0 && _path.pointer[0] == '/'; }
    // The path contains "*", "?" or "[".
    virtual bool isWildcard() const;

    // Any stat failure counts as non-existence.
    virtual bool exists() const;
    virtual bool isFile() const;
    virtual bool isDirectory() const;
    // access() with R_OK, W_OK, X_OK; never cached.
    virtual bool isReadable() const;
    virtual bool isWritable() const;
    virtual bool isExecutable() const;
    // The modification time, or BinaryTime::zero() for a missing path.
    virtual BinaryTime lastModified() const;
    // Size of a regular file; 0 for anything else and a missing path.
    virtual long long length() const;
    // `truncate` to `length` bytes. Throws FileNotFoundException or IOException
    // "Error truncating file <path>".
    virtual void setLength(long long length);
    virtual bool isInSameFileSystemAs(Ptr<File const> other) const;
    // Owner ids and the full mode word (type bits included). Throws
    // FileNotFoundException "Error obtaining security attributes of <path>"
    // whatever the stat failure.
    virtual Ptr<SecurityAttr> getSecurityAttr() const;

    // Creates the file exclusively (mode bits from `attr`, else 0600) and
    // closes it: false, and the file untouched, when it existed. When the
    // close fails, the file is removed (while the name still refers to it)
    // and the failure thrown.
    virtual bool createNewFile(Ptr<SecurityAttr const> attr) const;
    // The same, but hands the new file over open in `handle` (closed on
    // entry), so that what is written goes to the file this call made
    // whatever the name refers to later. False, `handle` closed, when the
    // file existed.
    bool createNewFile(FileHandle& handle, Ptr<SecurityAttr const> const& attr) const;
    // False when the path existed. Throws IOException "Error creating directory
    // <path>"; a directory whose ownership cannot be set is removed again.
    virtual bool mkdir(Ptr<SecurityAttr const> attr) const;
    // Removes the file, link or empty directory; a missing path is no error.
    virtual void delet() const;
    // Whether the path, not following a link, names the file `made` (an
    // fstat of it, FileHandle::getFileInfo): false when it names another
    // file or nothing.
    bool refersTo(FileInfo const& made) const;
    // Removes the path while it names the file `made`; false, and nothing
    // removed, otherwise. Throws IOException "Error deleting file <path>".
    bool deleteIfRefersTo(FileInfo const& made) const;
    // Removes a directory with everything below it, or a single file. Symbolic
    // links are removed as links, never entered. The first failure ends it.
    virtual void deleteTree() const;
    virtual void renameTo(Ptr<File> dest) const;
    // listFiles("*", flags).
    virtual Ptr<LinkedList> listFiles(int flags) const;
    // The entries matching `pattern` under fnmatch without flags (so "*" also
    // matches names starting with "."), "." and ".." left out, as File
    // children in the order the directory gives. Throws FileNotFoundException
    // or IOException "Error listing files in <path>".
    virtual Ptr<LinkedList> listFiles(CString const& pattern, int flags) const;
    // This file alone, or the matches of the last component in the parent.
    virtual Ptr<LinkedList> expandWildcard() const;
    // Unsigned bytes, then the shorter first: ("a", "ab") -> -1.
    virtual int compareTo(Ptr<File> other) const;
    // -1 keeps an id. Throws FileNotFoundException "Unable to change ownership
    // of \"<path>\"" or IOException "Error changing ownership of \"<path>\"".
    virtual void chown(long long uid, long long gid) const;
    virtual void chmod(unsigned mode) const;
    // Bytes available to unprivileged users. Throws RuntimeException
    // "getFreeSpace failed for \"<path>\"" with the status.
    virtual long long getFreeSpace();
    virtual void open(FileHandle& handle, int mode, Ptr<SecurityAttr const> attr);

    Ptr<Id> getId() const;
    // The stat cache: 0 when the bits in `needed` (1 existence, 2 type, 4
    // modification time, 8 size, 16 owner and mode) are known or a fresh stat
    // succeeds, else the errno of that stat.
    int getStat(int needed) const;

private:
    File(String const& path, unsigned char entryType);
    // mkdir's ownership step on the directory it made, through a descriptor;
    // on failure the directory goes while its name still refers to it.
    void giveMadeDirectory(long long uid, long long gid) const;

    String _path;
    bool _statCacheEnabled;
    mutable int _knownInfo;
    mutable bool _statValid;
    mutable struct stat _stat;
};

class File::Id : public Object {
public:
    explicit Id(struct stat const& st) : _stat(st) {}
    // stat of the path. Throws FileNotFoundException or IOException "Error
    // obtaining id for file <path>".
    static Ptr<Id> get(CString const& path);

    int32_t hashCode() const override;
    bool equals(Ptr<Object> const& other) const override;
    virtual bool isInSameFileSystemAs(Ptr<Id> other) const { return other->_stat.st_dev == _stat.st_dev; }

private:
    struct stat _stat;
};

// n <= 0: `file`; else the file named getName() + "." + n beside it:
// ("/var/log/x.log", 3) -> "/var/log/x.log.3".
Ptr<File> getRotatedFile(Ptr<File> file, int n);
// Keeps at most n generations: drops generation n-1, moves each generation k
// that exists to k+1, and renames `file` to generation 1 (failing when it is
// missing). Nothing for n <= 1.
void rotateFiles(Ptr<File> file, int n);

#endif
