// Tests of Mutex, its guard and its exception, and the monitor's lock side.
#include "lang/Mutex.h"

#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/AssertionError.h"
#include "lang/Object.h"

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

TEST(MutexTest, UnlockBeyondLocksFailsCheck) {
    Mutex m;
    m.lock();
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

TEST(MutexTest, ExceptionText) {
    Mutex::MutexRuntimeException e("mutex lock failure", 22);
    EXPECT_STREQ("Mutex error: mutex lock failure, status = 22", e.what());
    EXPECT_EQ(str(e.getMessage()), e.what());
    Mutex::MutexRuntimeException copy(e);
    EXPECT_STREQ(e.what(), copy.what());
    RuntimeException& base = copy;
    EXPECT_EQ(str(base.toString()), e.what());
}

TEST(MonitorTest, OwnershipProbes) {
    Ptr<Object> object(new Object);
    EXPECT_FALSE(object->owned());
    EXPECT_FALSE(object->ownedByCurrentThread());
    {
        Monitor::Synchronizer lock(*object);
        Monitor::Synchronizer nested(*object);
        EXPECT_TRUE(object->owned());
        EXPECT_TRUE(object->ownedByCurrentThread());
        bool ownedThere = false, mineThere = true;
        std::thread([&] {
            ownedThere = object->owned();
            mineThere = object->ownedByCurrentThread();
        }).join();
        EXPECT_TRUE(ownedThere);
        EXPECT_FALSE(mineThere);
        EXPECT_EQ(2, object->getMutex()->getLockCountL());
    }
    EXPECT_FALSE(object->owned());
    EXPECT_EQ(object->getMutex(), object->getMutex());
}
