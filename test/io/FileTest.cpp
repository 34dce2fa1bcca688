// Tests of File: normalisation, names, queries and changes on the real file system.
#include "io/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ForkedChild.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "io/FileHandle.h"
#include "lib/IOException.h"
#include "util/LinkedList.h"

namespace {

// When set, the next mkdir of gSwapAfterMkdir is followed at once by another
// process's move: the new directory goes and a link to gSwapTarget takes its
// place, before the caller can do anything more with the name.
std::string gSwapAfterMkdir;
std::string gSwapTarget;

// When set, the directory gSwapBeforeOpening (or its entry
// gSwapBeforeOpeningName, opened relative to its parent) is moved to
// gSwapMovedTo just before it is opened, and a link to gSwapTarget takes its
// place: another process's move between a walk's look and its opening.
std::string gSwapBeforeOpening;
std::string gSwapBeforeOpeningName;
std::string gSwapMovedTo;

// When set, the entry gRemoveBeforeName of a directory open for a walk is
// moved out of the tree to gRemovedTo just before the walk opens it (with
// gRemoveAtUnlink, before it unlinks it instead): another process's removal
// between the walk's listing and its own step.
std::string gRemoveBeforeName;
std::string gRemovedTo;
bool gRemoveAtUnlink = false;

void removeIfArmed(int dir, char const* name, bool unlinking) {
    if (gRemoveBeforeName.empty() || dir == AT_FDCWD || gRemoveBeforeName != name || gRemoveAtUnlink != unlinking)
        return;
    gRemoveBeforeName.clear();
    if (syscall(SYS_renameat, dir, name, AT_FDCWD, gRemovedTo.c_str()) != 0) _exit(98);
}

void swapIfArmed(int dir, char const* path) {
    if (gSwapBeforeOpening.empty()) return;
    bool const named = gSwapBeforeOpening == path || (dir != AT_FDCWD && gSwapBeforeOpeningName == path);
    if (!named) return;
    std::string const armed = gSwapBeforeOpening;
    gSwapBeforeOpening.clear();
    if (::rename(armed.c_str(), gSwapMovedTo.c_str()) != 0 || symlink(gSwapTarget.c_str(), armed.c_str()) != 0)
        _exit(97);
}

} // namespace

// Every opendir and openat of the test binary comes through these.
extern "C" DIR* opendir(char const* path) {
    swapIfArmed(AT_FDCWD, path);
    static auto const next = reinterpret_cast<DIR* (*)(char const*)>(dlsym(RTLD_NEXT, "opendir"));
    return next(path);
}

extern "C" int openat(int dir, char const* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    swapIfArmed(dir, path);
    removeIfArmed(dir, path, false);
    return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}

extern "C" int unlinkat(int dir, char const* path, int flags) {
    removeIfArmed(dir, path, true);
    return static_cast<int>(syscall(SYS_unlinkat, dir, path, flags));
}

// Every mkdir of the test binary comes here; unarmed it is the system call.
extern "C" int mkdir(char const* path, mode_t mode) {
    int rc = static_cast<int>(syscall(SYS_mkdir, path, mode));
    if (rc == 0 && !gSwapAfterMkdir.empty() && gSwapAfterMkdir == path) {
        gSwapAfterMkdir.clear();
        if (syscall(SYS_rmdir, path) != 0 || symlink(gSwapTarget.c_str(), path) != 0) _exit(97);
    }
    return rc;
}

