// Thread: start and join, suspension, interruption, sleeping, CPU times, groups.
#include "lang/Thread.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "lang/AssertionError.h"
#include "lang/CharClass.h"
#include "lang/TerminationHandler.h"
#include "lib/IOException.h" // Upward: reading a thread's CPU times fails as I/O
// Upward: CPU times, resource counts and wait deadlines are
// the util value types of the thread interface.
#include "util/DeltaTime.h"
#include "util/Resources.h"
#include "util/WaitingTime.h"

bool Thread::_userStackAllocation = false;
bool Thread::_multipleThreads = false;
pthread_key_t Thread::_threadObjectKey;

namespace {

constexpr uint32_t DefaultStackSize = 131072;

// Set once the key exists; read by threads the library did not start too.
std::atomic<bool> gThreadsReady{false};
std::once_flag gThreadsOnce;
// The main thread's object, never released.
Thread* gMainThread = nullptr;

// The exit hooks: written under gExitHookLock, published by the count, so a
// thread that ends reads them without a lock.
void (*gExitHooks[Thread::MaxExitHooks])();
std::atomic<int> gExitHookCount{0};
std::mutex gExitHookLock;

void runExitHooks() {
    int const count = gExitHookCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        try {
            gExitHooks[i]();
        } catch (std::exception const& e) {
            die(e);
        }
    }
}

int currentTid() { return static_cast<int>(syscall(SYS_gettid)); }

[[noreturn]] void fail(char const* message, int status) { throw RuntimeException::withStatus(message, status); }

// Reads a decimal number at `*p`, moving past it; false when there is none.
bool scanDecimal(char const*& p, char const* end, unsigned long long& value) {
    if (p == end || !CharClass::isDigit(*p)) return false;
    value = 0;
    while (p != end && CharClass::isDigit(*p)) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (value > (ULLONG_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++p;
    }
    return true;
}

} // namespace

Thread::Thread(CString const& name) : _name(name), _wakeUp(_lock) { init(); }

Thread::Thread(Ptr<ThreadGroup> group, CString const& name) : _name(name), _wakeUp(_lock) {
    init();
    joinGroup(group);
}

void Thread::init() {
    _thread = 0;
    _interrupted = false;
    _resumePending = false;
    _suspended = false;
    _joined = false;
    _started = false;
    _running = false;
    _nextWaiting = nullptr;
    _schedPolicy = 0;
    _nice = 0;
    _pid = -1;
    _stack = nullptr;
    _stackMapping = 0;
    if (::pipe(_pipe) != 0) fail("Error creating interruption pipe", errno);
    // Both ends are non-blocking: draining stops at the empty pipe, and
    // interrupt() never waits on a full one (one byte is enough to wake).
    for (int fd : _pipe) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            int status = errno;
            ::close(_pipe[0]);
            ::close(_pipe[1]);
            fail("Error making interruption pipe nonblocking", status);
        }
    }
}

Thread::~Thread() {
    try {
        leaveGroup();
        Mutex::Guard guard(_lock);
        if (_thread != 0 && !_joined) pthread_detach(_thread);
    } catch (std::exception const& e) {
        die(e);
    }
    ::close(_pipe[0]);
    ::close(_pipe[1]);
}

String Thread::getName() const { return _name; }

Resources Thread::getMaxResources() const { return Resources(1, 2, 1); }

void Thread::ensureReadyForMultipleThreads() {
    std::call_once(gThreadsOnce, [] {
        Thread* main = new Thread(CString(""));
        main->incReference();
        int rc = pthread_key_create(&_threadObjectKey, nullptr);
        if (rc != 0) {
            main->decReference();
            fail("Error getting thread key", rc);
        }
        main->_thread = pthread_self();
        main->_pid = currentTid();
        pthread_setspecific(_threadObjectKey, main);
        gMainThread = main;
        _multipleThreads = true;
        gThreadsReady.store(true, std::memory_order_release);
    });
}

Thread* Thread::getCurrentThread() {
    if (!gThreadsReady.load(std::memory_order_acquire)) return nullptr;
    return static_cast<Thread*>(pthread_getspecific(_threadObjectKey));
}

Ptr<Thread> Thread::currentThread() { return Ptr<Thread>(getCurrentThread()); }

