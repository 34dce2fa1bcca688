// Tests of Monitor: ownership, waiting at any depth, notification, interruption.
#include "lang/Monitor.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TestThread.h"
#include "lang/AssertionError.h"
#include "lang/Mutex.h"
#include "lang/Object.h"

namespace {

class MonitorTest : public ::testing::Test {
protected:
    // Waiting needs the caller's Thread object, also on the main thread.
    void SetUp() override { Thread::ensureReadyForMultipleThreads(); }

    Ptr<Object> _object{new Object};
};

// Holds `object` at `depth` levels and waits once; records what it saw after.
struct Waiter {
    int depthAfter = -1;
    bool ownedAfter = false;
    bool queuedAfter = true;
    bool interrupted = false;

    void waitOn(Object& object, int depth) {
        for (int i = 0; i < depth; ++i)
            object.getMutex()->lock();
        try {
            object.wait();
        } catch (InterruptedException const&) {
            interrupted = true;
        }
        depthAfter = object.getMutex()->getLockCountL();
        ownedAfter = object.ownedByCurrentThread();
        queuedAfter = object.isWaitingL(Thread::getCurrentThread());
        for (int i = 0; i < depth; ++i)
            object.getMutex()->unlock();
    }
};

} // namespace

TEST_F(MonitorTest, OwnershipProbes) {
    EXPECT_FALSE(_object->owned());
    EXPECT_FALSE(_object->ownedByCurrentThread());
    {
        Monitor::Synchronizer lock(*_object);
        Monitor::Synchronizer nested(*_object);
        EXPECT_TRUE(_object->owned());
        EXPECT_TRUE(_object->ownedByCurrentThread());
        bool ownedThere = false, mineThere = true;
        std::thread([&] {
            ownedThere = _object->owned();
            mineThere = _object->ownedByCurrentThread();
        }).join();
        EXPECT_TRUE(ownedThere);
        EXPECT_FALSE(mineThere);
        EXPECT_EQ(2, _object->getMutex()->getLockCountL());
    }
    EXPECT_FALSE(_object->owned());
    EXPECT_EQ(_object->getMutex(), _object->getMutex());
}

// A synchronizer is made from the object itself, a pointer to it or a Ptr,
// and holds the object's own mutex.
TEST_F(MonitorTest, SynchronizerForms) {
    Ptr<Thread> thread(new Thread("t"));
    {
        Monitor::Synchronizer byPointer(_object.get());
        Monitor::Synchronizer byPtr(_object);
        Monitor::Synchronizer byDerivedPtr(thread);
        EXPECT_EQ(2, _object->getMutex()->getLockCountL());
        EXPECT_TRUE(thread->ownedByCurrentThread());
    }
    EXPECT_FALSE(_object->owned());
    EXPECT_FALSE(thread->owned());
}

// Every waiting or notifying call checks ownership; the negative time is
// refused before that check.
TEST_F(MonitorTest, MisuseIsRefused) {
    Object& o = *_object;
    EXPECT_THROW_MSG(o.wait(-1), IllegalArgumentException, "Negative timeout specified");
    EXPECT_THROW_MSG(o.wait(), IllegalMonitorStateException, "Monitor not owned by this thread");
    EXPECT_THROW_MSG(o.wait(10), IllegalMonitorStateException, "Monitor not owned by this thread");
    EXPECT_THROW_MSG(o.notify(), IllegalMonitorStateException, "Monitor not owned by this thread");
    EXPECT_THROW_MSG(o.notifyAll(), IllegalMonitorStateException, "Monitor not owned by this thread");
    // Held by another thread is not held by this one.
    Monitor::Synchronizer lock(o);
    std::thread([&] {
        EXPECT_THROW_MSG(o.notify(), IllegalMonitorStateException, "Monitor not owned by this thread");
    }).join();
    EXPECT_NO_THROW(o.notify()); // nobody waits: nothing happens
    EXPECT_NO_THROW(o.notifyAll());
}

