// Monitor: the lock, waiting queue and notification of every Object.
#ifndef TVLO_LANG_MONITOR_H
#define TVLO_LANG_MONITOR_H

#include <atomic>

class Mutex;
class Thread;
class WaitingTime;
template <class T> class Ptr;

// Mutual exclusion plus wait and notify, attached to an object. The recursive
// mutex is made on first use and installed with compare-and-swap, so an
// ordinary object carries only two null pointers. The queue of waiting
// threads is read and changed only under the mutex. Waiting needs a Thread
// object for the caller, so it works once the process has started its first
// Thread. The destructor deletes the mutex; threads still queued are not
// touched, so no thread may wait on a monitor that is being destroyed.
class Monitor {
public:
    // Locks an object's monitor for the length of a scope; an unlock failure
    // in the destructor ends the process through die(). Made from the object,
    // a pointer to it (not null) or a Ptr holding it.
    class Synchronizer {
    public:
        explicit Synchronizer(Monitor const& monitor);
        explicit Synchronizer(Monitor const* monitor) : Synchronizer(*monitor) {}
        template <class T> explicit Synchronizer(Ptr<T> const& object) : Synchronizer(*object) {}
        ~Synchronizer();
        Synchronizer(Synchronizer const&) = delete;
        Synchronizer& operator=(Synchronizer const&) = delete;

    private:
        Mutex* _mutex;
        bool _locked;
    };

    Monitor() : _firstWaiting(nullptr), _mutex(nullptr) {}
    virtual ~Monitor();
    Monitor(Monitor const&) = delete;
    Monitor& operator=(Monitor const&) = delete;

    // wait(WaitingTime::indefinite()).
    virtual void wait();
    // 0 waits without limit. Negative throws IllegalArgumentException
    // "Negative timeout specified", checked before ownership.
    virtual void wait(long milliseconds);
    // Gives up every level of the caller's hold, sleeps until notified, until
    // `time` runs out or until interrupted, and takes the mutex back to the
    // same depth. Throws IllegalMonitorStateException "Monitor not owned by
    // this thread" when the caller does not hold it, and InterruptedException
    // (with the mutex held again) when interrupted. The caller cannot tell a
    // notification from a time-out and re-examines its condition.
    virtual void wait(WaitingTime const& time);
    // Wakes the longest waiting thread, if any; the same ownership check.
    void notify();
    // Wakes every waiting thread, in the order they began to wait.
    void notifyAll();

    // The monitor's mutex, made on first use.
    Mutex* getMutex() const;
    // True when any thread, the calling one included, holds the mutex.
    bool owned() const;
    // True when the calling thread holds the mutex.
    bool ownedByCurrentThread() const;

    // Queue maintenance, under the mutex. linkThread appends and asserts that
    // `t` is in no queue; unlinkThread leaves a thread not queued alone.
    void linkThread(Thread* t);
    void unlinkThread(Thread* t);
    // Whether `t` stands in the queue; for checks, with the mutex held
    // (asserted in debug builds).
    bool isWaitingL(Thread const* t) const;

protected:
    Thread* _firstWaiting;

private:
    mutable std::atomic<Mutex*> _mutex;
};

#endif
