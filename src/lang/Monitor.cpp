// Monitor: the lazily made mutex of an object and its ownership probes.
#include "lang/Monitor.h"

#include "lang/Mutex.h"
#include "lang/TerminationHandler.h"

Monitor::~Monitor() { delete _mutex.load(std::memory_order_acquire); }

Mutex* Monitor::getMutex() const {
    Mutex* mutex = _mutex.load(std::memory_order_acquire);
    if (mutex) return mutex;
    Mutex* fresh = new Mutex();
    if (_mutex.compare_exchange_strong(mutex, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh; // another thread installed one first
    return mutex;
}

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