// A caller without a Thread object (not started by the library) cannot wait
// and is not queued.
TEST_F(MonitorTest, WaitWithoutThreadObjectFailsCheck) {
    std::thread([&] {
        Monitor::Synchronizer lock(*_object);
        try {
            _object->wait(10);
            ADD_FAILURE() << "no assertion";
        } catch (AssertionError const& e) {
            EXPECT_EQ("`t != 0' false", str(e.getExpression()));
            EXPECT_STREQ("src/lang/Monitor.cpp", e.getFile());
            EXPECT_EQ(93, e.getLine());
        }
        EXPECT_EQ(1, _object->getMutex()->getLockCountL());
    }).join();
}

// In a debug build asking for the queue without holding the monitor fails
// its check.
TEST_F(MonitorTest, QueueQueryWithoutLockFailsCheckInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "held-lock checks are compiled out with NDEBUG";
#else
    try {
        _object->isWaitingL(Thread::getCurrentThread());
        ADD_FAILURE() << "no assertion";
    } catch (AssertionError const& e) {
        EXPECT_EQ("`getMutex()->isHeldByCurrentThread()' false", str(e.getExpression()));
        EXPECT_STREQ("src/lang/Monitor.cpp", e.getFile());
    }
#endif
}

// The queue is first in, first out, and a thread stands in it only once.
TEST_F(MonitorTest, QueueOrderAndDoubleLink) {
    Ptr<Thread> a(new Thread("a")), b(new Thread("b")), c(new Thread("c"));
    Monitor::Synchronizer lock(*_object);
    _object->linkThread(a.get());
    _object->linkThread(b.get());
    _object->linkThread(c.get());
    try {
        _object->linkThread(a.get());
        ADD_FAILURE() << "no assertion";
    } catch (AssertionError const& e) {
        EXPECT_EQ("`t->_nextWaiting == 0' false", str(e.getExpression()));
        EXPECT_STREQ("src/lang/Monitor.cpp", e.getFile());
        EXPECT_EQ(46, e.getLine());
    }
    _object->unlinkThread(b.get());
    _object->unlinkThread(b.get()); // not queued: no change
    EXPECT_TRUE(_object->isWaitingL(a.get()));
    EXPECT_FALSE(_object->isWaitingL(b.get()));
    // notifyAll takes them from the head: a, then c.
    _object->notifyAll();
    EXPECT_FALSE(_object->isWaitingL(a.get()));
    EXPECT_FALSE(_object->isWaitingL(c.get()));
    _object->linkThread(c.get()); // unlinked threads may queue again
    _object->unlinkThread(c.get());
}

// Waiting three levels deep frees the monitor for others while it waits and
// holds it three levels deep again afterwards.
TEST_F(MonitorTest, WaitRestoresDepth) {
    Waiter waiter;
    Ptr<TestThread> t(new TestThread([&] { waiter.waitOn(*_object, 3); }));
    t->start();
    ASSERT_TRUE(eventually([&] { return isWaiting(*_object, t.get()); }));
    {
        Monitor::Synchronizer lock(*_object); // free while the waiter waits
        EXPECT_EQ(1, _object->getMutex()->getLockCountL());
        _object->notify();
        EXPECT_FALSE(_object->isWaitingL(t.get()));
    }
    ASSERT_TRUE(t->joinWithin());
    EXPECT_FALSE(waiter.interrupted);
    EXPECT_EQ(3, waiter.depthAfter);
    EXPECT_TRUE(waiter.ownedAfter);
    EXPECT_FALSE(waiter.queuedAfter);
    EXPECT_FALSE(_object->owned());
}

