// Tests of Thread and ThreadGroup with real threads.
#include "lang/Thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TestThread.h"
#include "lang/AssertionError.h"
#include "lib/IOException.h"
#include "util/DeltaTime.h"
#include "util/Resources.h"

// Reaches into a Thread for what no caller can do on purpose.
struct ThreadTestPeer {
    // What POSIX allows a condition variable to do at any time.
    static void wakeSpuriously(Thread& t) { t._wakeUp.signal(); }
    static void checkForInterruptionL(Thread& t) { t.checkForInterruptionL(); }
    // What a delivery between interrupt()'s flag and its write leaves.
    static void clearFlag(Thread& t) {
        Mutex::Guard guard(t._lock);
        t._interrupted = false;
    }
};

namespace {

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { Thread::ensureReadyForMultipleThreads(); }
};

int tid() { return static_cast<int>(syscall(SYS_gettid)); }

// A pipe closed at scope end.
struct Pipe {
    int fd[2];
    Pipe() { EXPECT_EQ(0, ::pipe(fd)); }
    ~Pipe() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
};

// The permissions of the mapping that holds `address` in /proc/self/maps,
// such as "rw-p"; empty when no mapping holds it.
std::string mappingOf(void const* address) {
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps) return "?";
    char line[512];
    std::string result;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    while (fgets(line, sizeof line, maps)) {
        unsigned long low, high;
        char perms[8];
        if (sscanf(line, "%lx-%lx %7s", &low, &high, perms) == 3 && low <= a && a < high) result = perms;
    }
    fclose(maps);
    return result;
}

// Resets the process-wide stack switch.
struct UserStacks {
    UserStacks() { Thread::setUserStackAllocation(true); }
    ~UserStacks() { Thread::setUserStackAllocation(false); }
};

class AttributedThread : public TestThread {
public:
    AttributedThread(Thread::Attributes const& attributes, std::function<void()> body)
        : TestThread(std::move(body)), _attributes(attributes) {}
    Attributes const* getAttributes() const override { return &_attributes; }

private:
    Attributes _attributes;
};

} // namespace

// run() runs on its own system thread, which knows its object, name and id.
TEST_F(ThreadTest, StartRunJoin) {
    Thread* seen = nullptr;
    int pidThere = 0, tidThere = -1;
    std::string nameThere;
    Ptr<TestThread> t(new TestThread(
        [&] {
            seen = Thread::getCurrentThread();
            nameThere = str(Thread::currentThread()->getName());
            pidThere = seen->getPid();
            tidThere = tid();
        },
        "worker"));
    EXPECT_FALSE(t->isRunning());
    t->start();
    EXPECT_THROW_MSG(t->start(), IllegalStateException, "Thread already started");
    ASSERT_TRUE(t->joinWithin());
    EXPECT_EQ(t.get(), seen);
    EXPECT_EQ("worker", nameThere);
    EXPECT_EQ(tidThere, pidThere);
    EXPECT_NE(tid(), pidThere);
    EXPECT_FALSE(t->isRunning());
    EXPECT_EQ(1, t->getRefCount()); // the thread's own reference is gone
    t->join();                      // a second join returns at once
}

// A failed join names the thread: here the thread joins itself.
TEST_F(ThreadTest, JoinFailureNamesThread) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the thread sanitizer's join cannot take a thread joining itself";
#endif
    Ptr<TestThread> t(new TestThread(
        [] {
            EXPECT_THROW_MSG(Thread::currentThread()->join(), RuntimeException,
                             "Unable to join thread \"self\", status = EDEADLK");
        },
        "self"));
    t->start();
    ASSERT_TRUE(t->joinWithin());
}

// The main thread has an object of its own once the process runs threads;
// a thread the library did not start has none.
TEST_F(ThreadTest, CurrentThread) {
    Thread* main = Thread::getCurrentThread();
    ASSERT_NE(nullptr, main);
    EXPECT_EQ("", str(main->getName()));
    EXPECT_EQ(tid(), main->getPid());
    EXPECT_EQ(main, Thread::currentThread().get());
    Thread* foreign = main;
    std::thread([&] { foreign = Thread::getCurrentThread(); }).join();
    EXPECT_EQ(nullptr, foreign);
}

