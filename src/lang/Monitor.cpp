// Monitor: the lazily made mutex of an object, its waiting queue and waits.
#include "lang/Monitor.h"

#include <climits>

#include "lang/AssertionError.h"
#include "lang/Mutex.h"
#include "lang/TerminationHandler.h"
#include "lang/Thread.h"
#include "util/WaitingTime.h" // Upward: waits take util deadlines

namespace {
char const NotOwned[] = "Monitor not owned by this thread";
} // namespace

Monitor::~Monitor() { delete _mutex.load(std::memory_order_acquire); }

Mutex* Monitor::getMutex() const {
    Mutex* mutex = _mutex.load(std::memory_order_acquire);
    if (mutex) return mutex;
    Mutex* fresh = new Mutex();
    if (_mutex.compare_exchange_strong(mutex, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh; // another thread installed one first
    return mutex;
}

// The probes take the mutex once more: a count of 1 means it was free, more
// means the caller already held it. Only a failed try tells of another owner.
bool Monitor::owned() const {
    Mutex* mutex = getMutex();
    if (!mutex->tryLock()) return true;
    int count = mutex->getLockCountL();
    mutex->unlock();
    return count > 1;
}

bool Monitor::ownedByCurrentThread() const {
    Mutex* mutex = getMutex();
    if (!mutex->tryLock()) return false;
    int count = mutex->getLockCountL();
    mutex->unlock();
    return count > 1;
}

void Monitor::linkThread(Thread* t) {
    TVLO_ASSERT(t->_nextWaiting == 0);
    Thread** link = &_firstWaiting;
    while (*link)
        link = &(*link)->_nextWaiting;
    *link = t;
}

void Monitor::unlinkThread(Thread* t) {
    for (Thread** link = &_firstWaiting; *link; link = &(*link)->_nextWaiting) {
        if (*link == t) {
            *link = t->_nextWaiting;
            t->_nextWaiting = nullptr;
            return;
        }
    }
}

void Monitor::wait() { wait(WaitingTime::indefinite()); }

void Monitor::wait(long milliseconds) {
    if (milliseconds < 0) throw IllegalArgumentException("Negative timeout specified");
    if (milliseconds == 0) {
        wait(WaitingTime::indefinite());
        return;
    }
    // Deadlines beyond the int range (about 24.8 days) are cut to it.
    wait(WaitingTime(milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds)));
}

namespace {

// Takes `mutex` back to `depth` levels after a wait and takes `t` out of the
// queue if no notifier did (after a time-out or an interruption it is still
// there). The first level is taken before the queue is touched, since only an
// owner may change it.
void reacquire(Monitor& monitor, Mutex* mutex, int depth, Thread* t) {
    mutex->lock();
    monitor.unlinkThread(t);
    while (mutex->getLockCountL() < depth)
        mutex->lock();
}

} // namespace

void Monitor::wait(WaitingTime const& time) {
    if (!ownedByCurrentThread()) throw IllegalMonitorStateException(NotOwned);
    Thread* t = Thread::getCurrentThread();
    TVLO_ASSERT(t != 0);
    linkThread(t);
    Mutex* mutex = getMutex();
    int depth = mutex->getLockCountL();
    for (int i = 0; i < depth; ++i)
        mutex->unlock();
    try {
        t->suspend(time);
    } catch (...) {
        // An interruption, or an Error: either way the thread leaves the
        // queue and the caller's guards find the mutex at its former depth.
        reacquire(*this, mutex, depth, t);
        throw;
    }
    reacquire(*this, mutex, depth, t);
}

bool Monitor::isWaitingL(Thread const* t) const {
    TVLO_DEBUG_ASSERT(getMutex()->isHeldByCurrentThread());
    for (Thread const* w = _firstWaiting; w; w = w->_nextWaiting)
        if (w == t) return true;
    return false;
}

void Monitor::notify() {
    if (!ownedByCurrentThread()) throw IllegalMonitorStateException(NotOwned);
    if (Thread* t = _firstWaiting) {
        unlinkThread(t);
        t->resume();
    }
}

void Monitor::notifyAll() {
    if (!ownedByCurrentThread()) throw IllegalMonitorStateException(NotOwned);
    while (Thread* t = _firstWaiting) {
        unlinkThread(t);
        t->resume();
    }
}

Monitor::Synchronizer::Synchronizer(Monitor const& monitor) : _mutex(monitor.getMutex()), _locked(false) {
    _mutex->lock();
    _locked = true;
}

Monitor::Synchronizer::~Synchronizer() {
    if (!_locked) return;
    try {
        _mutex->unlock();
    } catch (std::exception const& e) {
        die(e);
    }
}
