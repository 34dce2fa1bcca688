// Tests of FileInfo: records of descriptors and named files.
#include "io/FileInfo.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestSupport.h"
#include "io/FileHandle.h"
#include "lib/IOException.h"

namespace {

// Checks that file records read by path and through an open handle agree on size and identity, and
// that failed lookups throw with the errno name in the message. The fixture's tests create their
// own files under a temporary directory and compare records with values they set or read from the
// process. The last test needs no files, so it stands outside the fixture.
class FileInfoTest : public TempDirTest {};

} // namespace

// The accessors on a file, a hard link to it, another file and a directory.
TEST_F(FileInfoTest, Accessors) {
    std::string a = path("a"), b = path("b"), hard = path("hard");
    writeFile(a, "12345");
    writeFile(b, "");
    // A hard link shares device and inode with its target, so the two names must compare as one
    // file.
    ASSERT_EQ(0, link(a.c_str(), hard.c_str()));
    // Whole seconds with zero nanoseconds let the later comparison with fromTimet be exact.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, a.c_str(), times, 0));

    FileInfo info = FileInfo::getByName(a.c_str());
    EXPECT_EQ(5, info.getEof());
    EXPECT_FALSE(info.isDirectory());
    EXPECT_EQ(geteuid(), info.getOwnerUid());
    EXPECT_EQ(getegid(), info.getOwnerGid());
    EXPECT_EQ(BinaryTime::fromTimet(1000000000), info.getLastModificationTime());
    EXPECT_TRUE(info.isSameFileAs(FileInfo::getByName(hard.c_str())));
    EXPECT_FALSE(info.isSameFileAs(FileInfo::getByName(b.c_str())));
    EXPECT_TRUE(info.inSameFileSystemAs(FileInfo::getByName(b.c_str())));
    // procfs is a separate mount with its own device number.
    EXPECT_FALSE(info.inSameFileSystemAs(FileInfo::getByName("/proc/self")));
    EXPECT_TRUE(FileInfo::getByName(_dir.c_str()).isDirectory());
    // A block or character device is no directory.
    EXPECT_FALSE(FileInfo::getByName("/dev/null").isDirectory());

    FileHandle handle;
    handle.open(a.c_str(), 0, nullptr);
    FileInfo byHandle = handle.getFileInfo();
    EXPECT_TRUE(byHandle.isSameFileAs(info));
    EXPECT_EQ(5, byHandle.getEof());
}

TEST_F(FileInfoTest, Failures) {
    std::string missing = path("missing");
    EXPECT_THROW_MSG(FileInfo::getByName(missing.c_str()), FileNotFoundException,
                     "Error obtaining information on file " + missing + ", status = ENOENT");
    writeFile(path("f"), "");
    // Here "f" is a regular file, so resolving "f/x" fails with ENOTDIR rather than ENOENT.
    EXPECT_THROW_MSG(FileInfo::getByName(path("f/x").c_str()), IOException,
                     "Error obtaining information on file " + path("f/x") + ", status = ENOTDIR");
    EXPECT_THROW_MSG(FileInfo::getByHandle(-1), IOException, "Error obtaining file information, status = EBADF");
    // A handle that was never opened must fail just as descriptor -1 does.
    FileHandle closed;
    EXPECT_THROW_MSG(closed.getFileInfo(), IOException, "Error obtaining file information, status = EBADF");
}

TEST(FileHandleResourcesTest, OneFileHandle) {
    Resources r = FileHandle::getMaxResources();
    EXPECT_EQ(0, static_cast<int>(r._processes));
    EXPECT_EQ(1, static_cast<int>(r._fileHandles));
    EXPECT_EQ(0, static_cast<int>(r._threads));
}
