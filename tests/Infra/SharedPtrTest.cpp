/*
 * Checks shared, weak and scoped pointers by counting destructor runs in one global counter and
 * comparing it with the expected number of owners. The single-threaded tests follow one object
 * through copies, resets, conversions, a custom deleter and self-sharing. The last test lets
 * threads race on copies and weak locks, then checks that the object died once and was never
 * handed out dead.
 */
#include <Infra/SharedPtr.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Function.h>
#include <Infra/ScopedPtr.h>

namespace {

using Vorna::Infra::TFunction1;
using Vorna::Memory::TEnableSharedFromThis;
using Vorna::Memory::TScopedPtr;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;

std::atomic<int> g_destroyed{0};

struct SObject
{
    explicit SObject(int v = 0)
        : value(v)
        , alive(true)
    {}
    ~SObject()
    {
        // Cleared in the destructor so that the threaded test can notice a lock that hands out an
        // object whose destruction has begun.
        alive = false;
        ++g_destroyed;
    }
    int value;
    std::atomic<bool> alive;
};

// No virtual destructor: the pointer's first owner decides how it is deleted.
struct SBase
{
    int base = 1;
};
struct SDerived : SBase
{
    // Since SBase has no virtual destructor, this counter moves only when the deletion goes
    // through SDerived itself.
    ~SDerived() { ++g_destroyed; }
};

struct SSelf : TEnableSharedFromThis<SSelf>
{
    ~SSelf() { ++g_destroyed; }
};

class TSharedPtrTest : public ::testing::Test
{
protected:
    // The counter is shared by all tests of the fixture, so each must start from zero for its
    // absolute expectations to hold.
    void SetUp() override { g_destroyed = 0; }
};

TEST_F(TSharedPtrTest, WeakReferenceOutlivesTheObject)
{
    TWeakPtr<SObject> weak;
    {
        TSharedPtr<SObject> owner(new SObject(4));
        weak = owner;
        EXPECT_EQ(1, owner.use_count());
        // A successful lock is a full owner: the count goes from 1 to 2, and the object dies only
        // after both have left the block.
        TSharedPtr<SObject> locked = weak.lock();
        ASSERT_TRUE(locked);
        EXPECT_EQ(4, locked->value);
        EXPECT_EQ(2, owner.use_count());
    }
    EXPECT_EQ(1, g_destroyed.load());
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    TWeakPtr<SObject> copy(weak);
    EXPECT_FALSE(copy.lock());
}

TEST_F(TSharedPtrTest, AssignmentsOnOneControlBlockChangeNoCount)
{
    TSharedPtr<SObject> a(new SObject());
    TSharedPtr<SObject> b(a);
    EXPECT_EQ(2, a.use_count());
    a = a;
    // Both sides already own the same object, so the reference gained and the one given up must
    // cancel out and leave the count at 2.
    a = b;
    b = a;
    EXPECT_EQ(2, a.use_count());
    TSharedPtr<SObject> empty;
    empty.reset();
    EXPECT_FALSE(empty);
    EXPECT_EQ(0, empty.use_count());
    a.reset();
    EXPECT_EQ(0, g_destroyed.load());
    b.reset();
    EXPECT_EQ(1, g_destroyed.load());
}

TEST_F(TSharedPtrTest, DeletesThroughTheTypeOfTheFirstOwner)
{
    {
        TSharedPtr<SBase> base(new SDerived());
        TSharedPtr<SBase> copy = base;
        EXPECT_EQ(1, copy->base);
    }
    EXPECT_EQ(1, g_destroyed.load());
    {
        TSharedPtr<SDerived> derived(new SDerived());
        // Converting to the base type joins the existing count instead of starting a second one,
        // which would delete the object twice.
        TSharedPtr<SBase> base(derived);
        EXPECT_EQ(2, derived.use_count());
    }
    EXPECT_EQ(2, g_destroyed.load());
}

struct SDeleter
{
    static SObject* s_seen;
    static int s_calls;
    void release(SObject* p)
    {
        s_seen = p;
        ++s_calls;
        // The deleter has to free the object itself. A single destructor run at the end shows that
        // no default delete follows it.
        delete p;
    }
};
SObject* SDeleter::s_seen = nullptr;
int SDeleter::s_calls = 0;

TEST_F(TSharedPtrTest, DelegateDeleterRunsOnceWithTheOwnedPointer)
{
    SDeleter deleter;
    SObject* raw = new SObject();
    {
        TSharedPtr<SObject> owner(raw, TFunction1<void, SObject*>(&SDeleter::release, &deleter));
        TSharedPtr<SObject> copy(owner);
        TWeakPtr<SObject> weak(copy);
        owner.reset();
        EXPECT_EQ(0, SDeleter::s_calls);
    }
    EXPECT_EQ(1, SDeleter::s_calls);
    EXPECT_EQ(raw, SDeleter::s_seen);
    EXPECT_EQ(1, g_destroyed.load());
}

TEST_F(TSharedPtrTest, EnableSharedFromThisSharesTheControlBlock)
{
    SSelf* raw = new SSelf();
    // Before a first owner exists there is no control block to share, so the result is empty;
    // constructing the owner below makes the link.
    EXPECT_FALSE(raw->sharedFromThis());
    TSharedPtr<SSelf> owner(raw);
    TSharedPtr<SSelf> self = raw->sharedFromThis();
    ASSERT_TRUE(self);
    EXPECT_TRUE(self.sharesOwnerWith(owner));
    EXPECT_EQ(2, owner.use_count());
    owner.reset();
    EXPECT_EQ(0, g_destroyed.load());
    self.reset();
    EXPECT_EQ(1, g_destroyed.load());
}

TEST_F(TSharedPtrTest, ScopedPointerDeletesOnce)
{
    {
        TScopedPtr<SObject> owner(new SObject());
        // reset deletes the first object at once, giving 1; the scope's end deletes the second,
        // giving 2.
        owner.reset(new SObject());
        EXPECT_EQ(1, g_destroyed.load());
    }
    EXPECT_EQ(2, g_destroyed.load());
}

// Eight threads copy, weaken, lock and release one object: it is freed exactly once, after the last owner.
TEST_F(TSharedPtrTest, ConcurrentCopiesAndLocksFreeOnce)
{
    for (int round = 0; round < 20; ++round) {
        // SetUp runs once per test, not per round, so the count is cleared here.
        g_destroyed = 0;
        TSharedPtr<SObject> owner(new SObject(7));
        TWeakPtr<SObject> weak(owner);
        std::atomic<bool> go{false};
        std::atomic<int> deadSeen{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // owner is captured by value, so each thread holds a reference before it starts
            // running. The main thread can then drop its own without freeing the object early.
            threads.emplace_back([&go, &weak, &deadSeen, t, owner]() mutable {
                while (!go.load()) {
                }
                TSharedPtr<SObject> mine = owner;
                owner.reset();  // this thread's start reference
                for (int i = 0; i < 2000; ++i) {
                    TSharedPtr<SObject> copy(mine);
                    TWeakPtr<SObject> w(copy);
                    TSharedPtr<SObject> locked = w.lock();
                    // mine still owns the object here, so an empty lock is as wrong as a dead
                    // object.
                    if (!locked || !locked->alive.load() || locked->value != 7)
                        ++deadSeen;
                }
                // half the threads leave early; the rest keep locking the shared weak reference
                if (t % 2 == 0)
                    mine.reset();
                for (int i = 0; i < 2000; ++i) {
                    TSharedPtr<SObject> locked = weak.lock();
                    // An empty lock is allowed in this loop, as the other threads may have
                    // released the last owner; only a dead object counts.
                    if (locked && !locked->alive.load())
                        ++deadSeen;
                }
            });
        }
        // Released before the start signal, so that the last owner is one of the racing threads.
        owner.reset();
        go = true;
        for (std::thread& th : threads)
            th.join();
        EXPECT_EQ(0, deadSeen.load());
        EXPECT_EQ(1, g_destroyed.load());
        EXPECT_FALSE(weak.lock());
    }
}

}  // namespace
