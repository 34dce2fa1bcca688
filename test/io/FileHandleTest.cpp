// Tests of FileHandle on the real file system: modes, locks, reads, writes, failures.
#include "io/FileHandle.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ForkedChild.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "lib/IOException.h"

namespace {

// When set, the next fchown is refused with EPERM, and at that moment another
// process moves the new file to gRefusedChownMovedTo and puts a file of its
// own under the name gRefusedChownPath.
std::string gRefusedChownPath;
std::string gRefusedChownMovedTo;

} // namespace

// Every fchown of the test binary comes here; unarmed it is the system call.
extern "C" int fchown(int fd, uid_t owner, gid_t group) {
    if (gRefusedChownPath.empty()) return static_cast<int>(syscall(SYS_fchown, fd, owner, group));
    std::string path = gRefusedChownPath;
    gRefusedChownPath.clear();
    if (::rename(path.c_str(), gRefusedChownMovedTo.c_str()) != 0) _exit(97);
    int theirs = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (theirs == -1) _exit(97);
    ::close(theirs);
    errno = EPERM;
    return -1;
}

namespace {

class FileHandleTest : public TempDirTest {
protected:
    // The status of the IOException that opening `p` with `mode` throws, 0
    // when it opens.
    static int openStatus(std::string const& p, int mode, Ptr<SecurityAttr const> attr = nullptr) {
        FileHandle handle;
        try {
            handle.open(p.c_str(), mode, attr);
        } catch (IOException const& e) {
            EXPECT_FALSE(handle.isOpen());
            return e.getStatus().getCode();
        }
        return 0;
    }
};

// After a refused ownership change the new file is removed only while its
// name still refers to it: a file another process put there stays.
TEST_F(FileHandleTest, RefusedOwnershipRemovesOnlyTheFileItMade) {
    uid_t other = geteuid() == 65534 ? 65533 : 65534;
    std::string fresh = path("fresh");
    gRefusedChownPath = fresh;
    gRefusedChownMovedTo = path("moved");
    FileHandle handle;
    EXPECT_THROW_MSG(
        handle.open(fresh.c_str(), FileModeWrite | FileModeCreate, new SecurityAttr(other, -1, 0600)), IOException,
        "Error setting ownership of \"" + fresh + "\" to uid=" + std::to_string(other) + ", gid=-1, status = EPERM");
    EXPECT_FALSE(handle.isOpen());
    EXPECT_TRUE(present(fresh)); // theirs
}

// The descriptor open on `p` in this process, found in /proc/self/fd, or -1.
int descriptorOf(std::string const& p) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        char target[PATH_MAX];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == p) found = atoi(entry->d_name);
    }
    closedir(dir);
    return found;
}

mode_t permissions(std::string const& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the umask for one scope.
class Umask {
public:
    explicit Umask(mode_t mask) : _old(umask(mask)) {}
    ~Umask() { umask(_old); }

private:
    mode_t _old;
};

} // namespace

