// Test helpers for real threads: a Thread running a lambda, bounded waits.
#ifndef TVLO_TEST_LANG_TESTTHREAD_H
#define TVLO_TEST_LANG_TESTTHREAD_H

#include <functional>

#include "lang/Thread.h"
#include "util/WaitingTime.h"

// Generous bound of every wait in the thread tests: a fault fails the test
// instead of hanging it.
constexpr int TestBoundMs = 10000;

// Runs `body`, then marks itself done under its own monitor.
class TestThread : public Thread {
public:
    explicit TestThread(std::function<void()> body, char const* name = "test")
        : Thread(CString(name)), _body(std::move(body)), _done(false) {}
    TestThread(Ptr<ThreadGroup> group, std::function<void()> body)
        : Thread(group, CString("test")), _body(std::move(body)), _done(false) {}

    void run() override {
        _body();
        Monitor::Synchronizer lock(*this);
        _done = true;
        notifyAll();
    }

    // Joins when run() has finished within the bound; false otherwise.
    bool joinWithin(int milliseconds = TestBoundMs) {
        WaitingTime deadline(milliseconds);
        {
            Monitor::Synchronizer lock(*this);
            while (!_done && !deadline.expired())
                wait(WaitingTime(deadline.timeLeft() + 1));
            if (!_done) return false;
        }
        join();
        return true;
    }

private:
    std::function<void()> _body;
    bool _done;
};

// Polls `condition` every millisecond until it holds or the bound passes.
inline bool eventually(std::function<bool()> const& condition, int milliseconds = TestBoundMs) {
    WaitingTime deadline(milliseconds);
    while (!condition()) {
        if (deadline.expired()) return false;
        Thread::sleep(1);
    }
    return true;
}

// Whether `t` waits on `monitor`, looked at under the monitor.
inline bool isWaiting(Monitor const& monitor, Thread const* t) {
    Monitor::Synchronizer lock(monitor);
    return monitor.isWaitingL(t);
}

#endif