void Thread::makeAttributes(pthread_attr_t& attributes) {
    int rc = pthread_attr_init(&attributes);
    if (rc != 0) fail("Error creating thread attributes", rc);
    Attributes const* wanted = getAttributes();
    try {
        uint32_t stackSize = wanted ? wanted->stackSize : DefaultStackSize;
        if (_userStackAllocation) {
            // Readable and writable only, one page more than the stack size
            // in whole pages. The region's lowest page is made inaccessible
            // as the guard; the stack is all of the region above it.
            size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            size_t length = (stackSize + page + page - 1) / page * page;
            void* region =
                mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            if (region == MAP_FAILED) fail("Error allocating thread stack", errno);
            if (mprotect(region, page, PROT_NONE) != 0)
                rc = errno;
            else if ((rc = pthread_attr_setstack(&attributes, static_cast<char*>(region) + page, length - page)) == 0)
                rc = pthread_attr_setguardsize(&attributes, page);
            if (rc != 0) {
                munmap(region, length);
                fail("Error allocating thread stack", rc);
            }
            _stack = region;
            _stackMapping = length;
        } else if ((rc = pthread_attr_setstacksize(&attributes, stackSize)) != 0) {
            fail("Error setting thread stack size", rc);
        }
        if (wanted) {
            if ((rc = pthread_attr_setscope(&attributes, wanted->contentionScope)) != 0)
                fail("Error setting thread contention scope", rc);
            if ((rc = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED)) != 0)
                fail("Error setting thread explicit scheduling", rc);
            if ((rc = pthread_attr_setschedpolicy(&attributes, wanted->schedPolicy)) != 0)
                fail("Error setting thread scheduling policy", rc);
            if ((rc = pthread_attr_setschedparam(&attributes, &wanted->schedParam)) != 0) {
                char message[96];
                snprintf(message, sizeof message, "Error setting thread scheduling parameters (priority=%d)",
                         wanted->schedParam.sched_priority);
                fail(message, rc);
            }
            _schedPolicy = wanted->schedPolicy;
            _nice = wanted->nice;
        }
    } catch (...) {
        pthread_attr_destroy(&attributes);
        unmapStack();
        throw;
    }
}

void Thread::unmapStack() {
    if (!_stack) return;
    munmap(_stack, _stackMapping);
    _stack = nullptr;
    _stackMapping = 0;
}

void Thread::start() {
    ensureReadyForMultipleThreads();
    {
        Mutex::Guard guard(_lock);
        if (_started) throw IllegalStateException("Thread already started");
        // Both set before the thread exists: a second start() fails from here
        // on, and the thread's own clearing of _running comes last.
        _started = true;
        _running = true;
    }
    pthread_attr_t attributes;
    try {
        makeAttributes(attributes);
    } catch (...) {
        Mutex::Guard guard(_lock);
        _started = false;
        _running = false;
        throw;
    }
    incReference(); // the system thread's own, released as its last step
    pthread_t created;
    int rc = pthread_create(&created, &attributes, &Thread::entry, this);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        {
            Mutex::Guard guard(_lock);
            _started = false;
            _running = false;
            unmapStack();
        }
        decReference();
        fail("Error starting thread", rc);
    }
    Mutex::Guard guard(_lock);
    _thread = created;
}

void* Thread::entry(void* argument) {
    Thread* self = static_cast<Thread*>(argument);
    int tid = currentTid();
    {
        Mutex::Guard guard(self->_lock);
        if (self->_schedPolicy == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), self->_nice);
        self->_pid = tid;
        if (self->_thread == 0) self->_thread = pthread_self();
    }
    pthread_setspecific(_threadObjectKey, self);
    try {
        self->run();
    } catch (InterruptedException const&) {
        // an interruption that run() let through ends the thread quietly
    }
    self->leaveGroup();
    {
        Mutex::Guard guard(self->_lock);
        self->_running = false;
    }
    runExitHooks();
    pthread_setspecific(_threadObjectKey, nullptr);
    self->decReference();
    return nullptr;
}

void Thread::addExitHook(void (*hook)()) {
    std::lock_guard<std::mutex> guard(gExitHookLock);
    int const count = gExitHookCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (gExitHooks[i] == hook) return;
    if (count == MaxExitHooks) throw IllegalStateException("Too many thread exit hooks");
    gExitHooks[count] = hook;
    gExitHookCount.store(count + 1, std::memory_order_release);
}

