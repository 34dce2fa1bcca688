// Mutex, Mutex::Guard and CondVar: the recursive lock and its condition variable.
#ifndef TVLO_LANG_MUTEX_H
#define TVLO_LANG_MUTEX_H

#include <cerrno>
#include <pthread.h>

#include "lang/AssertionError.h"
#include "lang/Exception.h"

class WaitingTime;

// A recursive lock. The owning thread may lock it again; each lock (or
// successful tryLock) needs one unlock. The lock count is changed and read
// only by the owner while it holds the mutex. Failed POSIX calls throw
// MutexRuntimeException.
class Mutex {
    friend class CondVar;

public:
    // Reports a failed mutex call. Its text lives in a fixed array inside the
    // exception, so it can be built when memory is short:
    // "Mutex error: mutex lock failure, status = 22".
    class MutexRuntimeException : public RuntimeException {
    public:
        MutexRuntimeException(char const* operation, Status status);
        MutexRuntimeException(MutexRuntimeException const& other);
        char const* what() const noexcept override { return _text; }
        String getMessage() const override;
        String toString() const override;

    private:
        char _text[256];
    };

    // Locks a mutex for the length of a scope. An unlock failure in the
    // destructor ends the process through die().
    class Guard {
    public:
        explicit Guard(Mutex& mutex) : _mutex(&mutex), _locked(false) {
            _mutex->lock();
            _locked = true;
        }
        ~Guard();
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;

    private:
        Mutex* _mutex;
        bool _locked;
    };

    Mutex();
    virtual ~Mutex();
    Mutex(Mutex const&) = delete;
    Mutex& operator=(Mutex const&) = delete;

    void lock() const;
    // False when another thread holds the mutex.
    bool tryLock() const;
    // Asserts `_lockCount > 0`; nothing is unlocked when it fails.
    void unlock() const;
    // Meaningful only to the thread that holds the mutex (asserted in debug
    // builds).
    int getLockCountL() const;
    // Whether the calling thread holds the mutex; for assertions only, as it
    // takes and gives back the lock once.
    bool isHeldByCurrentThread() const;

private:
    [[noreturn]] static void lockFailed(int rc);
    [[noreturn]] void unlockFailed(int rc) const;
    [[noreturn]] void unlockUnheld() const;

    mutable pthread_mutex_t _mutex;
    mutable int _lockCount;
};

// The calling thread's errno, found once per thread: storing a result there
// then costs no call into the C library. Defined here, constant-initialized:
// other files reach it without a call to a thread-local initializer.
inline thread_local int* gErrnoLocation = nullptr;

inline void storeErrno(int rc) {
    int* location = gErrnoLocation;
    if (__builtin_expect(location == nullptr, 0)) location = gErrnoLocation = &errno;
    *location = rc;
}

inline int Mutex::getLockCountL() const {
    TVLO_DEBUG_ASSERT(isHeldByCurrentThread());
    return _lockCount;
}

// lock and unlock sit inline: the uncontended path is one POSIX call.
inline void Mutex::lock() const {
    int rc = pthread_mutex_lock(&_mutex);
    storeErrno(rc);
    if (__builtin_expect(rc != 0, 0)) lockFailed(rc);
    ++_lockCount;
}

inline void Mutex::unlock() const {
    if (__builtin_expect(_lockCount <= 0, 0)) unlockUnheld();
    --_lockCount;
    int rc = pthread_mutex_unlock(&_mutex);
    storeErrno(rc);
    if (__builtin_expect(rc != 0, 0)) unlockFailed(rc);
}

// A POSIX condition variable bound to one Mutex, which it does not own. The
// waiter holds the mutex exactly once; wait releases it and takes it back
// before returning, leaving the lock count as it was. Any thread may signal.
// Failed calls throw RuntimeException with the status.
class CondVar {
public:
    explicit CondVar(Mutex& mutex);
    virtual ~CondVar();
    CondVar(CondVar const&) = delete;
    CondVar& operator=(CondVar const&) = delete;

    // Waits until signalled or until the deadline of `time` (none when it is
    // indefinite). True when woken, also spuriously or by a signal handler;
    // false when the deadline passed, at once for one in the past.
    bool wait(WaitingTime const& time);
    // Wakes at most one waiter.
    void signal();

private:
    Mutex* _mutex;
    pthread_cond_t _cond;
};

#endif
