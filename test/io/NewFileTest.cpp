// Tests of NewFile: the lifecycle, never replacing, discarding, both ways of making the file.
#include "io/NewFile.h"

#include <dirent.h>
#include <set>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestSupport.h"
#include "io/SignalCleanup.h"
#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

class NewFileTest : public TempDirTest {
protected:
    // The names in the directory, "." and ".." left out.
    std::set<std::string> names() const {
        std::set<std::string> found;
        DIR* dir = opendir(_dir.c_str());
        if (dir == nullptr) return found;
        while (dirent* entry = readdir(dir)) {
            std::string const name = entry->d_name;
            if (name != "." && name != "..") found.insert(name);
        }
        closedir(dir);
        return found;
    }
    String target(char const* name = "f.pem") const { return String(path(name).c_str()); }
    int modeOf(std::string const& name) const {
        struct stat st;
        return lstat(path(name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }
};

NewFile::Making const gBothWays[] = {NewFile::UnnamedWherePossible, NewFile::UnderTemporaryName};

char const* wayName(NewFile::Making making) {
    return making == NewFile::UnnamedWherePossible ? "unnamed" : "temporary name";
}

// The stages after which a NewFile may be given up.
enum Stage { Created, Written, Linked, Committed };

} // namespace

// Until link() the final name shows nothing; after commit() and keep() the
// file is there, whole, 0600, and stays when the object goes. Made under a
// temporary name, the file shows only under a hidden name beside the
// target, which the naming removes. The signal handler knows the file from
// the first name it has until keep().
TEST_F(NewFileTest, AppearsWholeUnderItsName) {
    for (NewFile::Making making : gBothWays) {
        SCOPED_TRACE(wayName(making));
        bool const hidden = making == NewFile::UnderTemporaryName;
        {
            NewFile file(target(), making);
            file.create();
            file.write("secret ");
            file.write("text\n");
            file.sync();
            std::set<std::string> const before = names();
            EXPECT_EQ(hidden ? 1 : 0, SignalCleanup::countInUse());
            if (hidden) {
                ASSERT_EQ(1u, before.size());
                std::string const name = *before.begin();
                EXPECT_EQ(".f.pem.", name.substr(0, 7));
                EXPECT_EQ(13u, name.size());
                EXPECT_EQ(0600, modeOf(name));
            } else {
                EXPECT_TRUE(before.empty());
            }
            ASSERT_TRUE(file.link());
            EXPECT_EQ(std::set<std::string>{"f.pem"}, names());
            EXPECT_EQ(1, SignalCleanup::countInUse());
            file.commit();
            file.keep();
            EXPECT_EQ(0, SignalCleanup::countInUse());
        }
        EXPECT_EQ("secret text\n", readFile(path("f.pem")));
        EXPECT_EQ(0600, modeOf("f.pem"));
        ASSERT_EQ(0, unlink(path("f.pem").c_str()));
    }
}

// Given up at any stage before keep(), by the destructor or by discard(),
// the file leaves no name behind, and the handler no longer knows it.
TEST_F(NewFileTest, GivenUpLeavesNothing) {
    for (NewFile::Making making : gBothWays) {
        for (Stage stage : {Created, Written, Linked, Committed}) {
            for (bool explicitly : {false, true}) {
                SCOPED_TRACE(std::string(wayName(making)) + " stage " + std::to_string(stage) +
                             (explicitly ? " discard()" : " destructor"));
                {
                    NewFile file(target(), making);
                    file.create();
                    if (stage >= Written) file.write("text");
                    if (stage >= Linked) {
                        ASSERT_TRUE(file.link());
                    }
                    if (stage >= Committed) file.commit();
                    if (explicitly) {
                        file.discard();
                        EXPECT_TRUE(names().empty());
                        file.discard();
                    }
                }
                EXPECT_TRUE(names().empty());
                EXPECT_EQ(0, SignalCleanup::countInUse());
            }
        }
    }
}

// A name that is taken, by a file or a dangling link, is never replaced: link()
// says so, and discarding leaves what is there.
TEST_F(NewFileTest, NeverReplaces) {
    for (NewFile::Making making : gBothWays) {
        for (bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(wayName(making)) + (dangling ? " dangling link" : " file"));
            if (dangling) {
                ASSERT_EQ(0, symlink(path("nowhere").c_str(), path("f.pem").c_str()));
            } else {
                writeFile(path("f.pem"), "theirs");
            }
            NewFile file(target(), making);
            EXPECT_TRUE(file.nameTaken());
            file.create();
            file.write("ours");
            EXPECT_FALSE(file.link());
            file.discard();
            EXPECT_EQ(std::set<std::string>{"f.pem"}, names());
            EXPECT_EQ(dangling ? "" : "theirs", readFile(path("f.pem")));
            ASSERT_EQ(0, unlink(path("f.pem").c_str()));
        }
    }
    EXPECT_FALSE(NewFile(target()).nameTaken());
}

