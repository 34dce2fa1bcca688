// Tests of SignalCleanup: what the handler removes, in which order, the block and the slots.
#include "io/SignalCleanup.h"

#include <csignal>
#include <fcntl.h>
#include <list>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestSupport.h"
#include "lang/Exception.h"

namespace {

class SignalCleanupTest : public TempDirTest {
protected:
    // Runs `body` in a child with the handler installed and no core dumps;
    // the wait status of the child, which ends with _exit(0) after the body.
    template <class Body> int inChild(Body body) {
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            SignalCleanup::installHandler();
            body();
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
        return status;
    }
    // Makes the file `name` and registers it; its path stays in _paths.
    void makeAndAdd(std::string const& name) { SignalCleanup::add(keep(name), made(name)); }
    char const* keep(std::string const& name) {
        _paths.push_back(path(name));
        return _paths.back().c_str();
    }
    FileInfo made(std::string const& name) {
        writeFile(path(name), name);
        return FileInfo::getByName(path(name).c_str());
    }
    std::list<std::string> _paths;
};

bool endedBy(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

} // namespace

// Each termination signal removes the files that are registered and still
// named as registered, and ends the process by that signal; a forgotten
// file, and a name that now holds another file, stay.
TEST_F(SignalCleanupTest, SignalRemovesRegisteredFiles) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        int const status = inChild([&] {
            makeAndAdd("mine");
            makeAndAdd("forgotten");
            SignalCleanup::forget(1);
            FileInfo const replaced = made("replaced");
            SignalCleanup::add(keep("replaced"), replaced);
            // moved away, not removed, so that the new file cannot reuse its inode
            rename(path("replaced").c_str(), path("moved").c_str());
            writeFile(path("replaced"), "theirs");
            raise(sig);
        });
        EXPECT_TRUE(endedBy(status, sig)) << status;
        EXPECT_FALSE(present(path("mine")));
        EXPECT_TRUE(present(path("forgotten")));
        EXPECT_EQ("theirs", readFile(path("replaced")));
        EXPECT_TRUE(present(path("moved")));
        unlink(path("forgotten").c_str());
        unlink(path("replaced").c_str());
        unlink(path("moved").c_str());
    }
}

// The highest slot goes first: "link" (registered last) is removed before
// "link/f", which is then no longer reachable and stays.
TEST_F(SignalCleanupTest, RemovesInReverseOrder) {
    ASSERT_EQ(0, mkdir(path("d").c_str(), 0700));
    ASSERT_EQ(0, symlink(path("d").c_str(), path("link").c_str()));
    int const status = inChild([&] {
        writeFile(path("d/f"), "f");
        SignalCleanup::add(keep("link/f"), FileInfo::getByName(path("d/f").c_str()));
        struct stat link;
        lstat(path("link").c_str(), &link);
        FileInfo linkInfo;
        static_cast<struct stat&>(linkInfo) = link;
        SignalCleanup::add(keep("link"), linkInfo);
        raise(SIGTERM);
    });
    EXPECT_TRUE(endedBy(status, SIGTERM)) << status;
    EXPECT_FALSE(present(path("link")));
    EXPECT_TRUE(present(path("d/f")));
}

// A signal inside a Block waits for its end: the step after the raise runs,
// then the handler removes the files and ends the process.
TEST_F(SignalCleanupTest, BlockDefersTheSignal) {
    int const status = inChild([&] {
        makeAndAdd("mine");
        {
            SignalCleanup::Block block;
            raise(SIGTERM);
            writeFile(path("after"), "ran");
        }
        writeFile(path("never"), "ran");
    });
    EXPECT_TRUE(endedBy(status, SIGTERM)) << status;
    EXPECT_FALSE(present(path("mine")));
    EXPECT_TRUE(present(path("after")));
    EXPECT_FALSE(present(path("never")));
}

// A signal the process ignored before stays ignored.
TEST_F(SignalCleanupTest, IgnoredSignalStaysIgnored) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGHUP, SIG_IGN);
        SignalCleanup::installHandler();
        makeAndAdd("mine");
        raise(SIGHUP);
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(present(path("mine")));
}

// New slots lie above every slot in use: a freed slot below the top is not
// taken again, the top is once everything above it is free.
TEST_F(SignalCleanupTest, Slots) {
    FileInfo const info = made("f");
    char const* const paths[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
    for (int i = 0; i < SignalCleanup::Slots; ++i)
        EXPECT_EQ(i, SignalCleanup::add(paths[i], info));
    EXPECT_THROW_MSG(SignalCleanup::add("x", info), IllegalStateException, "No free slot for the clean-up of x");
    SignalCleanup::forget(3);
    EXPECT_THROW_MSG(SignalCleanup::add("x", info), IllegalStateException, "No free slot for the clean-up of x");
    SignalCleanup::forget(7);
    SignalCleanup::forget(6);
    EXPECT_EQ(6, SignalCleanup::add("x", info));
    EXPECT_EQ(6, SignalCleanup::countInUse());
    SignalCleanup::forget(-1);
    for (int i = 0; i < SignalCleanup::Slots; ++i)
        SignalCleanup::forget(i);
    EXPECT_EQ(0, SignalCleanup::countInUse());
    EXPECT_EQ(0, SignalCleanup::add("x", info));
    SignalCleanup::forget(0);
}