// Which access and creation bits open, create or refuse, and that none truncates.
TEST_F(FileHandleTest, AccessAndCreationBits) {
    struct Case {
        int mode;
        bool existing;
        int status;               // of the failed open, 0 when it opens
        char const* afterWriting; // content after writing "XY" at position 0; null: no write
    } const cases[] = {
        {FileModeWrite | FileModeExisting, true, 0, "XYcdef"},
        {FileModeWrite | FileModeExisting, false, ENOENT, nullptr},
        {FileModeWrite, true, 0, "XYcdef"},
        {FileModeWrite, false, ENOENT, nullptr},
        {FileModeWrite | FileModeCreate, true, EEXIST, nullptr},
        {FileModeWrite | FileModeCreate, false, 0, "XY"},
        {FileModeWrite | FileModeExisting | FileModeCreate, true, 0, "XYcdef"},
        {FileModeWrite | FileModeExisting | FileModeCreate, false, 0, "XY"},
        {FileModeCreate, false, ENOENT, nullptr}, // read-only: the creation bit is ignored
        {FileModeWrite | FileModeExisting | FileModeAppend, true, 0, "abcdefXY"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(c.existing);
        std::string p = path("f");
        unlink(p.c_str());
        if (c.existing) writeFile(p, "abcdef");
        FileHandle handle;
        if (c.status != 0) {
            EXPECT_EQ(c.status, openStatus(p, c.mode));
            EXPECT_EQ(c.existing, present(p));
            if (c.existing) {
                EXPECT_EQ("abcdef", readFile(p));
            }
            continue;
        }
        handle.open(p.c_str(), c.mode, nullptr);
        EXPECT_TRUE(handle.isOpen());
        EXPECT_EQ(c.mode, handle.getMode());
        if (c.afterWriting) handle.write("XY", 2);
        handle.close();
        EXPECT_FALSE(handle.isOpen());
        EXPECT_EQ(c.afterWriting, readFile(p));
    }
}

// The exact texts of the open failures.
TEST_F(FileHandleTest, OpenFailureMessages) {
    std::string missing = path("missing");
    FileHandle handle;
    EXPECT_THROW_MSG(handle.open(missing.c_str(), FileModeWrite | FileModeExisting, nullptr), FileNotFoundException,
                     "Error opening " + missing + ": file not found, status = ENOENT");
    std::string existing = path("e");
    writeFile(existing, "x");
    EXPECT_THROW_MSG(handle.open(existing.c_str(), FileModeWrite | FileModeCreate, nullptr), IOException,
                     "Error opening " + existing + ", status = EEXIST");
    EXPECT_THROW_MSG(handle.open(_dir.c_str(), FileModeWrite, nullptr), IOException,
                     "Error opening " + _dir + ", status = EISDIR");
    EXPECT_FALSE(handle.isOpen());

    handle.open(existing.c_str(), 0, nullptr);
    EXPECT_THROW_MSG(handle.open(missing.c_str(), 0, nullptr), IllegalStateException, "File already open");
    char c;
    EXPECT_EQ(1, handle.read(&c, 1)); // still the first file
    EXPECT_EQ('x', c);
}

// New files get 0600 or the attribute's bits, less the umask; existing ones keep theirs.
TEST_F(FileHandleTest, PermissionBitsOfNewFiles) {
    Umask mask(022);
    std::string a = path("a"), b = path("b"), c = path("c");
    FileHandle handle;
    handle.open(a.c_str(), FileModeWrite | FileModeCreate, nullptr);
    handle.close();
    EXPECT_EQ(0600u, permissions(a));
    handle.open(b.c_str(), FileModeWrite | FileModeExisting | FileModeCreate, new SecurityAttr(-1, -1, 0666));
    handle.close();
    EXPECT_EQ(0644u, permissions(b));
    writeFile(c, "");
    chmod(c.c_str(), 0640);
    handle.open(c.c_str(), FileModeWrite | FileModeExisting | FileModeCreate, new SecurityAttr(-1, -1, 0600));
    handle.close();
    EXPECT_EQ(0640u, permissions(c));
}

// A new file is given the attribute's owner; an existing one, or what a
// dangling link planted at the path leads to, is never re-owned.
TEST_F(FileHandleTest, OwnershipOfNewFilesOnly) {
    uid_t other = geteuid() == 65534 ? 65533 : 65534;
    Ptr<SecurityAttr const> attr(new SecurityAttr(other, -1, 0600));
    FileHandle handle;
    for (int mode : {FileModeWrite | FileModeCreate, FileModeWrite | FileModeExisting | FileModeCreate}) {
        SCOPED_TRACE(mode);
        std::string fresh = path("fresh" + std::to_string(mode));
        if (geteuid() == 0) {
            handle.open(fresh.c_str(), mode, attr);
            EXPECT_EQ(other, handle.getFileInfo().getOwnerUid());
            handle.close();
        } else {
            std::string expected = "Error setting ownership of \"" + fresh + "\" to uid=" + std::to_string(other) +
                                   ", gid=-1, status = EPERM";
            EXPECT_THROW_MSG(handle.open(fresh.c_str(), mode, attr), IOException, expected);
            EXPECT_FALSE(handle.isOpen());
            EXPECT_FALSE(present(fresh)); // the new file is removed again
        }
    }

    std::string existing = path("existing");
    writeFile(existing, "x");
    handle.open(existing.c_str(), FileModeWrite | FileModeExisting | FileModeCreate, attr);
    EXPECT_EQ(geteuid(), handle.getFileInfo().getOwnerUid());
    handle.close();

    std::string target = path("target"), link = path("link");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    handle.open(link.c_str(), FileModeWrite | FileModeExisting | FileModeCreate, attr);
    EXPECT_EQ(geteuid(), handle.getFileInfo().getOwnerUid());
    handle.close();
    EXPECT_TRUE(present(link));
    EXPECT_TRUE(present(target));
    // Exclusive creation never goes through a link.
    std::string link2 = path("link2");
    ASSERT_EQ(0, symlink(path("target2").c_str(), link2.c_str()));
    EXPECT_EQ(EEXIST, openStatus(link2, FileModeWrite | FileModeCreate, attr));
    EXPECT_FALSE(present(path("target2")));
}

// Locks held by another process: exclusive against all, shared against exclusive.
TEST_F(FileHandleTest, LocksAgainstAnotherProcess) {
    std::string p = path("lock");
    writeFile(p, "");
    int const exclusive = FileModeWrite | FileModeLockExclusive | FileModeLockShared; // 0x31: exclusive wins
    int const shared = FileModeLockShared;
    {
        ForkedChild child([&] {
            FileHandle h;
            h.open(p.c_str(), exclusive, nullptr);
            h.release(); // the lock stays with the child's descriptor
            return 0;
        });
        ASSERT_TRUE(child.started());
        ASSERT_EQ(0, child.waitReady());
        FileHandle handle;
        EXPECT_THROW_MSG(handle.open(p.c_str(), exclusive, nullptr), IOException,
                         "Error opening (locking) " + p + ", status = EAGAIN");
        EXPECT_FALSE(handle.isOpen());
        EXPECT_EQ(EWOULDBLOCK, openStatus(p, shared));
        child.letGo();
        EXPECT_EQ(0, child.wait());
    }
    {
        ForkedChild child([&] {
            FileHandle h;
            h.open(p.c_str(), shared, nullptr);
            h.release();
            return 0;
        });
        ASSERT_EQ(0, child.waitReady());
        EXPECT_EQ(0, openStatus(p, shared));
        EXPECT_EQ(EWOULDBLOCK, openStatus(p, exclusive));
    }
    // Unlocked by close: a second handle of this process gets the lock afterwards.
    FileHandle first;
    first.open(p.c_str(), exclusive, nullptr);
    EXPECT_EQ(EWOULDBLOCK, openStatus(p, exclusive));
    first.close();
    EXPECT_EQ(0, openStatus(p, exclusive));
}

// With the wait bit the open blocks until the holder lets go.
TEST_F(FileHandleTest, LockWaitBlocksUntilReleased) {
    std::string p = path("lock");
    writeFile(p, "");
    // The child holds the lock for 300 ms and then exits, which releases it.
    ForkedChild child(
        [&] {
            FileHandle h;
            h.open(p.c_str(), FileModeLockExclusive, nullptr);
            h.release();
            return 0;
        },
        300);
    ASSERT_EQ(0, child.waitReady());
    EXPECT_EQ(EWOULDBLOCK, openStatus(p, FileModeLockExclusive));
    FileHandle handle;
    handle.open(p.c_str(), FileModeLockExclusive | FileModeLockWait, nullptr);
    EXPECT_TRUE(handle.isOpen());
    EXPECT_EQ(0, child.wait());
}

// read gives the bytes and -1 at the end; closed handles fail with EBADF,
// except for a write of nothing, which makes no system call.
TEST_F(FileHandleTest, ReadWriteAndClosedHandle) {
    std::string p = path("rw");
    writeFile(p, "hello");
    FileHandle handle;
    handle.open(p.c_str(), 0, nullptr);
    char buffer[16];
    EXPECT_EQ(5, handle.read(buffer, sizeof buffer));
    EXPECT_EQ("hello", std::string(buffer, 5));
    EXPECT_EQ(-1, handle.read(buffer, sizeof buffer));
    EXPECT_THROW_MSG(handle.write("x", 1), IOException, "IOException, status = EBADF"); // read-only
    handle.close();
    handle.close(); // closing a closed handle does nothing
    EXPECT_THROW_MSG(handle.read(buffer, 1), IOException, "IOException, status = EBADF");
    EXPECT_THROW_MSG(handle.write("x", 1), IOException, "IOException, status = EBADF");
    handle.write("x", 0);
    handle.write(StringDsc("", 0));
    EXPECT_THROW_MSG(handle.getPosition(), IOException, "IOException, status = EBADF");
    EXPECT_THROW_MSG(handle.length(), IOException, "Error obtaining file length, status = EBADF");
    EXPECT_THROW_MSG(handle.sync(), IOException, "IOException, status = EBADF");
}

// Writes that fail for real: a full device and a file-size limit reached
// mid-write, after which the bytes up to the limit are in the file.
TEST_F(FileHandleTest, WriteFailures) {
    FileHandle full;
    full.open("/dev/full", FileModeWrite | FileModeExisting, nullptr);
    EXPECT_THROW_MSG(full.write("abc", 3), IOException, "IOException, status = ENOSPC");

    std::string p = path("limited");
    ForkedChild child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        std::string data(10000, 'z');
        FileHandle h;
        h.open(p.c_str(), FileModeWrite | FileModeCreate, nullptr);
        try {
            h.write(data.data(), static_cast<int>(data.size()));
        } catch (IOException const& e) {
            return e.getStatus() == EFBIG ? 0 : 3;
        }
        return 4;
    });
    EXPECT_EQ(0, child.waitReady());
    EXPECT_EQ(std::string(4096, 'z'), readFile(p));
}