void Thread::join() {
    // One join at a time reaches pthread_join; one that waited here finds
    // the thread joined.
    Mutex::Guard joining(_joinLock);
    pthread_t thread;
    {
        Mutex::Guard guard(_lock);
        if (_thread == 0 || _joined) return;
        thread = _thread;
    }
    int rc = pthread_join(thread, nullptr);
    if (rc != 0) {
        String message("Unable to join thread \"");
        message.append(_name);
        message.append("\"");
        throw RuntimeException::withStatus(message, rc);
    }
    Mutex::Guard guard(_lock);
    _joined = true;
    unmapStack();
}

bool Thread::isRunning() const {
    Mutex::Guard guard(_lock);
    return _running;
}

void Thread::drainPipeL() {
    TVLO_DEBUG_ASSERT(_lock.isHeldByCurrentThread());
    char chunk[128];
    ssize_t n;
    do {
        n = ::read(_pipe[0], chunk, sizeof chunk);
    } while (n > 0 || (n < 0 && errno == EINTR));
}

void Thread::checkForInterruptionL() {
    TVLO_DEBUG_ASSERT(_lock.isHeldByCurrentThread());
    if (!_interrupted) return;
    drainPipeL();
    _interrupted = false;
    throw InterruptedException("InterruptedException");
}

void Thread::interrupt() {
    {
        Mutex::Guard guard(_lock);
        _interrupted = true;
        _wakeUp.signal();
    }
    // A full pipe already wakes the thread; the write end never blocks.
    ssize_t n;
    do {
        n = ::write(_pipe[1], "X", 1);
    } while (n < 0 && errno == EINTR);
}

void Thread::suspend(WaitingTime const& time) {
    Mutex::Guard guard(_lock);
    if (!_resumePending) {
        checkForInterruptionL();
        _suspended = true;
        try {
            // A wake-up without a resume() or an interruption (spurious, or
            // the late signal of a resume() already consumed) waits again.
            while (!_resumePending && !_interrupted && _wakeUp.wait(time)) {
            }
        } catch (...) {
            _suspended = false;
            throw;
        }
        _suspended = false;
    }
    _resumePending = false;
    checkForInterruptionL();
}

void Thread::resume() {
    {
        Mutex::Guard guard(_lock);
        _resumePending = true;
    }
    // Signalled after the lock is given up, so that the woken thread does not
    // block on it at once. The flag was set under the lock, which the waiter
    // tests before it waits, so no wake-up is lost. The caller keeps this
    // object alive: by a reference, or (a monitor's notifier) by holding the
    // monitor the waiter must take back before it can return.
    _wakeUp.signal();
}

void Thread::waitForSuspend() {
    for (;;) {
        {
            Mutex::Guard guard(_lock);
            if (_suspended) return;
        }
        sleep(5);
    }
}

void Thread::checkForInterruption() {
    Thread* t = getCurrentThread();
    if (!t) return;
    Mutex::Guard guard(t->_lock);
    t->checkForInterruptionL();
}

bool Thread::interrupted() {
    Thread* t = getCurrentThread();
    if (!t) return false;
    Mutex::Guard guard(t->_lock);
    // With the flag clear, every byte in the pipe belongs to an interruption
    // delivered before: interrupt() sets the flag before it writes.
    bool was = t->_interrupted;
    t->drainPipeL();
    t->_interrupted = false;
    return was;
}

int Thread::interruptionDescriptor() {
    Thread* t = getCurrentThread();
    return t ? t->_pipe[0] : -1;
}

void Thread::sleep(unsigned milliseconds) {
    Thread* t = getCurrentThread();
    if (!t) {
        struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                                static_cast<long>(milliseconds % 1000) * 1000000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        return;
    }
    WaitingTime deadline(milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds));
    Mutex::Guard guard(t->_lock);
    // A resume() wakes the wait early; only the deadline or an interruption
    // ends the sleep.
    do {
        t->checkForInterruptionL();
    } while (t->_wakeUp.wait(deadline));
}