// On a thread without an object the static operations work, uninterruptibly.
TEST_F(ThreadTest, StaticsWithoutThreadObject) {
    std::thread([] {
        ASSERT_EQ(nullptr, Thread::getCurrentThread());
        EXPECT_FALSE(Thread::interrupted());
        EXPECT_NO_THROW(Thread::checkForInterruption());
        Thread::sleep(1);
        Pipe p;
        pollfd entry = {p.fd[0], POLLIN, 0};
        EXPECT_EQ(0, Thread::poll(&entry, 0));
        ASSERT_EQ(1, ::write(p.fd[1], "a", 1));
        EXPECT_EQ(1, Thread::poll(&entry, TestBoundMs));
        EXPECT_EQ(POLLIN, entry.revents);
    }).join();
}

// Threads not yet running have no system thread and no id.
TEST_F(ThreadTest, NotStarted) {
    Ptr<ThreadGroup> group(new ThreadGroup);
    Ptr<Thread> threads[] = {Ptr<Thread>(new Thread("plain")), Ptr<Thread>(new Thread(group, "grouped"))};
    for (Ptr<Thread> const& t : threads) {
        SCOPED_TRACE(str(t->getName()));
        EXPECT_THROW_MSG(t->getPid(), IllegalStateException, "invalid pid");
        EXPECT_THROW_MSG(t->getSelf(), IllegalStateException, "getSelf invoked on thread not started");
        DeltaTime system, user;
        EXPECT_FALSE(t->getCpuTimes(system, user));
        t->join(); // never started: returns at once
        EXPECT_EQ("nproc=1, nofile=2, threads=1", str(t->getMaxResources().toString()));
    }
}

// A resume before the suspend is kept; many count as one.
TEST_F(ThreadTest, ResumeBeforeSuspend) {
    Thread* self = Thread::getCurrentThread();
    self->resume();
    self->resume();
    WaitingTime bound(TestBoundMs);
    self->suspend(bound);
    EXPECT_FALSE(bound.expired());
    WaitingTime shortWait(30);
    self->suspend(shortWait); // nothing pending: only the deadline ends it
    EXPECT_TRUE(shortWait.expired());
}

// A resume from another thread that comes before the suspend is kept too:
// the thread's later suspend returns at once, and only that one.
TEST_F(ThreadTest, ResumeFromAnotherThreadBeforeSuspend) {
    std::atomic<bool> resumed{false};
    bool firstEndedEarly = false, secondWaitedOut = false;
    Ptr<TestThread> t(new TestThread([&] {
        ASSERT_TRUE(eventually([&] { return resumed.load(); }));
        WaitingTime bound(TestBoundMs);
        Thread::getCurrentThread()->suspend(bound);
        firstEndedEarly = !bound.expired();
        WaitingTime shortWait(30);
        Thread::getCurrentThread()->suspend(shortWait);
        secondWaitedOut = shortWait.expired();
    }));
    t->start();
    t->resume();
    resumed = true;
    ASSERT_TRUE(t->joinWithin(2 * TestBoundMs));
    EXPECT_TRUE(firstEndedEarly);
    EXPECT_TRUE(secondWaitedOut);
}

// suspend returns once another thread resumes it; waitForSuspend sees it wait.
TEST_F(ThreadTest, ResumeFromAnotherThread) {
    bool returned = false;
    Ptr<TestThread> t(new TestThread([&] {
        Thread::getCurrentThread()->suspend(WaitingTime(TestBoundMs));
        returned = true;
    }));
    t->start();
    t->waitForSuspend();
    t->resume();
    ASSERT_TRUE(t->joinWithin());
    EXPECT_TRUE(returned);
}

// A wake-up that no resume() sent leaves the thread suspended.
TEST_F(ThreadTest, SuspendOutlastsSpuriousWakeUps) {
    std::atomic<bool> resumed{false}, returnedEarly{false};
    Ptr<TestThread> t(new TestThread([&] {
        Thread::getCurrentThread()->suspend(WaitingTime::indefinite());
        returnedEarly = !resumed.load();
    }));
    t->start();
    t->waitForSuspend();
    for (int i = 0; i < 100; ++i) {
        ThreadTestPeer::wakeSpuriously(*t);
        sched_yield();
    }
    resumed = true;
    t->resume();
    ASSERT_TRUE(t->joinWithin());
    EXPECT_FALSE(returnedEarly.load());
}

