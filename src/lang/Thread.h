// Runnable, Thread and ThreadGroup: threads of execution over POSIX threads.
#ifndef TVLO_LANG_THREAD_H
#define TVLO_LANG_THREAD_H

#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sched.h>

#include "lang/Mutex.h"
#include "lang/Object.h"
#include "lang/String.h"
// Upward: a thread is an element of its group's intrusive list.
#include "util/DList.h"

class DeltaTime;
class Resources;
class ThreadGroup;
class WaitingTime;

// Work to be run, typically by a Thread.
class Runnable : public Object {
public:
    virtual void run() = 0;
};

// A thread of execution as a reference-counted object: subclasses override
// run() and, for scheduling or stack settings, getAttributes(). While the
// system thread runs it holds a reference of its own, released as its last
// step, so the object may be destroyed on its own thread. Each thread has a
// private suspend/resume channel (the base of monitor waits) and a
// cooperative interruption flag that also breaks sleep() and poll().
// interrupt() and resume() may be called from any thread; suspend() and the
// static operations act on the calling thread. The process stays in
// single-thread mode, without Thread objects, until the first start().
// start() takes a counted reference, so a started Thread lives on the heap
// and is held through Ptr.
class Thread : public Runnable, public Item {
public:
    // Scheduling and stack settings of a thread still to be started.
    struct Attributes {
        int contentionScope;    // PTHREAD_SCOPE_SYSTEM or PTHREAD_SCOPE_PROCESS
        int schedPolicy;        // SCHED_OTHER (0), SCHED_FIFO, SCHED_RR, ...
        sched_param schedParam; // the priority
        int nice;               // applied under SCHED_OTHER
        uint32_t stackSize;     // bytes
    };

    explicit Thread(CString const& name);
    // The same, then appends the thread to `group`.
    Thread(Ptr<ThreadGroup> group, CString const& name);
    // Detaches a thread started and not joined, and leaves the group.
    ~Thread() override;

    void run() override {}
    // Creates the system thread that runs run(); throws RuntimeException
    // "Error starting thread" (with the status) when it cannot, and
    // IllegalStateException "Thread already started" on every call after
    // the first, also one made at the same time from another thread.
    virtual void start();
    virtual String getName() const;
    // What one thread costs: 1 process, 2 file handles (the pipe), 1 thread.
    virtual Resources getMaxResources() const;
    // Sets the interruption flag, wakes a suspended or sleeping thread and
    // breaks its poll(). Never blocks.
    virtual void interrupt();
    // Null: the default stack of 131072 bytes and inherited scheduling.
    virtual Attributes const* getAttributes() const { return nullptr; }

    // Waits for the system thread to end; returns at once for a thread never
    // started or already joined. Of joins made at the same time one joins
    // the system thread; the others return after it. A stack the library
    // mapped is unmapped here.
    void join();
    // Called by this thread on itself: blocks until resume() or until `time`
    // has passed, or throws InterruptedException. A resume() that came first
    // is not lost; many resume()s before one suspend() let that one pass. A
    // spurious wake-up of the condition variable does not end it.
    void suspend(WaitingTime const& time);
    void resume();
    // Returns once this thread is blocked in suspend(), polling every 5 ms.
    void waitForSuspend();
    // Moves the thread to `group`, or out of any group for null.
    void joinGroup(Ptr<ThreadGroup> group);
    void leaveGroup();
    // True from start() until run() has returned.
    bool isRunning() const;

    // IllegalStateException "getSelf invoked on thread not started".
    pthread_t getSelf() const;
    // The kernel's thread id; IllegalStateException "invalid pid" before the
    // thread runs.
    int getPid() const;
    // The kernel-mode and user-mode CPU time of the running thread, in that
    // order; false when they cannot be read (also before it runs).
    bool getCpuTimes(DeltaTime& system, DeltaTime& user) const;