// A file put in place of the new one after its naming fails the commit, and
// is not removed by the discard: only what the object made goes.
TEST_F(NewFileTest, SwappedNameFailsTheCommit) {
    for (NewFile::Making making : gBothWays) {
        SCOPED_TRACE(wayName(making));
        NewFile file(target(), making);
        file.create();
        file.write("ours");
        ASSERT_TRUE(file.link());
        ASSERT_EQ(0, unlink(path("f.pem").c_str()));
        writeFile(path("f.pem"), "theirs");
        EXPECT_THROW_MSG(file.commit(), IOException, path("f.pem") + " is no longer the file that was created");
        file.discard();
        EXPECT_EQ(std::set<std::string>{"f.pem"}, names());
        EXPECT_EQ("theirs", readFile(path("f.pem")));
        ASSERT_EQ(0, unlink(path("f.pem").c_str()));
    }
}

// A directory that is missing or refuses files fails as making the file
// under its own name would, both ways, and leaves nothing.
TEST_F(NewFileTest, CreationErrorsNameTheTarget) {
    std::string const missing = path("gone/f.pem");
    for (NewFile::Making making : gBothWays) {
        SCOPED_TRACE(wayName(making));
        NewFile file(String(missing.c_str()), making);
        EXPECT_THROW_MSG(file.create(), FileNotFoundException,
                         "Error opening " + missing + ": file not found, status = ENOENT");
        EXPECT_EQ(0, SignalCleanup::countInUse());
    }
    if (geteuid() == 0) return; // root may write anywhere
    ASSERT_EQ(0, mkdir(path("ro").c_str(), 0500));
    NewFile file(String(path("ro/f.pem").c_str()), NewFile::UnderTemporaryName);
    EXPECT_THROW_MSG(file.create(), IOException, "Error opening " + path("ro/f.pem") + ", status = EACCES");
}

// Files committed together, in one directory or two, all have their names
// and are closed; one that is not linked yet fails the whole commit before
// anything is checked, and one whose name was taken over fails it too.
TEST_F(NewFileTest, CommitAll) {
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0700));
    {
        NewFile a(target("a")), b(target("b")), c(target("sub/c"));
        for (NewFile* file : {&a, &b, &c}) {
            file->create();
            file->write(file->getPath());
            ASSERT_TRUE(file->link());
        }
        NewFile::commitAll({&a, &b, &c});
        for (NewFile* file : {&a, &b, &c})
            file->keep();
    }
    EXPECT_EQ(path("a"), readFile(path("a")));
    EXPECT_EQ(path("sub/c"), readFile(path("sub/c")));

    NewFile first(target("d")), second(target("e"));
    first.create();
    second.create();
    ASSERT_TRUE(first.link());
    EXPECT_THROW_MSG(NewFile::commitAll({&first, &second}), IllegalStateException,
                     path("e") + " is committed before it has its name");
    ASSERT_TRUE(second.link());
    ASSERT_EQ(0, rename(path("a").c_str(), path("e").c_str()));
    EXPECT_THROW_MSG(NewFile::commitAll({&first, &second}), IOException,
                     path("e") + " is no longer the file that was created");
}

// Misuse of the order is refused with the file's name.
TEST_F(NewFileTest, OrderOfSteps) {
    NewFile file(target());
    EXPECT_THROW_MSG(file.commit(), IllegalStateException, path("f.pem") + " is committed before it has its name");
    file.create();
    EXPECT_THROW_MSG(file.create(), IllegalStateException, "File already open");
    EXPECT_THROW_MSG(file.keep(), IllegalStateException, path("f.pem") + " is kept before it has its name");
    file.discard();
    EXPECT_TRUE(names().empty());
}

// With an owner and mode bits, the file has them from its first name on:
// made under a temporary name, that hidden name already shows them; the
// final name never shows another owner. Needs root to give files away.
TEST_F(NewFileTest, OwnedBeforeItIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    mode_t const umaskBefore = umask(022);
    for (NewFile::Making making : gBothWays) {
        SCOPED_TRACE(wayName(making));
        std::string const name = std::string("owned-") + (making == NewFile::UnderTemporaryName ? "t" : "u");
        NewFile file(String(path(name).c_str()), making);
        file.create(new SecurityAttr(65534, 65533, 0640));
        for (std::string const& present : names()) {
            SCOPED_TRACE(present);
            EXPECT_EQ('.', present[0]) << "the final name appeared before link()";
            struct stat st;
            ASSERT_EQ(0, lstat(path(present).c_str(), &st));
            EXPECT_EQ(65534u, st.st_uid);
            EXPECT_EQ(65533u, st.st_gid);
            EXPECT_EQ(0640, static_cast<int>(st.st_mode & 07777));
        }
        EXPECT_EQ(making == NewFile::UnderTemporaryName ? 1u : 0u, names().size());
        file.write("x");
        ASSERT_TRUE(file.link());
        file.commit();
        file.keep();
        struct stat st;
        ASSERT_EQ(0, lstat(path(name).c_str(), &st));
        EXPECT_EQ(65534u, st.st_uid);
        EXPECT_EQ(65533u, st.st_gid);
        EXPECT_EQ(0640, modeOf(name));
        ASSERT_EQ(0, unlink(path(name).c_str()));
    }
    umask(umaskBefore);
}
