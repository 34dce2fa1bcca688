// Tests of Mutex, its guard and its exception, and CondVar.
#include "lang/Mutex.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/AssertionError.h"
#include "util/WaitingTime.h"

TEST(MutexTest, RecursiveLockCounts) {
    Mutex m;
    m.lock();
    m.lock();
    EXPECT_EQ(2, m.getLockCountL());
    m.unlock();
    m.unlock();
    EXPECT_TRUE(m.tryLock());
    EXPECT_EQ(1, m.getLockCountL());
    m.unlock();
}

// A third unlock after two locks fails the check and unlocks nothing.
TEST(MutexTest, UnlockBeyondLocksFailsCheck) {
    Mutex m;
    m.lock();
    m.lock();
    m.unlock();
    m.unlock();
    try {
        m.unlock();
        ADD_FAILURE() << "no assertion";
    } catch (AssertionError const& e) {
        EXPECT_EQ("`_lockCount > 0' false; _lockCount=0", str(e.getExpression()));
        EXPECT_STREQ("src/lang/Mutex.cpp", e.getFile());
    }
}

TEST(MutexTest, TryLockFromAnotherThread) {
    Mutex m;
    Mutex::Guard guard(m);
    bool acquired = true;
    std::thread([&] { acquired = m.tryLock(); }).join();
    EXPECT_FALSE(acquired);
    EXPECT_EQ(1, m.getLockCountL());
}

// The held-lock query: true at every depth of the caller's hold, false
// before and after it and on any other thread; it leaves the count alone.
TEST(MutexTest, HeldByCurrentThread) {
    Mutex m;
    EXPECT_FALSE(m.isHeldByCurrentThread());
    m.lock();
    m.lock();
    EXPECT_TRUE(m.isHeldByCurrentThread());
    bool heldThere = true;
    std::thread([&] { heldThere = m.isHeldByCurrentThread(); }).join();
    EXPECT_FALSE(heldThere);
    m.unlock();
    EXPECT_TRUE(m.isHeldByCurrentThread());
    EXPECT_EQ(1, m.getLockCountL());
    m.unlock();
    EXPECT_FALSE(m.isHeldByCurrentThread());
}

// In a debug build reading the lock count without holding the mutex fails
// its check, on a free mutex and on one another thread holds.
TEST(MutexTest, LockCountWithoutLockFailsCheckInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "held-lock checks are compiled out with NDEBUG";
#else
    Mutex m;
    try {
        m.getLockCountL();
        ADD_FAILURE() << "no assertion";
    } catch (AssertionError const& e) {
        EXPECT_EQ("`isHeldByCurrentThread()' false", str(e.getExpression()));
        EXPECT_STREQ("src/lang/Mutex.h", e.getFile());
    }
    Mutex::Guard guard(m);
    bool failedThere = false;
    std::thread([&] {
        try {
            m.getLockCountL();
        } catch (AssertionError const&) {
            failedThere = true;
        }
    }).join();
    EXPECT_TRUE(failedThere);
#endif
}

TEST(MutexTest, ExceptionText) {
    Mutex::MutexRuntimeException e("mutex lock failure", 22);
    EXPECT_STREQ("Mutex error: mutex lock failure, status = 22", e.what());
    EXPECT_EQ(str(e.getMessage()), e.what());
    Mutex::MutexRuntimeException copy(e);
    EXPECT_STREQ(e.what(), copy.what());
    RuntimeException& base = copy;
    EXPECT_EQ(str(base.toString()), e.what());
}

// Each call leaves its POSIX result in errno, on every thread.
TEST(MutexTest, ResultInErrno) {
    Mutex m;
    auto probe = [&m] {
        errno = EIO;
        m.lock();
        EXPECT_EQ(0, errno);
        errno = EIO;
        m.unlock();
        EXPECT_EQ(0, errno);
    };
    probe();
    std::thread(probe).join();
    m.lock();
    std::thread([&m] {
        errno = 0;
        EXPECT_FALSE(m.tryLock());
        EXPECT_EQ(EBUSY, errno);
    }).join();
    m.unlock();
}

TEST(MutexTest, GuardUnlocksAtScopeEnd) {
    Mutex m;
    {
        Mutex::Guard outer(m);
        Mutex::Guard inner(m);
        EXPECT_EQ(2, m.getLockCountL());
    }
    bool acquired = false;
    std::thread([&] {
        acquired = m.tryLock();
        if (acquired) m.unlock();
    }).join();
    EXPECT_TRUE(acquired);
}

// A deadline in the past ends the wait at once; the lock count survives.
TEST(CondVarTest, PastDeadlineTimesOut) {
    Mutex m;
    CondVar c(m);
    Mutex::Guard guard(m);
    WaitingTime past(0);
    EXPECT_FALSE(c.wait(past));
    EXPECT_EQ(1, m.getLockCountL());
    EXPECT_FALSE(c.wait(WaitingTime(5)));
}

// A signal wakes a waiter, which holds the mutex again on return.
TEST(CondVarTest, SignalWakesWaiter) {
    Mutex m;
    CondVar c(m);
    bool ready = false, woken = false;
    std::thread waiter([&] {
        Mutex::Guard guard(m);
        WaitingTime bound(10000);
        ready = true;
        while (!woken && c.wait(bound)) {
        }
        EXPECT_TRUE(woken) << "timed out";
        EXPECT_EQ(1, m.getLockCountL());
    });
    // The waiter set `ready` under the mutex and gave it up only in wait.
    for (WaitingTime bound(10000); !bound.expired();) {
        Mutex::Guard guard(m);
        if (ready) {
            woken = true;
            c.signal();
            break;
        }
    }
    waiter.join();
    EXPECT_TRUE(woken);
}