    // The calling thread's object; null in single-thread mode and on threads
    // the library did not start.
    static Thread* getCurrentThread();
    static Ptr<Thread> currentThread();
    // Gives the calling thread (the main one) its object; once per process.
    static void ensureReadyForMultipleThreads();
    // Throws InterruptedException when the caller has a pending interruption.
    static void checkForInterruption();
    // Returns and clears the caller's interruption flag; false without object.
    // Also empties the interruption pipe of bytes whose interruption was
    // already delivered, so that a loop watching interruptionDescriptor()
    // calls it once per wake-up.
    static bool interrupted();
    // The calling thread's descriptor that turns readable at interrupt(), for
    // an event loop that waits on descriptors of its own (as poll() does on
    // one): on a wake-up the loop asks interrupted(). -1 without object. The
    // descriptor is the thread's; the caller neither reads nor closes it.
    static int interruptionDescriptor();
    // Sleeps; an interrupt() ends it with InterruptedException, a resume()
    // does not end it. Not interruptible without a thread object.
    static void sleep(unsigned milliseconds);
    // poll() on one descriptor, broken by an interrupt() with
    // InterruptedIOException "I/O interrupted". Returns poll's count, or -1
    // with errno set.
    static int poll(pollfd* pfd, int timeoutMs);
    // Whether start() maps the stacks itself: the stack size asked for,
    // readable and writable, with an inaccessible guard page below it. Takes
    // effect for threads started afterwards. Such a stack is unmapped by
    // join(); a thread never joined keeps it.
    static void setUserStackAllocation(bool on) { _userStackAllocation = on; }
    static bool getUserStackAllocation() { return _userStackAllocation; }
    // The C library's thread package, such as "NPTL 2.36".
    static String packageName();
    static bool oldLinuxThreads();
    // Reads the user-mode and kernel-mode ticks (fields 14 and 15) of a line
    // of a thread's stat file; false when they are missing.
    // "7 (a) b) S 1 ... 9 250 31 ..." -> 250, 31.
    static bool parseStatTicks(StringDsc const& line, unsigned long long& userTicks, unsigned long long& systemTicks);

    // A function that every thread the library started calls as its last
    // step, after run() has returned, the thread has left its group and
    // isRunning() is false. Hooks run in the order they were added; adding
    // one that is there already does nothing. Meant for set-up code of other
    // layers (a library that frees per-thread state); up to MaxExitHooks,
    // then IllegalStateException "Too many thread exit hooks". A hook must
    // not throw: an exception from it ends the process through die().
    static void addExitHook(void (*hook)());
    static constexpr int MaxExitHooks = 8;

private:
    friend class Monitor;
    // Lets the tests wake a suspended thread spuriously.
    friend struct ThreadTestPeer;

    void init();
    // With _lock held (asserted in debug builds). Throws InterruptedException
    // and drains the pipe when interrupted.
    void checkForInterruptionL();
    void drainPipeL();
    void makeAttributes(pthread_attr_t& attributes);
    // Unmaps a stack mapped by makeAttributes, if there is one.
    void unmapStack();
    static void* entry(void* argument);

    String _name;
    pthread_t _thread;
    mutable Mutex _lock;
    CondVar _wakeUp;
    bool _interrupted;
    bool _resumePending;
    bool _suspended;
    bool _joined;
    // Set by the first start(), under _lock, before the system thread exists.
    bool _started;
    // Held by the join that waits in pthread_join; later joins wait for it.
    Mutex _joinLock;
    int _pipe[2];
    bool _running;
    Thread* _nextWaiting;
    int _schedPolicy;
    int _nice;
    int _pid;
    mutable Mutex _groupLock;
    Ptr<ThreadGroup> _group;
    // A stack mapped by start(), unmapped by join().
    void* _stack;
    size_t _stackMapping;

    static bool _userStackAllocation;
    static bool _multipleThreads;
    static pthread_key_t _threadObjectKey;
};

// A set of threads. Threads join and leave it themselves (a thread leaves
// when its run() returns); the group keeps no reference to them, while each
// member keeps one to the group, so a group outlives its members. Its list is
// guarded by its monitor; a thread's group lock is always taken before it.
class ThreadGroup : public Object {
public:
    ThreadGroup() : _threads(false) {}

    int size() const;
    bool contains(Thread const* thread) const;

private:
    friend class Thread;
    List<Thread> _threads;
};

// For the calling thread: pthread_setschedparam with the policy and the
// priority and, under SCHED_OTHER, the nice value. 0 or the error number.
int AdjustScheduling(Thread::Attributes const& attributes);

#endif
