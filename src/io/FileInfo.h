// FileInfo: the stat record of an open descriptor or a named file.
#ifndef TVLO_IO_FILEINFO_H
#define TVLO_IO_FILEINFO_H

#include <cstdint>
#include <sys/stat.h>

#include "lang/String.h"
#include "util/BinaryTime.h"

// Exactly the system's stat record (64-bit offsets), with a few accessors. A
// plain value, copied freely.
class FileInfo : public stat {
public:
    FileInfo() : stat() {}

    // fstat of an open descriptor. Throws IOException "Error obtaining file
    // information" with the errno.
    static FileInfo getByHandle(int descriptor);
    // stat of a path, following links. Throws FileNotFoundException or
    // IOException "Error obtaining information on file <path>".
    static FileInfo getByName(CString const& path);

    long long getEof() const { return st_size; }
    bool isSameFileAs(FileInfo const& other) const { return st_ino == other.st_ino && st_dev == other.st_dev; }
    bool inSameFileSystemAs(FileInfo const& other) const { return st_dev == other.st_dev; }
    // The whole file-type field is compared, so block devices and sockets,
    // which share the directory bit, are not directories.
    bool isDirectory() const { return S_ISDIR(st_mode); }
    uint32_t getOwnerUid() const { return st_uid; }
    uint32_t getOwnerGid() const { return st_gid; }
    BinaryTime getLastModificationTime() const { return BinaryTime::fromTimet(st_mtime); }
};

#endif