// Of two start() calls at once one starts the thread, the other fails.
TEST_F(ThreadTest, ConcurrentStartsStartOnce) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> runs{0}, ready{0}, refused{0}, otherFailures{0};
        Ptr<TestThread> t(new TestThread([&] { ++runs; }));
        auto starter = [&] {
            ++ready;
            while (ready.load() < 2) {
            }
            try {
                t->start();
            } catch (IllegalStateException const& e) {
                ++(std::string(e.what()) == "Thread already started" ? refused : otherFailures);
            } catch (...) {
                ++otherFailures;
            }
        };
        std::thread a(starter), b(starter);
        a.join();
        b.join();
        ASSERT_TRUE(t->joinWithin());
        EXPECT_EQ(1, refused.load());
        EXPECT_EQ(0, otherFailures.load());
        EXPECT_EQ(1, runs.load());
    }
}

// Of two join() calls at once one joins the system thread, the other returns
// after it without an error.
TEST_F(ThreadTest, ConcurrentJoins) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> release{false};
        std::atomic<int> joining{0}, failed{0};
        Ptr<TestThread> t(new TestThread([&] { eventually([&] { return release.load(); }); }));
        t->start();
        auto joiner = [&] {
            ++joining;
            try {
                t->join();
            } catch (...) {
                ++failed;
            }
        };
        std::thread a(joiner), b(joiner);
        while (joining.load() < 2)
            sched_yield();
        release = true;
        a.join();
        b.join();
        EXPECT_EQ(0, failed.load());
        EXPECT_FALSE(t->isRunning());
    }
}

// interrupt() ends a sleep with InterruptedException and the delivery clears
// the flag; resume() does not end a sleep.
TEST_F(ThreadTest, SleepAndInterruption) {
    bool caught = false, flagAfter = true;
    Ptr<TestThread> sleeper(new TestThread([&] {
        try {
            Thread::sleep(60000);
        } catch (InterruptedException const& e) {
            caught = true;
            EXPECT_STREQ("InterruptedException", e.what());
        }
        flagAfter = Thread::interrupted();
    }));
    sleeper->start();
    sleeper->interrupt();
    ASSERT_TRUE(sleeper->joinWithin());
    EXPECT_TRUE(caught);
    EXPECT_FALSE(flagAfter);

    bool fullLength = false;
    std::atomic<bool> finished{false};
    Ptr<TestThread> resumed(new TestThread([&] {
        WaitingTime deadline(100);
        Thread::sleep(100);
        fullLength = deadline.expired();
        finished = true;
    }));
    resumed->start();
    EXPECT_TRUE(eventually([&] {
        resumed->resume();
        return finished.load();
    }));
    ASSERT_TRUE(resumed->joinWithin());
    EXPECT_TRUE(fullLength);

    Thread::sleep(0);
    EXPECT_FALSE(Thread::interrupted());
}

