// Monitor: the lazily made recursive mutex that every Object carries.
#ifndef TVLO_LANG_MONITOR_H
#define TVLO_LANG_MONITOR_H

#include <atomic>

class Mutex;
class Thread;

// The lock side of an object's monitor. The mutex is made on first use and
// installed with compare-and-swap, so an ordinary object carries only two
// null pointers. The waiting queue (`_firstWaiting`) belongs to the thread
// machinery and is changed only under the mutex.
class Monitor {
public:
    // Locks an object's monitor for the length of a scope; an unlock failure
    // in the destructor ends the process through die().
    class Synchronizer {
    public:
        explicit Synchronizer(Monitor const& monitor);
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

    // The monitor's mutex, made on first use.
    Mutex* getMutex() const;
    // True when any thread, the calling one included, holds the mutex.
    bool owned() const;
    // True when the calling thread holds the mutex.
    bool ownedByCurrentThread() const;

protected:
    Thread* _firstWaiting;

private:
    mutable std::atomic<Mutex*> _mutex;
};

#endif
