// Tests of Object: counting, deletion, weak holders and class names.
#include "lang/Object.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/String.h"

namespace {

// Counts live instances so each test can check deletions after a scope.
class Counted : public Object {
public:
    static int alive;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};
int Counted::alive = 0;

class Other : public Object {};

} // namespace

TEST(ObjectTest, DeletedOnceAtLastRelease) {
    Counted::alive = 0;
    {
        Ptr<Counted> a(new Counted);
        EXPECT_EQ(1, a->getRefCount());
        {
            Ptr<Counted> b = a;
            EXPECT_EQ(2, a->getRefCount());
        }
        EXPECT_EQ(1, Counted::alive);
        a = Ptr<Counted>();
        EXPECT_EQ(0, Counted::alive);
    }
    EXPECT_EQ(0, Counted::alive);
}

TEST(ObjectTest, SelfAssignmentKeepsObject) {
    Counted::alive = 0;
    Ptr<Counted> a(new Counted);
    Ptr<Counted>& alias = a;
    a = alias;
    a.assign(a.get());
    EXPECT_EQ(1, Counted::alive);
    EXPECT_EQ(1, a->getRefCount());
}

TEST(ObjectTest, UncountedObjectIsOwnedByItsScope) {
    Counted::alive = 0;
    {
        Counted onStack;
        EXPECT_EQ(0, onStack.getRefCount());
    }
    EXPECT_EQ(0, Counted::alive);
}

TEST(ObjectTest, DefaultHashAndEquality) {
    Ptr<Object> a(new Object), b(new Object);
    EXPECT_TRUE(a->equals(a));
    EXPECT_FALSE(a->equals(b));
    EXPECT_FALSE(a->equals(Ptr<Object>()));
    EXPECT_EQ(static_cast<int32_t>(reinterpret_cast<uintptr_t>(a.get())), a->hashCode());
}

TEST(ObjectTest, ClassNames) {
    Ptr<Object> plain(new Object);
    EXPECT_EQ("Object", str(plain->getClassName()));
    EXPECT_EQ("Object::WeakPtrHolder", str(plain->getWeakPtrHolder()->getClassName()));
    Ptr<Object> other(new Other);
    EXPECT_EQ("(anonymous namespace)::Other", str(other->getClassName()));
}

// The holder outlives its object and then yields null.
TEST(ObjectTest, WeakHolderOutlivesObject) {
    Counted::alive = 0;
    Ptr<Object> holder;
    {
        Ptr<Counted> strong(new Counted);
        holder = strong->getWeakPtrHolder();
        EXPECT_EQ(holder, strong->getWeakPtrHolder());
        Ptr<Object> again = Object::getPtr(holder);
        EXPECT_EQ(strong.get(), again.get());
        EXPECT_EQ(2, strong->getRefCount());
    }
    EXPECT_EQ(0, Counted::alive);
    EXPECT_EQ(nullptr, Object::getPtr(holder).get());
}

TEST(ObjectTest, GetPtrOfNullAndOfWrongClass) {
    EXPECT_EQ(nullptr, Object::getPtr(Ptr<Object>()).get());
    EXPECT_THROW(Object::getPtr(Ptr<Object>(new Object)), std::bad_cast);
}

// An object no Ptr ever counted is not handed out: its owner deletes it.
TEST(ObjectTest, GetPtrDoesNotReviveUncountedObject) {
    Counted::alive = 0;
    Ptr<Object> holder;
    {
        Counted onStack;
        holder = onStack.getWeakPtrHolder();
        EXPECT_EQ(nullptr, Object::getPtr(holder).get());
    }
    EXPECT_EQ(0, Counted::alive);
    EXPECT_EQ(nullptr, Object::getPtr(holder).get());
}

TEST(ObjectTest, ConcurrentHolderRequestsGetTheSameHolder) {
    for (int round = 0; round < 50; ++round) {
        Ptr<Object> object(new Object);
        Object* holders[4] = {};
        std::vector<std::thread> threads;
        for (auto& h : holders)
            threads.emplace_back([&object, &h] { h = object->getWeakPtrHolder().get(); });
        for (auto& t : threads)
            t.join();
        for (Object* h : holders)
            EXPECT_EQ(holders[0], h);
    }
}

// Threads that revive through the holder while the owner releases never see a
// deleted object and leave exactly one deletion.
TEST(ObjectTest, ReviveRacesWithLastRelease) {
    Counted::alive = 0;
    for (int round = 0; round < 200; ++round) {
        Ptr<Counted> strong(new Counted);
        Ptr<Object> holder = strong->getWeakPtrHolder();
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&] {
                while (!go.load()) {
                }
                for (int k = 0; k < 20; ++k) {
                    Ptr<Object> p = Object::getPtr(holder);
                    if (p) {
                        EXPECT_GT(p->getRefCount(), 0);
                    }
                }
            });
        go = true;
        strong = Ptr<Counted>();
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(nullptr, Object::getPtr(holder).get());
    }
    EXPECT_EQ(0, Counted::alive);
}

using ObjectDeathTest = testing::Test;

// A temporary Ptr that takes and gives back an object new did not make (here
// one on the stack) would delete it; the last release ends the process with
// the failed check instead.
TEST_F(ObjectDeathTest, LastReleaseOfUncountedStackObjectDies) {
    EXPECT_EXIT(
        {
            Counted onStack;
            { Ptr<Object> borrowed(&onStack); }
        },
        testing::KilledBySignal(SIGABRT),
        "`MemoryHeap::isBlock\\(block\\)' false; class=\\(anonymous namespace\\)::Counted at "
        "src/lang/Object.cpp:[0-9]+");
}