int Thread::poll(pollfd* pfd, int timeoutMs) {
    Thread* t = getCurrentThread();
    if (!t) {
        int n;
        do {
            n = ::poll(pfd, 1, timeoutMs);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    WaitingTime deadline = timeoutMs < 0 ? WaitingTime::indefinite() : WaitingTime(timeoutMs);
    int wait = timeoutMs;
    for (;;) {
        pollfd entries[2] = {*pfd, {t->_pipe[0], POLLIN | POLLERR | POLLHUP, 0}};
        int n = ::poll(entries, 2, wait);
        bool stale = false;
        if (n > 0 && (entries[1].revents & POLLIN)) {
            Mutex::Guard guard(t->_lock);
            try {
                t->checkForInterruptionL();
            } catch (InterruptedException const&) {
                throw InterruptedIOException("I/O interrupted");
            }
            // The byte of an interruption that was delivered elsewhere after
            // interrupt() had let go of the lock: not the caller's event.
            t->drainPipeL();
            --n;
            stale = true;
        }
        if (n < 0 && errno != EINTR) return n;
        if (n > 0 || (n == 0 && !stale)) {
            pfd->revents = entries[0].revents;
            return n;
        }
        // A signal or a stale byte: poll again for the time that is left.
        if (deadline.isDefinite()) wait = deadline.timeLeft();
    }
}

pthread_t Thread::getSelf() const {
    Mutex::Guard guard(_lock);
    if (_thread == 0) throw IllegalStateException("getSelf invoked on thread not started");
    return _thread;
}

int Thread::getPid() const {
    Mutex::Guard guard(_lock);
    if (_pid == -1) throw IllegalStateException("invalid pid");
    return _pid;
}

bool Thread::getCpuTimes(DeltaTime& system, DeltaTime& user) const {
    int pid;
    {
        Mutex::Guard guard(_lock);
        pid = _pid;
    }
    if (pid == -1) return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", pid);
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    char line[1024];
    size_t length = 0;
    while (length < sizeof line) {
        ssize_t n = ::read(fd, line + length, sizeof line - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    unsigned long long userTicks, systemTicks;
    if (!parseStatTicks(StringDsc(line, static_cast<int>(length)), userTicks, systemTicks)) return false;
    long rate = sysconf(_SC_CLK_TCK);
    if (rate <= 0) return false;
    unsigned long long perSecond = static_cast<unsigned long long>(rate);
    user = DeltaTime::fromMilliseconds(static_cast<long long>(userTicks * 1000 / perSecond));
    system = DeltaTime::fromMilliseconds(static_cast<long long>(systemTicks * 1000 / perSecond));
    return true;
}

bool Thread::parseStatTicks(StringDsc const& text, unsigned long long& userTicks, unsigned long long& systemTicks) {
    char const* line = text.pointer;
    char const* end = line;
    while (end != line + text.length && *end != '\n')
        ++end;
    // The second field is the thread's name in parentheses, which may itself
    // hold spaces and ")": the fields are counted from the last ")".
    char const* p = end;
    while (p != line && p[-1] != ')')
        --p;
    if (p == line) return false;
    // After ")" each field stands behind one space, from field 3 on: 12
    // spaces on begins field 14 (user-mode ticks), then field 15 (kernel).
    for (int spaces = 0; spaces < 12; ++spaces) {
        while (p != end && *p != ' ')
            ++p;
        if (p == end) return false;
        ++p;
    }
    if (!scanDecimal(p, end, userTicks)) return false;
    if (p != end && *p == ' ') ++p;
    return scanDecimal(p, end, systemTicks);
}

void Thread::joinGroup(Ptr<ThreadGroup> group) {
    Mutex::Guard guard(_groupLock);
    if (_group) {
        Monitor::Synchronizer lock(*_group);
        _group->_threads.unlink(this);
    }
    _group = group;
    if (group) {
        Monitor::Synchronizer lock(*group);
        group->_threads.linkAfter(group->_threads.last(), this);
    }
}

void Thread::leaveGroup() { joinGroup(Ptr<ThreadGroup>()); }

String Thread::packageName() {
    char buffer[128];
    size_t n = confstr(_CS_GNU_LIBPTHREAD_VERSION, buffer, sizeof buffer);
    if (n == 0) {
        int err = errno;
        throw RuntimeException::withStatus("Error reading GNU_LIBPTHREAD_VERSION", err);
    }
    return String(buffer);
}

bool Thread::oldLinuxThreads() { return packageName().startsWith("linuxthreads-"); }

int ThreadGroup::size() const {
    Monitor::Synchronizer lock(*this);
    return _threads.size();
}

bool ThreadGroup::contains(Thread const* thread) const {
    Monitor::Synchronizer lock(*this);
    return _threads.isItemInList(thread);
}

int AdjustScheduling(Thread::Attributes const& attributes) {
    int rc = pthread_setschedparam(pthread_self(), attributes.schedPolicy, &attributes.schedParam);
    if (rc != 0) return rc;
    if (attributes.schedPolicy == 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()), attributes.nice) != 0)
        return errno;
    return 0;
}