// interrupted() returns the flag once, and an interrupted thread that lets
// the exception out of run() ends quietly.
TEST_F(ThreadTest, InterruptedFlag) {
    bool first = false, second = true;
    Ptr<TestThread> t(new TestThread([&] {
        Thread::getCurrentThread()->interrupt();
        first = Thread::interrupted();
        second = Thread::interrupted();
        Thread::getCurrentThread()->interrupt();
        Thread::checkForInterruption(); // throws out of run()
    }));
    t->start();
    // run() did not return normally, so the done mark is never set.
    EXPECT_TRUE(eventually([&] { return !t->isRunning(); }));
    t->join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

// poll reports readiness and time-outs; an interruption breaks it.
TEST_F(ThreadTest, PollAndInterruption) {
    Pipe p;
    pollfd entry = {p.fd[0], POLLIN, 0};
    EXPECT_EQ(0, Thread::poll(&entry, 0));
    EXPECT_EQ(0, entry.revents);
    ASSERT_EQ(1, ::write(p.fd[1], "a", 1));
    EXPECT_EQ(1, Thread::poll(&entry, TestBoundMs));
    EXPECT_EQ(POLLIN, entry.revents);

    Pipe idle;
    bool caught = false;
    Ptr<TestThread> t(new TestThread([&] {
        pollfd e = {idle.fd[0], POLLIN, 0};
        try {
            Thread::poll(&e, 60000);
        } catch (InterruptedIOException const& x) {
            caught = true;
            EXPECT_STREQ("I/O interrupted", x.what());
        }
        // The pipe was drained: nothing wakes the next poll.
        e.revents = 0;
        EXPECT_EQ(0, Thread::poll(&e, 0));
    }));
    t->start();
    t->interrupt();
    ASSERT_TRUE(t->joinWithin());
    EXPECT_TRUE(caught);
}

// An event loop of its own sees an interruption on the thread's descriptor;
// interrupted() then takes it and leaves the descriptor quiet, also after a
// byte whose interruption was taken before it came (checkForInterruption
// between the flag and the write).
TEST_F(ThreadTest, InterruptionDescriptor) {
    std::atomic<bool> ready(false);
    bool woken = false, taken = false, quietAfter = false, quietAfterStale = false;
    Ptr<TestThread> t(new TestThread([&] {
        pollfd e = {Thread::interruptionDescriptor(), POLLIN, 0};
        ready = true;
        woken = ::poll(&e, 1, 60000) == 1 && (e.revents & POLLIN);
        taken = Thread::interrupted();
        quietAfter = ::poll(&e, 1, 0) == 0;
        // A stale byte: the flag is clear, the pipe is not.
        Thread::getCurrentThread()->interrupt();
        ThreadTestPeer::clearFlag(*Thread::getCurrentThread());
        EXPECT_FALSE(Thread::interrupted());
        quietAfterStale = ::poll(&e, 1, 0) == 0;
    }));
    t->start();
    ASSERT_TRUE(eventually([&] { return ready.load(); }));
    t->interrupt();
    ASSERT_TRUE(t->joinWithin());
    EXPECT_TRUE(woken);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(quietAfter);
    EXPECT_TRUE(quietAfterStale);
}

// interrupt() never blocks, also when the pipe is full.
TEST_F(ThreadTest, InterruptOnFullPipe) {
    Ptr<Thread> target(new Thread("target"));
    Ptr<TestThread> interrupter(new TestThread([&] {
        for (int i = 0; i < 200000; ++i)
            target->interrupt();
    }));
    interrupter->start();
    ASSERT_TRUE(interrupter->joinWithin(60000)) << "interrupt() blocked";
}

// A library-mapped stack is readable and writable, not executable, has the
// size asked for all usable, lies just above its region's guard page and is
// unmapped by join.
// (Big enough for the thread sanitizer, which keeps its thread state on such
// a stack.)
TEST_F(ThreadTest, UserStack) {
    UserStacks on;
    Thread::Attributes attributes = {PTHREAD_SCOPE_SYSTEM, SCHED_OTHER, {0}, 0, 4 << 20};
    char* local = nullptr;
    std::string perms, lowest, below;
    size_t stackSize = 0;
    Ptr<AttributedThread> t(new AttributedThread(attributes, [&] {
        char onStack = 0;
        local = &onStack;
        perms = mappingOf(&onStack);
        pthread_attr_t actual;
        void* low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &actual) == 0) {
            pthread_attr_getstack(&actual, &low, &size);
            pthread_attr_destroy(&actual);
        }
        lowest = mappingOf(low);
        below = mappingOf(static_cast<char*>(low) - 1);
        stackSize = size;
    }));
    t->start();
    ASSERT_TRUE(t->joinWithin());
    EXPECT_EQ(attributes.stackSize, stackSize);
    EXPECT_EQ("rw-p", perms);
    EXPECT_EQ("rw-p", lowest); // the whole stack is usable
    EXPECT_EQ("---p", below);  // the guard page below it
    EXPECT_EQ("", mappingOf(local));
}

