/*
 * Checks the mutexes, the read-write lock and the per-thread slots with real threads. Where one
 * thread must act while another holds a lock, atomic flags or a join fix the order. Most locking
 * calls report success as a bool, which the tests check along with the effect.
 */
#include <Infra/Mutex.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include <Infra/ReadWriteMutex.h>
#include <Infra/ThreadSpecific.h>

#include "Support/PrintCapture.h"

namespace {

using namespace Vorna::Infra;
using Clock = std::chrono::steady_clock;

TEST(CMutexTest, TryEnterOnAHeldMutexFailsAtOnce)
{
    CMutex mutex;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        mutex.enter();
        held = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mutex.leave();
    });
    while (!held.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The holder keeps the mutex until release is set below, so a tryEnter that waited would never
    // return.
    const auto start = Clock::now();
    EXPECT_FALSE(mutex.tryEnter());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    release = true;
    holder.join();
    EXPECT_TRUE(mutex.tryEnter());
    EXPECT_TRUE(mutex.leave());
}

TEST(CMutexTest, ScopedLockSerialisesWriters)
{
    CMutex mutex;
    // Deliberately not atomic: only the guard keeps the 4 * 10000 increments from overwriting each
    // other.
    long counter = 0;
    std::thread threads[4];
    for (std::thread& t : threads) {
        t = std::thread([&] {
            for (int i = 0; i < 10000; ++i) {
                Detail::TScopedLock<CMutex> guard(mutex);
                ++counter;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(40000, counter);
}

TEST(CRecursiveMutexTest, OwnerEntersAgain)
{
    CRecursiveMutex mutex;
    EXPECT_TRUE(mutex.enter());
    // A second enter by the owner must not block, and each enter needs its own leave.
    EXPECT_TRUE(mutex.enter());
    EXPECT_TRUE(mutex.leave());
    EXPECT_TRUE(mutex.leave());
}

TEST(CReadWriteMutexTest, UnknownPriorityLogsOnceAndActsAsDefault)
{
    Dadad::Test::CPrintCapture capture;
    // The cast passes a value the lock does not know as a priority.
    CReadWriteMutex fallback(static_cast<CReadWriteMutex::RWPriority>(2));
    EXPECT_EQ(1u, capture.count("Input rwpriority level error, priorityDefault used!"));
    // readers share the default lock
    ASSERT_TRUE(fallback.enterReading());
    std::atomic<bool> second{false};
    // This thread still holds the lock for reading, so the join below returns only if a second
    // reader is let in. leave ends reading and writing alike.
    std::thread reader([&] {
        second = fallback.enterReading();
        fallback.leave();
    });
    reader.join();
    EXPECT_TRUE(second.load());
    EXPECT_TRUE(fallback.leave());

    CReadWriteMutex writerFirst(CReadWriteMutex::priorityWriter);
    EXPECT_TRUE(writerFirst.enterWriting());
    EXPECT_TRUE(writerFirst.leave());
    // Still 1: a known priority logs nothing.
    EXPECT_EQ(1u, capture.count("rwpriority"));
}

TEST(CThreadSpecificTest, EachThreadSeesItsOwnValue)
{
    CThreadSpecific slot;
    ASSERT_TRUE(slot.valid());
    // Preset to a non-null value, so the null found afterwards must have been written by getValue.
    void* value = reinterpret_cast<void*>(1);
    EXPECT_TRUE(slot.getValue(&value));
    EXPECT_EQ(nullptr, value);
    EXPECT_TRUE(slot.setValue(reinterpret_cast<void*>(42)));
    std::thread([&slot] {
        void* other = reinterpret_cast<void*>(1);
        EXPECT_TRUE(slot.getValue(&other));
        EXPECT_EQ(nullptr, other);
        EXPECT_TRUE(slot.setValue(reinterpret_cast<void*>(7)));
    }).join();
    EXPECT_TRUE(slot.getValue(&value));
    EXPECT_EQ(42u, reinterpret_cast<uintptr_t>(value));

    EXPECT_EQ(0u, getCurrentFunctionReuse());
    EXPECT_TRUE(Detail::setCurrentFunctionReuse(3));
    EXPECT_EQ(3u, getCurrentFunctionReuse());
    std::thread([] { EXPECT_EQ(0u, getCurrentFunctionReuse()); }).join();
    // Puts the calling thread's value back to 0, the state it was found in.
    Detail::setCurrentFunctionReuse(0);
}

}  // namespace