namespace {

class FileTest : public TempDirTest {
protected:
    Ptr<File> file(std::string const& name) const { return File::New(path(name).c_str()); }
};

std::string pathOf(Ptr<File> const& f) { return str(f->getPath()); }

// The names of the listed files, sorted.
std::vector<std::string> names(Ptr<LinkedList> const& list) {
    std::vector<std::string> out;
    for (Ptr<ListIterator> it = list->iterator(); it->hasNext();)
        out.push_back(str(Ptr<File>(it->next())->getName()));
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// The canonical form of every path; ".." in an absolute path removes what is before it.
TEST(FileNormalizeTest, Table) {
    struct Case {
        char const* given;
        char const* stored;
    } const cases[] = {
        {"/usr//local/./lib/", "/usr/local/lib"},
        {"a/b/../c", "a/c"},
        {"a/b/../../c", "a/../c"},
        {"/a/b/../../c", "/c"},
        {"/a/./../b", "/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/../../..", "/"},
        {"/../a", "/a"},
        {"../a", "../a"},
        {"a/./../b", "a/../b"},
        {"a/..", ""},
        {"./a", "a"},
        {".", "."},
        {"./", "."},
        {"/.", "/."},
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"a//b///", "a/b"},
        {"../..", "../.."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(c.stored, str(File::normalize(c.given)));
        EXPECT_EQ(c.stored, str(File(c.given).getPath()));
    }
}

// Names, extensions and parents need no file system.
TEST(FileNamesTest, NamesAndParents) {
    struct Case {
        char const* path;
        char const* name;
        char const* base;
        char const* extension;
        char const* parent; // null: none
    } const cases[] = {
        {"/var/log/a.tar.gz", "a.tar.gz", "a.tar", ".gz", "/var/log"},
        {"dir/.profile", ".profile", "", ".profile", "dir"},
        {"plain", "plain", "plain", "", nullptr},
        {"/a", "a", "a", "", "/"},
        {"/", "", "", "", nullptr},
        {"", "", "", "", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        File f(c.path);
        EXPECT_EQ(c.name, str(f.getName()));
        EXPECT_EQ(c.base, str(f.getNameWithoutExtension()));
        EXPECT_EQ(c.extension, str(f.getExtension()));
        Ptr<File> parent = f.getParentFile();
        if (c.parent) {
            ASSERT_TRUE(parent);
            EXPECT_EQ(c.parent, pathOf(parent));
        } else {
            EXPECT_FALSE(parent);
        }
    }
    EXPECT_FALSE(File("").isAbsolute());
    EXPECT_FALSE(File("a/b").isAbsolute());
    EXPECT_TRUE(File("/a").isAbsolute());
    EXPECT_EQ(0, File::rootSepPosition("/x"));
    EXPECT_EQ(-1, File::rootSepPosition("x"));
    EXPECT_EQ('/', File::separatorChar);
    EXPECT_EQ("/", str(File::separator));

    EXPECT_EQ("x", str(File(Ptr<File const>(new File("")), "x").getPath()));
    EXPECT_EQ("x", str(File(Ptr<File const>(), "./x").getPath()));
    EXPECT_EQ("/tmp/x", str(File(Ptr<File const>(new File("/tmp")), "/x").getPath()));
    EXPECT_EQ("/x", pathOf(File::New("/")->newChild("x")));
    EXPECT_EQ("a/c", pathOf(File::New("a/b")->newChild("../c")));

    for (char const* w : {"a/*.pem", "a/?", "a/[ab]"})
        EXPECT_TRUE(File(w).isWildcard()) << w;
    EXPECT_FALSE(File("a/b.pem").isWildcard());
}

// equals is exact, hashCode ignores case, compareTo orders unsigned bytes then length.
TEST(FileNamesTest, EqualityHashAndOrder) {
    Ptr<File> lower = File::New("/tmp/abc"), upper = File::New("/TMP/ABC");
    EXPECT_FALSE(lower->equals(upper));
    EXPECT_TRUE(lower->equals(File::New("/tmp//abc/")));
    EXPECT_FALSE(lower->equals(Ptr<Object>(new SecurityAttr(-1, -1, 0))));
    EXPECT_FALSE(lower->equals(Ptr<Object>()));
    EXPECT_EQ(lower->hashCode(), upper->hashCode());
    // "ab": 'a' * 5 + 'b'; a byte above 127 counts as negative.
    EXPECT_EQ(97 * 5 + 98, File("ab").hashCode());
    EXPECT_EQ(97 * 5 - 1, File("a\xff").hashCode());
    EXPECT_EQ(0, File("").hashCode());

    EXPECT_EQ(-1, File("a").compareTo(File::New("ab")));
    EXPECT_EQ(1, File("b").compareTo(File::New("ab")));
    EXPECT_EQ(0, File("ab").compareTo(File::New("ab")));
    EXPECT_EQ(1, File("a\xff").compareTo(File::New("ab")));
    EXPECT_EQ(2, File("abc").compareTo(File::New("a")));
}

// createNewFile reserves a name exclusively with 0600 and never touches an existing file.
TEST_F(FileTest, CreateNewFile) {
    Ptr<File> f = file("key.pem");
    mode_t old = umask(022);
    EXPECT_TRUE(f->createNewFile(nullptr));
    umask(old);
    struct stat st;
    ASSERT_EQ(0, stat(path("key.pem").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(0, st.st_size);

    writeFile(path("key.pem"), "secret");
    EXPECT_FALSE(f->createNewFile(nullptr));
    EXPECT_EQ("secret", readFile(path("key.pem")));

    std::string deep = path("no/such/dir");
    EXPECT_THROW_MSG(File::New(deep.c_str())->createNewFile(nullptr), FileNotFoundException,
                     "Error opening " + deep + ": file not found, status = ENOENT");
    EXPECT_THROW_MSG(File::New(path("key.pem/x").c_str())->createNewFile(nullptr), IOException,
                     "Error opening " + path("key.pem/x") + ", status = ENOTDIR");
}

// delet removes files, links and empty directories; a missing path is no error,
// any other failure to look at the path is.
TEST_F(FileTest, Delet) {
    writeFile(path("f"), "x");
    ASSERT_EQ(0, ::mkdir(path("d").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(path("full").c_str(), 0700));
    writeFile(path("full/inner"), "x");
    ASSERT_EQ(0, symlink(path("full").c_str(), path("link").c_str()));

    file("f")->delet();
    EXPECT_FALSE(present(path("f")));
    file("d")->delet();
    EXPECT_FALSE(present(path("d")));
    file("link")->delet(); // the link, not the directory it points to
    EXPECT_FALSE(present(path("link")));
    EXPECT_TRUE(present(path("full/inner")));
    file("missing")->delet();
    File::New("")->delet();

    EXPECT_THROW_MSG(file("full")->delet(), IOException,
                     "Error removing directory " + path("full") + ", status = ENOTEMPTY");
    std::string tooLong = path(std::string(300, 'n'));
    EXPECT_THROW_MSG(File::New(tooLong.c_str())->delet(), IOException,
                     "Error deleting file " + tooLong + ", status = ENAMETOOLONG");
    // A path below a regular file names nothing to delete, like a missing one.
    writeFile(path("plain"), "x");
    File::New(path("plain/x").c_str())->delet();
    EXPECT_TRUE(present(path("plain")));
}

// A file in a directory without write permission cannot be deleted.
TEST_F(FileTest, DeletWithoutPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which may delete in any directory";
    ASSERT_EQ(0, ::mkdir(path("ro").c_str(), 0700));
    writeFile(path("ro/f"), "x");
    ASSERT_EQ(0, ::chmod(path("ro").c_str(), 0500));
    EXPECT_THROW_MSG(file("ro/f")->delet(), IOException, "Error deleting file " + path("ro/f") + ", status = EACCES");
    ::chmod(path("ro").c_str(), 0700);
}

// deleteTree removes everything below a directory and never enters a link.
TEST_F(FileTest, DeleteTreeStaysInsideTheTree) {
    ASSERT_EQ(0, ::mkdir(path("outside").c_str(), 0700));
    writeFile(path("outside/keep"), "x");
    ASSERT_EQ(0, ::mkdir(path("tree").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(path("tree/sub").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(path("tree/sub/deeper").c_str(), 0700));
    writeFile(path("tree/.hidden"), "x");
    writeFile(path("tree/sub/deeper/f"), "x");
    ASSERT_EQ(0, symlink(path("outside").c_str(), path("tree/sub/dirlink").c_str()));
    ASSERT_EQ(0, symlink(path("outside/keep").c_str(), path("tree/filelink").c_str()));
    ASSERT_EQ(0, symlink(path("outside").c_str(), path("toplink").c_str()));

    file("toplink")->deleteTree(); // a link to a directory given itself
    EXPECT_FALSE(present(path("toplink")));
    EXPECT_TRUE(present(path("outside/keep")));

    file("tree")->deleteTree();
    EXPECT_FALSE(present(path("tree")));
    EXPECT_TRUE(present(path("outside/keep")));

    writeFile(path("single"), "x");
    file("single")->deleteTree();
    EXPECT_FALSE(present(path("single")));
    file("missing")->deleteTree();
}

// A directory swapped for a link to another tree between the walk's look at
// it and its opening is never entered: the other tree keeps its files.
TEST_F(FileTest, DeleteTreeDoesNotFollowADirectorySwappedForALink) {
    ASSERT_EQ(0, ::mkdir(path("victim").c_str(), 0700));
    writeFile(path("victim/precious"), "x");
    ASSERT_EQ(0, ::mkdir(path("tree").c_str(), 0700));
    writeFile(path("tree/a"), "x");
    ASSERT_EQ(0, ::mkdir(path("tree/sub").c_str(), 0700));
    writeFile(path("tree/sub/inner"), "x");
    gSwapBeforeOpening = path("tree/sub");
    gSwapBeforeOpeningName = "sub";
    gSwapTarget = path("victim");
    gSwapMovedTo = path("moved");
    file("tree")->deleteTree();
    EXPECT_TRUE(gSwapBeforeOpening.empty()); // the swap took place
    gSwapBeforeOpening.clear();
    EXPECT_TRUE(present(path("victim/precious")));
    EXPECT_FALSE(present(path("tree")));
    EXPECT_TRUE(present(path("moved/inner"))); // moved away by the other process
}

// An entry that someone else removes while deleteTree walks is nothing to
// delete: a file or a directory gone before the walk opens it or before it
// unlinks it. The rest of the tree goes all the same.
TEST_F(FileTest, DeleteTreeTakesEntriesRemovedMeanwhile) {
    struct Case {
        char const* name;
        bool atUnlink;
    } const cases[] = {{"f", false}, {"f", true}, {"sub", false}, {"sub", true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.atUnlink ? " before its unlink" : " before its opening"));
        ASSERT_EQ(0, ::mkdir(path("tree").c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(path("tree/sub").c_str(), 0700));
        writeFile(path("tree/f"), "x");
        writeFile(path("tree/g"), "x");
        if (!c.atUnlink) writeFile(path("tree/sub/inner"), "x");
        gRemovedTo = path("gone");
        gRemoveAtUnlink = c.atUnlink;
        gRemoveBeforeName = c.name;
        EXPECT_NO_THROW(file("tree")->deleteTree());
        EXPECT_TRUE(gRemoveBeforeName.empty()); // the removal took place
        gRemoveBeforeName.clear();
        EXPECT_FALSE(present(path("tree")));
        EXPECT_TRUE(present(path("gone")));
        file("gone")->deleteTree();
    }
}

// mkdir creates with 0700 or the attribute's bits and says whether it did.
TEST_F(FileTest, Mkdir) {
    mode_t old = umask(022);
    EXPECT_TRUE(file("d")->mkdir(nullptr));
    EXPECT_FALSE(file("d")->mkdir(nullptr));
    EXPECT_TRUE(file("e")->mkdir(new SecurityAttr(-1, static_cast<int64_t>(getegid()), 0755)));
    umask(old);
    struct stat st;
    ASSERT_EQ(0, stat(path("d").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    ASSERT_EQ(0, stat(path("e").c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
    EXPECT_FALSE(file("d")->mkdir(nullptr));
    EXPECT_THROW_MSG(file("x/y")->mkdir(nullptr), IOException,
                     "Error creating directory " + path("x/y") + ", status = ENOENT");
}

// A directory whose requested owner cannot be set is removed again; root sets it.
TEST_F(FileTest, MkdirWithOwner) {
    uid_t other = geteuid() == 65534 ? 65533 : 65534;
    Ptr<SecurityAttr const> attr(new SecurityAttr(other, -1, 0700));
    if (geteuid() == 0) {
        EXPECT_TRUE(file("owned")->mkdir(attr));
        struct stat st;
        ASSERT_EQ(0, stat(path("owned").c_str(), &st));
        EXPECT_EQ(other, st.st_uid);
    } else {
        EXPECT_THROW_MSG(file("owned")->mkdir(attr), IOException,
                         "Error changing ownership of \"" + path("owned") + "\", status = EPERM");
        EXPECT_FALSE(present(path("owned")));
    }
}

// An owner the process may not give (here a child that gave up root) fails
// with EPERM and leaves no directory.
TEST_F(FileTest, MkdirWithAnOwnerNotAllowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ASSERT_EQ(0, ::chmod(path("").c_str(), 0711));
    ASSERT_EQ(0, ::mkdir(path("shared").c_str(), 0777));
    ASSERT_EQ(0, ::chmod(path("shared").c_str(), 0777));
    std::string made = path("shared/d");
    ForkedChild child([&] {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 2;
        try {
            File::New(made.c_str())->mkdir(new SecurityAttr(0, -1, 0700));
        } catch (IOException const& e) {
            bool expected = e.getStatus() == EPERM &&
                            std::string(e.what()) == "Error changing ownership of \"" + made + "\", status = EPERM";
            return expected ? 0 : 3;
        }
        return 4;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(0, child.waitReady());
    child.letGo();
    EXPECT_FALSE(present(made));
}

// The owner is given to the directory that mkdir made, never to what another
// process put in its place: a link to another file leaves that file alone.
TEST_F(FileTest, MkdirWithOwnerDoesNotFollowASwappedInLink) {
    writeFile(path("victim"), "x");
    uid_t other = geteuid() == 65534 ? 65533 : 65534;
    gSwapAfterMkdir = path("d");
    gSwapTarget = path("victim");
    EXPECT_THROW_MSG(file("d")->mkdir(new SecurityAttr(other, -1, 0700)), FileNotFoundException,
                     "Unable to change ownership of \"" + path("d") + "\", status = ENOENT");
    gSwapAfterMkdir.clear();
    struct stat st;
    ASSERT_EQ(0, lstat(path("victim").c_str(), &st));
    EXPECT_EQ(geteuid(), st.st_uid);
    ASSERT_EQ(0, lstat(path("d").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // the other process's link stays
}

// The queries on files, directories and missing paths.
TEST_F(FileTest, Queries) {
    writeFile(path("f"), "12345");
    ASSERT_EQ(0, ::mkdir(path("d").c_str(), 0700));
    ASSERT_EQ(0, symlink(path("f").c_str(), path("link").c_str()));
    ASSERT_EQ(0, symlink(path("gone").c_str(), path("dangling").c_str()));
    struct Case {
        char const* name;
        bool exists, isFile, isDirectory;
        long long length;
    } const cases[] = {
        {"f", true, true, false, 5},          {"d", true, false, true, 0},
        {"link", true, true, false, 5}, // queries follow links
        {"dangling", false, false, false, 0}, {"missing", false, false, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<File> f = file(c.name);
        EXPECT_EQ(c.exists, f->exists());
        EXPECT_EQ(c.isFile, f->isFile());
        EXPECT_EQ(c.isDirectory, f->isDirectory());
        EXPECT_EQ(c.length, f->length());
        EXPECT_EQ(c.exists, f->isReadable());
    }
    // Ordinary files stat afresh on every query.
    Ptr<File> f = file("f");
    EXPECT_EQ(5, f->length());
    writeFile(path("f"), "1234567");
    EXPECT_EQ(7, f->length());
    unlink(path("f").c_str());
    EXPECT_FALSE(f->exists());
    EXPECT_EQ(ENOENT, f->getStat(1));

    writeFile(path("x"), "");
    ::chmod(path("x").c_str(), 0700);
    EXPECT_TRUE(file("x")->isExecutable());
    EXPECT_TRUE(file("x")->isWritable());
    EXPECT_FALSE(file("missing")->isWritable());
}

// The modification time, or zero for a missing path.
TEST_F(FileTest, LastModified) {
    writeFile(path("f"), "");
    struct timespec times[2] = {{1234567890, 0}, {1234567890, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path("f").c_str(), times, 0));
    EXPECT_EQ(BinaryTime::fromTimet(1234567890), file("f")->lastModified());
    EXPECT_TRUE(file("missing")->lastModified().isZero());
}

// Owner and full mode word of a file; a missing file has none.
TEST_F(FileTest, SecurityAttributes) {
    writeFile(path("f"), "");
    ::chmod(path("f").c_str(), 0640);
    Ptr<SecurityAttr> attr = file("f")->getSecurityAttr();
    EXPECT_EQ(static_cast<int64_t>(geteuid()), attr->getUid());
    EXPECT_EQ(static_cast<int64_t>(getegid()), attr->getGid());
    EXPECT_EQ(static_cast<uint32_t>(S_IFREG | 0640), attr->getMode());
    EXPECT_THROW_MSG(file("missing")->getSecurityAttr(), FileNotFoundException,
                     "Error obtaining security attributes of " + path("missing") + ", status = ENOENT");
    EXPECT_THROW_MSG(file("f/x")->getSecurityAttr(), FileNotFoundException,
                     "Error obtaining security attributes of " + path("f/x") + ", status = ENOENT");
}

// chmod, chown and setLength change the file or report why not.
TEST_F(FileTest, ChmodChownSetLength) {
    writeFile(path("f"), "abcdef");
    Ptr<File> f = file("f");
    f->chmod(0604);
    EXPECT_EQ(static_cast<uint32_t>(S_IFREG | 0604), f->getSecurityAttr()->getMode());
    f->setLength(2);
    EXPECT_EQ("ab", readFile(path("f")));
    f->setLength(4);
    EXPECT_EQ(std::string("ab\0\0", 4), readFile(path("f")));
    f->chown(-1, -1);
    f->chown(geteuid(), getegid()); // already so: no system call needed
    long long other = geteuid() == 65534 ? 65533 : 65534;
    if (geteuid() == 0) {
        f->chown(other, -1);
        EXPECT_EQ(other, f->getSecurityAttr()->getUid());
        EXPECT_EQ(static_cast<int64_t>(getegid()), f->getSecurityAttr()->getGid());
    } else {
        EXPECT_THROW_MSG(f->chown(other, -1), IOException,
                         "Error changing ownership of \"" + path("f") + "\", status = EPERM");
    }

    std::string m = path("missing");
    Ptr<File> missing = file("missing");
    EXPECT_THROW_MSG(missing->chmod(0600), FileNotFoundException,
                     "Unable to change permissions of \"" + m + "\", status = ENOENT");
    EXPECT_THROW_MSG(missing->chown(0, 0), FileNotFoundException,
                     "Unable to change ownership of \"" + m + "\", status = ENOENT");
    EXPECT_THROW_MSG(missing->setLength(0), FileNotFoundException,
                     "Error truncating file " + m + ": file not found, status = ENOENT");
    EXPECT_THROW_MSG(file("f/x")->chmod(0600), IOException,
                     "Error changing permissions of \"" + path("f/x") + "\", status = ENOTDIR");
    EXPECT_THROW_MSG(file("f/x")->chown(0, 0), IOException,
                     "Error changing ownership of \"" + path("f/x") + "\", status = ENOTDIR");
    EXPECT_THROW_MSG(File::New(_dir.c_str())->setLength(0), IOException,
                     "Error truncating file " + _dir + ", status = EISDIR");
}

// renameTo moves, replacing the destination; a missing source is FileNotFoundException.
TEST_F(FileTest, RenameTo) {
    writeFile(path("a"), "A");
    writeFile(path("b"), "B");
    file("a")->renameTo(file("b"));
    EXPECT_FALSE(present(path("a")));
    EXPECT_EQ("A", readFile(path("b")));
    EXPECT_THROW_MSG(file("a")->renameTo(file("c")), FileNotFoundException,
                     "Error renaming file " + path("a") + " to " + path("c") + ", status = ENOENT");
    ASSERT_EQ(0, ::mkdir(path("d").c_str(), 0700));
    writeFile(path("d/x"), "");
    EXPECT_THROW_MSG(file("b")->renameTo(file("d")), IOException,
                     "Error renaming file " + path("b") + " to " + path("d") + ", status = EISDIR");
}

// listFiles: patterns under fnmatch, dot names included, "." and ".." never.
TEST_F(FileTest, ListFiles) {
    writeFile(path("a.pem"), "");
    writeFile(path(".hidden.pem"), "");
    writeFile(path("b.dns"), "");
    ASSERT_EQ(0, ::mkdir(path("sub").c_str(), 0700));
    Ptr<File> dir = File::New(_dir.c_str());
    EXPECT_EQ((std::vector<std::string>{".hidden.pem", "a.pem", "b.dns", "sub"}), names(dir->listFiles(0)));
    EXPECT_EQ((std::vector<std::string>{".hidden.pem", "a.pem"}), names(dir->listFiles("*.pem", 0)));
    EXPECT_TRUE(names(dir->listFiles("*.none", 0)).empty());
    Ptr<LinkedList> list = dir->listFiles("sub", 0);
    ASSERT_EQ(1, list->size());
    EXPECT_EQ(path("sub"), pathOf(Ptr<File>(list->getFirst())));

    EXPECT_THROW_MSG(file("missing")->listFiles(0), FileNotFoundException,
                     "Error listing files in " + path("missing") + ", status = ENOENT");
    EXPECT_THROW_MSG(file("a.pem")->listFiles(0), IOException,
                     "Error listing files in " + path("a.pem") + ", status = ENOTDIR");
}

// Children listed with the entry type answer existence and type from the
// directory entry, and everything else from one stat that they then keep.
TEST_F(FileTest, ListFilesWithEntryType) {
    writeFile(path("f"), "123");
    ASSERT_EQ(0, ::mkdir(path("d").c_str(), 0700));
    ASSERT_EQ(0, symlink(path("f").c_str(), path("link").c_str()));
    Ptr<LinkedList> list = File::New(_dir.c_str())->listFiles(ListFilesUseEntryType);
    ASSERT_EQ(3, list->size());
    std::vector<Ptr<File>> children;
    for (Ptr<ListIterator> it = list->iterator(); it->hasNext();)
        children.push_back(Ptr<File>(it->next()));
    // Remove everything: the cached answers stay.
    unlink(path("f").c_str());
    unlink(path("link").c_str());
    rmdir(path("d").c_str());
    for (Ptr<File> const& child : children) {
        std::string name = str(child->getName());
        SCOPED_TRACE(name);
        EXPECT_TRUE(child->exists());
        EXPECT_EQ(name == "f", child->isFile());
        EXPECT_EQ(name == "d", child->isDirectory());
    }
    // A child whose entry is still there is asked for its size: one stat, kept.
    writeFile(path("g"), "12345");
    Ptr<File> g(File::New(_dir.c_str())->listFiles("g", ListFilesUseEntryType)->getFirst());
    EXPECT_EQ(5, g->length());
    writeFile(path("g"), "1");
    EXPECT_EQ(5, g->length());
    EXPECT_EQ(0, g->getStat(31));
}

// Wildcards in the last component expand within the parent.
TEST_F(FileTest, ExpandWildcard) {
    writeFile(path("x1.log"), "");
    writeFile(path("x2.log"), "");
    writeFile(path("y.log"), "");
    EXPECT_EQ((std::vector<std::string>{"x1.log", "x2.log"}), names(file("x?.log")->expandWildcard()));
    EXPECT_EQ((std::vector<std::string>{"x1.log"}), names(file("x[!2].log")->expandWildcard()));
    Ptr<LinkedList> plain = file("none.log")->expandWildcard();
    ASSERT_EQ(1, plain->size());
    EXPECT_EQ(path("none.log"), pathOf(Ptr<File>(plain->getFirst())));
    EXPECT_THROW_MSG(File::New("*.log")->expandWildcard(), IOException,
                     "Unable to expand wildcard \"*.log\": no parent directory");
    EXPECT_THROW_MSG(file("nodir/*")->expandWildcard(), FileNotFoundException,
                     "Error listing files in " + path("nodir") + ", status = ENOENT");
}

// File ids tell files and file systems apart.
TEST_F(FileTest, IdsAndFileSystems) {
    writeFile(path("a"), "");
    writeFile(path("b"), "");
    ASSERT_EQ(0, link(path("a").c_str(), path("hard").c_str()));
    Ptr<File::Id> a = file("a")->getId();
    EXPECT_TRUE(a->equals(file("hard")->getId()));
    EXPECT_EQ(a->hashCode(), file("hard")->getId()->hashCode());
    EXPECT_FALSE(a->equals(file("b")->getId()));
    EXPECT_FALSE(a->equals(Ptr<Object>(file("a"))));
    EXPECT_TRUE(a->isInSameFileSystemAs(file("b")->getId()));
    EXPECT_TRUE(file("a")->isInSameFileSystemAs(file("b")));
    EXPECT_FALSE(file("a")->isInSameFileSystemAs(File::New("/proc/self")));
    struct stat st;
    ASSERT_EQ(0, stat(path("a").c_str(), &st));
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(st.st_ino) ^ static_cast<uint32_t>(st.st_dev)), a->hashCode());
    EXPECT_THROW_MSG(File::Id::get(path("missing").c_str()), FileNotFoundException,
                     "Error obtaining id for file " + path("missing") + ", status = ENOENT");
    EXPECT_THROW_MSG(file("a/x")->getId(), IOException,
                     "Error obtaining id for file " + path("a/x") + ", status = ENOTDIR");
}

TEST_F(FileTest, FreeSpace) {
    Ptr<File> dir = File::New(_dir.c_str());
    EXPECT_GT(dir->getFreeSpace(), 0);
    EXPECT_THROW_MSG(file("missing")->getFreeSpace(), RuntimeException,
                     "getFreeSpace failed for \"" + path("missing") + "\", status = ENOENT");
}

// File::open opens the handle on the path.
TEST_F(FileTest, OpenThroughFile) {
    Ptr<File> f = file("o");
    FileHandle handle;
    f->open(handle, FileModeWrite | FileModeCreate, nullptr);
    handle.write(StringDsc("data"));
    handle.close();
    EXPECT_EQ("data", readFile(path("o")));
}

TEST(FileRotationTest, RotatedNames) {
    Ptr<File> log = File::New("/var/log/x.log");
    EXPECT_EQ("/var/log/x.log.3", pathOf(getRotatedFile(log, 3)));
    EXPECT_EQ(log.get(), getRotatedFile(log, 0).get());
    EXPECT_EQ(log.get(), getRotatedFile(log, -1).get());
    EXPECT_EQ("x.log.12", pathOf(getRotatedFile(File::New("x.log"), 12)));
}

// Rotation frees the file's own name, drops the oldest generation and moves
// over gaps.
TEST_F(FileTest, RotateFiles) {
    writeFile(path("x.log"), "now");
    writeFile(path("x.log.1"), "one");
    writeFile(path("x.log.3"), "three");
    rotateFiles(file("x.log"), 4);
    EXPECT_FALSE(present(path("x.log")));
    EXPECT_EQ("now", readFile(path("x.log.1")));
    EXPECT_EQ("one", readFile(path("x.log.2")));
    EXPECT_FALSE(present(path("x.log.3")));

    rotateFiles(file("x.log"), 1); // nothing
    EXPECT_TRUE(present(path("x.log.1")));
    EXPECT_THROW_MSG(rotateFiles(file("x.log"), 3), FileNotFoundException,
                     "Error renaming file " + path("x.log") + " to " + path("x.log.1") + ", status = ENOENT");
    // The generations moved before the failing last rename.
    EXPECT_EQ("now", readFile(path("x.log.2")));
    EXPECT_FALSE(present(path("x.log.1")));
}
