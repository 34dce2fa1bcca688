// Mutex: the recursive POSIX mutex, its guard, its exception and CondVar.
#include "lang/Mutex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lang/AssertionError.h"
#include "lang/TerminationHandler.h"
#include "util/WaitingTime.h" // Upward: waits take util deadlines

namespace {

// Stores the POSIX result in errno as well, and throws on failure.
void check(int rc, char const* operation) {
    errno = rc;
    if (rc != 0) throw Mutex::MutexRuntimeException(operation, rc);
}

} // namespace

Mutex::MutexRuntimeException::MutexRuntimeException(char const* operation, Status status) {
    snprintf(_text, sizeof _text, "Mutex error: %s, status = %d", operation, static_cast<int>(status.getCode()));
}

Mutex::MutexRuntimeException::MutexRuntimeException(MutexRuntimeException const& other) : RuntimeException() {
    memcpy(_text, other._text, sizeof _text);
}

String Mutex::MutexRuntimeException::getMessage() const { return String(_text); }

String Mutex::MutexRuntimeException::toString() const { return String(_text); }

Mutex::Mutex() : _lockCount(0) {
    pthread_mutexattr_t attributes;
    check(pthread_mutexattr_init(&attributes), "mutex attributes initialization failure");
    char const* failure = nullptr;
    int rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (rc != 0)
        failure = "mutex attributes settype failure";
    else if ((rc = pthread_mutex_init(&_mutex, &attributes)) != 0)
        failure = "mutex initialization failure";
    // The attributes go in every case; the first failure is the one reported.
    int destroyed = pthread_mutexattr_destroy(&attributes);
    if (failure) check(rc, failure);
    check(destroyed, "mutex attributes destruction failure");
}

Mutex::~Mutex() {
    int rc = pthread_mutex_destroy(&_mutex);
    errno = rc;
    if (rc != 0 && !(rc == EBUSY && _lockCount == 0)) die(MutexRuntimeException("mutex destroy failure", rc));
}

void Mutex::lockFailed(int rc) { throw MutexRuntimeException("mutex lock failure", rc); }

void Mutex::unlockFailed(int rc) const {
    ++_lockCount; // the mutex is held as before
    throw MutexRuntimeException("mutex unlock failure", rc);
}

void Mutex::unlockUnheld() const {
    TVLO_ASSERT_INFO(_lockCount > 0, "_lockCount=%d", _lockCount);
    TVLO_UNREACHABLE("unlock calls this only when the count is not positive");
}

bool Mutex::isHeldByCurrentThread() const {
    // The owner of a recursive mutex may take it once more, anyone else is
    // refused; a count above 0 then tells that the caller held it before.
    if (pthread_mutex_trylock(&_mutex) != 0) return false;
    bool held = _lockCount > 0;
    pthread_mutex_unlock(&_mutex);
    return held;
}

bool Mutex::tryLock() const {
    int rc = pthread_mutex_trylock(&_mutex);
    errno = rc;
    if (rc == EBUSY) return false;
    check(rc, "mutex tryLock failure");
    ++_lockCount;
    return true;
}

Mutex::Guard::~Guard() {
    if (!_locked) return;
    try {
        _mutex->unlock();
    } catch (std::exception const& e) {
        die(e);
    }
}

CondVar::CondVar(Mutex& mutex) : _mutex(&mutex) {
    int rc = pthread_cond_init(&_cond, nullptr);
    if (rc != 0) throw RuntimeException::withStatus("condition variable init failure", rc);
}

CondVar::~CondVar() {
    int rc = pthread_cond_destroy(&_cond);
    if (rc != 0) die(RuntimeException::withStatus("event destroy failure", rc));
}

bool CondVar::wait(WaitingTime const& time) {
    // The POSIX wait gives the mutex up once and takes it back; the count of
    // the single level the caller holds stays as it is.
    if (!time.isDefinite()) {
        int rc = pthread_cond_wait(&_cond, &_mutex->_mutex);
        if (rc != 0 && rc != EINTR) throw RuntimeException::withStatus("condition variable wait failure", rc);
        return true;
    }
    struct timespec deadline = time.asTimespec();
    int rc = pthread_cond_timedwait(&_cond, &_mutex->_mutex, &deadline);
    if (rc == ETIMEDOUT) return false;
    if (rc != 0 && rc != EINTR) throw RuntimeException::withStatus("condition variable timed wait failure", rc);
    return true;
}

void CondVar::signal() {
    int rc = pthread_cond_signal(&_cond);
    if (rc != 0) throw RuntimeException::withStatus("condition variable signal failure", rc);
}