// Attributes set the stack size and, under the normal policy, the nice value;
// refused settings name the step that failed.
TEST_F(ThreadTest, Attributes) {
    Thread::Attributes attributes = {PTHREAD_SCOPE_SYSTEM, SCHED_OTHER, {0}, 5, 262144};
    size_t stackSize = 0;
    int nice = -100;
    Ptr<AttributedThread> t(new AttributedThread(attributes, [&] {
        pthread_attr_t actual;
        if (pthread_getattr_np(pthread_self(), &actual) == 0) {
            pthread_attr_getstacksize(&actual, &stackSize);
            pthread_attr_destroy(&actual);
        }
        errno = 0;
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid()));
    }));
    t->start();
    ASSERT_TRUE(t->joinWithin());
    EXPECT_GE(stackSize, 262144u);
    EXPECT_EQ(5, nice);

    struct Case {
        Thread::Attributes attributes;
        char const* message;
    } const cases[] = {
        {{PTHREAD_SCOPE_SYSTEM, SCHED_OTHER, {0}, 0, 1000}, "Error setting thread stack size, status = EINVAL"},
        {{12345, SCHED_OTHER, {0}, 0, 262144}, "Error setting thread contention scope, status = EINVAL"},
        {{PTHREAD_SCOPE_SYSTEM, 12345, {0}, 0, 262144}, "Error setting thread scheduling policy, status = EINVAL"},
        {{PTHREAD_SCOPE_SYSTEM, SCHED_OTHER, {50}, 0, 262144},
         "Error setting thread scheduling parameters (priority=50), status = EINVAL"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        Ptr<AttributedThread> refused(new AttributedThread(c.attributes, [] {}));
        EXPECT_THROW_MSG(refused->start(), RuntimeException, c.message);
        EXPECT_FALSE(refused->isRunning());
        EXPECT_EQ(1, refused->getRefCount());
    }
}