namespace {

// Makes every later write system call on `fd` in this process return 0, as
// a device that accepts nothing would; other calls are left alone.
bool makeWritesReturnZero(int fd) {
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(fd), 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0]) + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
    };
    struct sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace

// A write system call that takes nothing of a non-empty request is an error,
// not a reason to try again for ever.
TEST_F(FileHandleTest, WriteThatTakesNothingFails) {
    std::string p = path("stuck");
    ForkedChild child([&] {
        alarm(5); // a write that retries for ever ends the child
        FileHandle h;
        h.open(p.c_str(), FileModeWrite | FileModeCreate, nullptr);
        if (!makeWritesReturnZero(descriptorOf(p))) return 2;
        try {
            h.write("abc", 3);
        } catch (IOException const& e) {
            return std::string(e.what()) == "IOException, status = ENOSPC" ? 0 : 3;
        }
        return 4;
    });
    EXPECT_EQ(0, child.waitReady());
    EXPECT_EQ("", readFile(p));
}

namespace {

void onAlarm(int) {}

// Interrupts this process every millisecond with a handler that does not
// restart system calls, for one scope.
class Interrupter {
public:
    Interrupter() {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = onAlarm;
        sigaction(SIGALRM, &action, &_oldAction);
        struct itimerval timer = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~Interrupter() {
        struct itimerval off = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &_oldAction, nullptr);
    }

private:
    struct sigaction _oldAction;
};

// Sleeps for `ms` milliseconds, also while signals arrive.
void sleepMs(int ms) {
    struct timespec left = {0, ms * 1000000L};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

} // namespace

// Reads and writes go on after signals: interrupted calls are repeated and
// partial writes finished. A writer in a child, interrupted every millisecond,
// gets a megabyte through a pipe that this process drains slowly.
TEST_F(FileHandleTest, SignalsInterruptNeitherReadsNorWrites) {
    std::string fifo = path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string const data = [] {
        std::string s(1 << 20, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>(i * 7 + i / 4096);
        return s;
    }();
    ForkedChild writer([&] {
        Interrupter interrupter;
        FileHandle h;
        h.open(fifo.c_str(), FileModeWrite, nullptr);
        h.write(data.data(), static_cast<int>(data.size()));
        h.close();
        return 0;
    });
    FileHandle in;
    in.open(fifo.c_str(), 0, nullptr);
    std::string got;
    char buffer[8192];
    int n;
    while ((n = in.read(buffer, sizeof buffer)) != -1) {
        got.append(buffer, static_cast<size_t>(n));
        if (got.size() % (128 * 1024) < sizeof buffer) sleepMs(5);
    }
    EXPECT_EQ(0, writer.waitReady());
    EXPECT_TRUE(got == data) << got.size() << " bytes";
    in.close();

    // This process reads, interrupted, while the child writes late.
    ForkedChild late([&] {
        FileHandle h;
        h.open(fifo.c_str(), FileModeWrite, nullptr);
        sleepMs(50);
        h.write("late", 4);
        return 0;
    });
    Interrupter interrupter;
    in.open(fifo.c_str(), 0, nullptr);
    EXPECT_EQ(4, in.read(buffer, sizeof buffer));
    EXPECT_EQ("late", std::string(buffer, 4));
    EXPECT_EQ(0, late.waitReady());
}

// Positioning and truncation at the current position.
TEST_F(FileHandleTest, SeekTruncateLengthSync) {
    std::string p = path("t");
    FileHandle handle;
    handle.open(p.c_str(), FileModeWrite | FileModeCreate, nullptr);
    handle.write(StringDsc("abcdef"));
    EXPECT_EQ(6, handle.getPosition());
    EXPECT_EQ(6, handle.length());
    handle.seek(2);
    EXPECT_EQ(2, handle.getPosition());
    handle.truncate();
    EXPECT_EQ(2, handle.length());
    handle.seek(0);
    handle.seekEof();
    EXPECT_EQ(2, handle.getPosition());
    handle.sync();
    EXPECT_THROW_MSG(handle.seek(-1), IOException, "IOException, status = EINVAL");
    EXPECT_EQ(2, handle.getPosition());
    handle.close();
    EXPECT_EQ("ab", readFile(p));

    FileHandle readOnly;
    readOnly.open(p.c_str(), 0, nullptr);
    EXPECT_THROW_MSG(readOnly.truncate(), IOException, "IOException, status = EINVAL");
    EXPECT_EQ("ab", readFile(p));
    readOnly.close();
    EXPECT_THROW_MSG(readOnly.truncate(), IOException, "Error obtaining current file position, status = EBADF");
}

// Open steps after the open itself that fail close the handle again.
TEST_F(FileHandleTest, SeekAndPrefetchFailuresCloseTheHandle) {
    std::string fifo = path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    FileHandle handle;
    EXPECT_THROW_MSG(handle.open(fifo.c_str(), FileModeWrite | FileModeAppend, nullptr), IOException,
                     "Error opening (seeking) " + fifo + ", status = ESPIPE");
    EXPECT_FALSE(handle.isOpen());
    EXPECT_THROW_MSG(handle.open(fifo.c_str(), FileModeWrite | FileModePrefetch, nullptr), IOException,
                     "Error opening (prefetch) " + fifo + ", status = ESPIPE");
    EXPECT_FALSE(handle.isOpen());
    EXPECT_EQ(-1, descriptorOf(fifo));

    std::string p = path("p");
    writeFile(p, "data");
    handle.open(p.c_str(), FileModePrefetch, nullptr);
    char buffer[8];
    EXPECT_EQ(4, handle.read(buffer, sizeof buffer));
}

// release hands the descriptor over; swapHandle exchanges two handles.
TEST_F(FileHandleTest, ReleaseAndSwap) {
    std::string p = path("r"), q = path("q");
    writeFile(p, "p");
    writeFile(q, "q");
    FileHandle handle;
    EXPECT_THROW_MSG(handle.release(), IllegalStateException, "FileHandle::release invoked on closed handle");
    handle.open(p.c_str(), 0, nullptr);
    int fd = handle.release();
    EXPECT_FALSE(handle.isOpen());
    handle.close();
    char c;
    EXPECT_EQ(1, ::read(fd, &c, 1)); // still open
    EXPECT_EQ(0, ::close(fd));

    FileHandle a, b;
    a.open(p.c_str(), FileModeWrite, nullptr);
    a.swapHandle(b);
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(b.isOpen());
    EXPECT_EQ(FileModeWrite, b.getMode());
    EXPECT_EQ(0, a.getMode());
    a.open(q.c_str(), 0, nullptr);
    a.swapHandle(b);
    EXPECT_EQ(1, a.read(&c, 1));
    EXPECT_EQ('p', c);
    EXPECT_EQ(1, b.read(&c, 1));
    EXPECT_EQ('q', c);
}

// A close whose system call fails reports it; the destructor ignores it.
TEST_F(FileHandleTest, FailedCloseThrowsButDestructorIgnores) {
    std::string p = path("c");
    writeFile(p, "");
    FileHandle handle;
    handle.open(p.c_str(), 0, nullptr);
    int fd = descriptorOf(p);
    ASSERT_NE(-1, fd);
    ASSERT_EQ(0, ::close(fd)); // behind the handle's back
    EXPECT_THROW_MSG(handle.close(), IOException, "IOException, status = EBADF");
    EXPECT_FALSE(handle.isOpen());
    {
        FileHandle doomed;
        doomed.open(p.c_str(), 0, nullptr);
        fd = descriptorOf(p);
        ASSERT_NE(-1, fd);
        ASSERT_EQ(0, ::close(fd));
    }
    EXPECT_EQ(-1, descriptorOf(p));
}

// Duplicates of the standard streams, and a missing one.
TEST_F(FileHandleTest, StandardStreams) {
    FileHandle out;
    out.open(FileHandle::StandardOutput);
    EXPECT_TRUE(out.isOpen());
    EXPECT_EQ(FileModeWrite, out.getMode());
    EXPECT_THROW_MSG(out.open(FileHandle::StandardError), IllegalStateException, "File already open");
    int fd = out.release();
    EXPECT_GT(fd, 2);
    ::close(fd);

    FileHandle in;
    in.open(FileHandle::StandardInput);
    EXPECT_EQ(0, in.getMode());
    in.close();

    int saved = dup(0);
    ASSERT_NE(-1, saved);
    ::close(0);
    EXPECT_THROW_MSG(in.open(FileHandle::StandardInput), IOException, "stdin unavailable, status = EBADF");
    dup2(saved, 0);
    ::close(saved);
    EXPECT_FALSE(in.isOpen());
}