// notify wakes only the thread that waited first; notifyAll the rest.
TEST_F(MonitorTest, NotifyWakesInOrder) {
    std::string woken;
    auto body = [&](char name) {
        Monitor::Synchronizer lock(*_object);
        _object->wait();
        woken += name;
    };
    Ptr<TestThread> a(new TestThread([&] { body('a'); }));
    Ptr<TestThread> b(new TestThread([&] { body('b'); }));
    Ptr<TestThread> c(new TestThread([&] { body('c'); }));
    a->start();
    ASSERT_TRUE(eventually([&] { return isWaiting(*_object, a.get()); }));
    b->start();
    ASSERT_TRUE(eventually([&] { return isWaiting(*_object, b.get()); }));
    c->start();
    ASSERT_TRUE(eventually([&] { return isWaiting(*_object, c.get()); }));
    {
        Monitor::Synchronizer lock(*_object);
        _object->notify();
    }
    ASSERT_TRUE(a->joinWithin());
    {
        Monitor::Synchronizer lock(*_object);
        EXPECT_EQ("a", woken);
        EXPECT_TRUE(_object->isWaitingL(b.get()));
        EXPECT_TRUE(_object->isWaitingL(c.get()));
        _object->notifyAll();
        EXPECT_FALSE(_object->isWaitingL(b.get()));
        EXPECT_FALSE(_object->isWaitingL(c.get()));
    }
    ASSERT_TRUE(b->joinWithin());
    ASSERT_TRUE(c->joinWithin());
    EXPECT_EQ(3u, woken.size());
}

// An interrupted waiter leaves the queue, has the monitor back at its depth
// and then receives InterruptedException, which clears the flag.
TEST_F(MonitorTest, InterruptionWhileWaiting) {
    Waiter waiter;
    bool flagAfter = true;
    Ptr<TestThread> t(new TestThread([&] {
        waiter.waitOn(*_object, 2);
        flagAfter = Thread::interrupted();
    }));
    t->start();
    ASSERT_TRUE(eventually([&] { return isWaiting(*_object, t.get()); }));
    t->interrupt();
    ASSERT_TRUE(t->joinWithin());
    EXPECT_TRUE(waiter.interrupted);
    EXPECT_EQ(2, waiter.depthAfter);
    EXPECT_TRUE(waiter.ownedAfter);
    EXPECT_FALSE(waiter.queuedAfter);
    EXPECT_FALSE(flagAfter);
    Monitor::Synchronizer lock(*_object);
    EXPECT_FALSE(_object->isWaitingL(t.get()));
}

// A timed wait ends by itself, out of the queue and at its depth; a pending
// interruption ends it at once.
TEST_F(MonitorTest, TimedWaitAndPendingInterruption) {
    Monitor::Synchronizer lock(*_object);
    Monitor::Synchronizer nested(*_object);
    _object->wait(20);
    EXPECT_FALSE(_object->isWaitingL(Thread::getCurrentThread()));
    EXPECT_EQ(2, _object->getMutex()->getLockCountL());

    Thread::getCurrentThread()->interrupt();
    EXPECT_THROW_MSG(_object->wait(TestBoundMs), InterruptedException, "InterruptedException");
    EXPECT_FALSE(_object->isWaitingL(Thread::getCurrentThread()));
    EXPECT_EQ(2, _object->getMutex()->getLockCountL());
    EXPECT_FALSE(Thread::interrupted());
}

// Four threads pass a token round a ring through one monitor: every
// notifyAll must reach the next holder, or the ring stops.
TEST_F(MonitorTest, TokenRing) {
    int const members = 4, rounds = 300;
    int turn = 0, passes = 0;
    Ptr<TestThread> ring[members];
    for (int id = 0; id < members; ++id) {
        ring[id] = Ptr<TestThread>(new TestThread([&, id] {
            Monitor::Synchronizer lock(*_object);
            for (int r = 0; r < rounds; ++r) {
                WaitingTime bound(TestBoundMs);
                while (turn != id && !bound.expired())
                    _object->wait(bound);
                if (turn != id) return; // lost: the count below tells
                turn = (id + 1) % members;
                ++passes;
                _object->notifyAll();
            }
        }));
    }
    for (Ptr<TestThread> const& t : ring)
        t->start();
    for (Ptr<TestThread> const& t : ring)
        EXPECT_TRUE(t->joinWithin());
    for (Ptr<TestThread> const& t : ring)
        t->join(); // their waits are bounded
    EXPECT_EQ(members * rounds, passes);
    EXPECT_EQ(0, turn);
}
