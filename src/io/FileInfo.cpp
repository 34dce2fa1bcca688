// FileInfo: fstat and stat with the file layer's exceptions.
#include "io/FileInfo.h"

#include <cerrno>

#include "io/SystemError.h"
#include "lang/AssertionError.h"
#include "lib/IOException.h"

// Both lookups let the system call write straight into the FileInfo, which derives from stat,
// retry it when a signal interrupts it, and turn a failure into an exception.
FileInfo FileInfo::getByHandle(int descriptor) {
    FileInfo info;
    if (retryInterrupted([&] { return ::fstat(descriptor, &info); }) == -1) {
        int rc = errno;
        TVLO_ASSERT(rc != StatusFileDoesNotExist);
        throw IOException("Error obtaining file information", rc);
    }
    return info;
}

FileInfo FileInfo::getByName(CString const& path) {
    FileInfo info;
    if (retryInterrupted([&] { return ::stat(path.pointer, &info); }) == -1) {
        // errno is saved first because building the message may change it.
        int err = errno;
        throwIOError(ioText({"Error obtaining information on file ", path}), err);
    }
    return info;
}
