// Tests of making new files: File::createNewFile with its handle and its
// clean-up, the identity checks before removal, and FileHandle's unnamed files.
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestSupport.h"
#include "io/File.h"
#include "io/FileHandle.h"
#include "lib/IOException.h"

namespace {

// When set, the next close() of this binary closes the descriptor and then
// reports EIO, as a file system that could not write back would.
bool gFailNextClose = false;

} // namespace

extern "C" int close(int fd) {
    long rc = syscall(SYS_close, fd);
    if (gFailNextClose) {
        gFailNextClose = false;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(rc);
}

namespace {

class FileCreateTest : public TempDirTest {};

} // namespace

// The handle stays open on the file that was made: what is written there
// reaches that file even after another file took its name.
TEST_F(FileCreateTest, CreateNewFileHandsOverTheFileItMade) {
    Ptr<File> f = File::New(path("key").c_str());
    FileHandle handle;
    ASSERT_TRUE(f->createNewFile(handle, nullptr));
    ASSERT_TRUE(handle.isOpen());
    FileInfo const made = handle.getFileInfo();
    EXPECT_TRUE(f->refersTo(made));
    ASSERT_EQ(0, rename(path("key").c_str(), path("moved").c_str()));
    writeFile(path("key"), "other");
    EXPECT_FALSE(f->refersTo(made));
    handle.write(StringDsc("secret"));
    handle.close();
    EXPECT_EQ("secret", readFile(path("moved")));
    EXPECT_EQ("other", readFile(path("key")));

    FileHandle second;
    EXPECT_FALSE(f->createNewFile(second, nullptr));
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ("other", readFile(path("key")));
}

// Removal by identity leaves a file that took the name alone.
TEST_F(FileCreateTest, DeleteIfRefersToRemovesOnlyTheFileMade) {
    Ptr<File> f = File::New(path("key").c_str());
    FileHandle handle;
    ASSERT_TRUE(f->createNewFile(handle, nullptr));
    FileInfo const made = handle.getFileInfo();
    ASSERT_EQ(0, unlink(path("key").c_str()));
    ASSERT_EQ(0, symlink("elsewhere", path("key").c_str()));
    EXPECT_FALSE(f->deleteIfRefersTo(made));
    EXPECT_TRUE(present(path("key")));

    Ptr<File> g = File::New(path("mine").c_str());
    FileHandle mine;
    ASSERT_TRUE(g->createNewFile(mine, nullptr));
    EXPECT_TRUE(g->deleteIfRefersTo(mine.getFileInfo()));
    EXPECT_FALSE(present(path("mine")));
    EXPECT_FALSE(g->deleteIfRefersTo(mine.getFileInfo()));
}

// A close that fails after the creation leaves no file behind: the file may
// not hold what was meant for it. The failure is reported.
TEST_F(FileCreateTest, CreateNewFileRemovesTheFileWhenItsCloseFails) {
    Ptr<File> f = File::New(path("key").c_str());
    gFailNextClose = true;
    EXPECT_THROW_MSG(f->createNewFile(nullptr), IOException, "IOException, status = EIO");
    gFailNextClose = false;
    EXPECT_FALSE(present(path("key")));
}

// An unnamed file appears under its name only when linked, never replaces an
// existing name, and gets 0600 less the umask.
TEST_F(FileCreateTest, UnnamedFileAppearsWhenLinked) {
    std::string const target = path("key.pem");
    FileHandle handle;
    if (!handle.openUnnamed(target.c_str(), nullptr)) GTEST_SKIP() << "no unnamed files on this file system";
    handle.write(StringDsc("complete"));
    EXPECT_FALSE(present(target));
    writeFile(path("taken"), "old");
    EXPECT_FALSE(handle.link(path("taken").c_str()));
    EXPECT_EQ("old", readFile(path("taken")));
    mode_t const mask = umask(022);
    umask(mask);
    EXPECT_TRUE(handle.link(target.c_str()));
    handle.close();
    EXPECT_EQ("complete", readFile(target));
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(0600 & ~mask, st.st_mode & 07777);
}

// Where no unnamed file can be made, openUnnamed says so and leaves the
// handle closed; a link into a missing directory and the sync of one are
// the file layer's errors, naming the path.
TEST_F(FileCreateTest, UnnamedFileFailures) {
    FileHandle handle;
    EXPECT_FALSE(handle.openUnnamed(path("missing/key.pem").c_str(), nullptr));
    EXPECT_FALSE(handle.isOpen());

    if (!handle.openUnnamed(path("key.pem").c_str(), nullptr)) GTEST_SKIP() << "no unnamed files on this file system";
    std::string const missing = path("missing/key.pem");
    EXPECT_THROW_MSG(handle.link(missing.c_str()), FileNotFoundException,
                     "Error opening " + missing + ": file not found, status = ENOENT");
    EXPECT_THROW_MSG(FileHandle::syncParentDirectory(missing.c_str()), IOException,
                     "Error syncing directory " + path("missing") + ", status = ENOENT");
    FileHandle::syncParentDirectory(path("key.pem").c_str());
}