// The user and kernel ticks are fields 14 and 15, counted after the last ")"
// that closes the name.
TEST(ThreadStatTest, ParseTicks) {
    struct Case {
        char const* line;
        bool ok;
        unsigned long long user, system;
    } const cases[] = {
        {"42 (worker) S 1 42 42 0 -1 4194560 100 0 0 0 250 31 0 0 20 0 1 0\n", true, 250, 31},
        {"42 (a) b c) R 1 42 42 0 -1 4194560 100 0 0 0 7 8 0 0 20 0 1 0", true, 7, 8},
        {"42 ()) S 1 42 42 0 -1 4194560 100 0 0 0 0 12\n99", true, 0, 12},
        {"42 (x) S 1 42 42 0 -1 4194560 100 0 0 0 7", false, 0, 0},
        {"42 (x) S 1 42 42 0 -1 4194560 100 0 0 0\n 7 8", false, 0, 0},
        {"42 x S 1 42 42 0 -1 4194560 100 0 0 0 7 8", false, 0, 0},
        {"", false, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        unsigned long long user = 1, system = 1;
        ASSERT_EQ(c.ok, Thread::parseStatTicks(StringDsc(c.line), user, system));
        if (c.ok) {
            EXPECT_EQ(c.user, user);
            EXPECT_EQ(c.system, system);
        }
    }
}

// The CPU time of a busy thread whose name holds ") " is read from its own
// stat line.
TEST_F(ThreadTest, CpuTimes) {
    std::atomic<bool> busy{true}, measured{false};
    long long cpuMs = 0;
    Ptr<TestThread> t(new TestThread([&] {
        prctl(PR_SET_NAME, "x) (y z) 1 2 3");
        // Mostly user mode: reading the thread's clock is a system call, so
        // it is read only after a stretch of arithmetic.
        timespec used = {0, 0};
        volatile unsigned sink = 0;
        while (used.tv_sec == 0 && used.tv_nsec < 300000000) {
            for (int i = 0; i < 1000000; ++i)
                sink = sink + static_cast<unsigned>(i);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        }
        cpuMs = used.tv_sec * 1000 + used.tv_nsec / 1000000;
        busy = false;
        eventually([&] { return measured.load(); });
    }));
    t->start();
    ASSERT_TRUE(eventually([&] { return !busy.load(); }));
    DeltaTime system, user;
    bool ok = t->getCpuTimes(system, user);
    measured = true;
    ASSERT_TRUE(t->joinWithin());
    ASSERT_TRUE(ok);
    long long total = static_cast<long long>(system.milliseconds() + user.milliseconds());
    EXPECT_GE(total, cpuMs - 50);
    EXPECT_LE(total, cpuMs + 200);
    // The spin runs in user mode: the second argument gets the most of it.
    EXPECT_GE(static_cast<long long>(user.milliseconds()), cpuMs / 2);
    EXPECT_GT(user.milliseconds(), system.milliseconds());

    DeltaTime mainSystem, mainUser;
    EXPECT_TRUE(Thread::getCurrentThread()->getCpuTimes(mainSystem, mainUser));
}

// In a debug build a lock-held helper called without the thread's lock
// fails its check before it touches anything.
TEST_F(ThreadTest, LockedHelperWithoutLockFailsCheckInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "held-lock checks are compiled out with NDEBUG";
#else
    try {
        ThreadTestPeer::checkForInterruptionL(*Thread::getCurrentThread());
        ADD_FAILURE() << "no assertion";
    } catch (AssertionError const& e) {
        EXPECT_EQ("`_lock.isHeldByCurrentThread()' false", str(e.getExpression()));
        EXPECT_STREQ("src/lang/Thread.cpp", e.getFile());
    }
#endif
}

// Members join a group at construction or later and leave it when run()
// returns or when they are destroyed.
TEST_F(ThreadTest, Groups) {
    Ptr<ThreadGroup> group(new ThreadGroup), other(new ThreadGroup);
    bool inGroupWhileRunning = false;
    Ptr<TestThread> member(
        new TestThread(group, [&] { inGroupWhileRunning = group->contains(Thread::getCurrentThread()); }));
    {
        Ptr<Thread> idle(new Thread(group, "idle"));
        EXPECT_EQ(2, group->size());
        idle->joinGroup(other);
        EXPECT_EQ(1, group->size());
        EXPECT_TRUE(other->contains(idle.get()));
        EXPECT_FALSE(group->contains(idle.get()));
    }
    EXPECT_EQ(0, other->size()); // destroyed unstarted: left its group
    member->start();
    ASSERT_TRUE(member->joinWithin());
    EXPECT_TRUE(inGroupWhileRunning);
    EXPECT_EQ(0, group->size());
    EXPECT_FALSE(group->contains(member.get()));
}

namespace {

// The thread whose end the exit hooks below record, and what they record.
std::atomic<Thread*> gHookedThread{nullptr};
std::string gHookLog;
bool gHookSawRunning = true;

void firstExitHook() {
    Thread* t = Thread::getCurrentThread();
    if (t != gHookedThread.load()) return;
    gHookLog += 'a';
    gHookSawRunning = t->isRunning();
}

void secondExitHook() {
    if (Thread::getCurrentThread() == gHookedThread.load()) gHookLog += 'b';
}

template <int N> void fillerExitHook() {}

} // namespace

// Exit hooks run on the ending thread after run(), once it no longer counts
// as running, in the order they were added; one added twice runs once.
TEST_F(ThreadTest, ExitHooksRunLastInOrder) {
    Thread::addExitHook(&firstExitHook);
    Thread::addExitHook(&secondExitHook);
    Thread::addExitHook(&firstExitHook);
    Ptr<TestThread> t(new TestThread([] { gHookLog += 'r'; }));
    gHookedThread = t.get();
    t->start();
    ASSERT_TRUE(t->joinWithin());
    gHookedThread = nullptr;
    EXPECT_EQ("rab", gHookLog);
    EXPECT_FALSE(gHookSawRunning);
}

namespace {

// Adds hooks until the registry refuses one: 0 when it did so with its
// message before the fillers ran out, 1 otherwise.
int fillExitHooks() {
    void (*const fillers[])() = {&fillerExitHook<0>, &fillerExitHook<1>, &fillerExitHook<2>,
                                 &fillerExitHook<3>, &fillerExitHook<4>, &fillerExitHook<5>,
                                 &fillerExitHook<6>, &fillerExitHook<7>, &fillerExitHook<8>};
    static_assert(sizeof fillers / sizeof fillers[0] > Thread::MaxExitHooks, "one more than fits");
    for (auto filler : fillers) {
        try {
            Thread::addExitHook(filler);
        } catch (IllegalStateException const& e) {
            return std::string("Too many thread exit hooks") == e.what() ? 0 : 1;
        }
    }
    return 1;
}

} // namespace

// The registry is bounded. Filled in a child process, so that the hooks of
// other tests and of the library still find room in this one.
TEST_F(ThreadTest, ExitHookRegistryIsBounded) {
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) _exit(fillExitHooks());
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(ThreadTest, PackageName) {
    String name = Thread::packageName();
    EXPECT_TRUE(name.startsWith("NPTL")) << str(name);
    EXPECT_FALSE(Thread::oldLinuxThreads());
}
