/*
 * Exercises a counting semaphore whose pend, tryPend and post answer the count they leave behind,
 * with -1 for a refusal or a timeout. The single-threaded tests pin these return values and the
 * waiting time. The threaded ones check that a post reaches a waiter and that concurrent posts and
 * takes balance out.
 */
#include <Infra/Semaphore.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Vorna::Infra::CSemaphore;
using Clock = std::chrono::steady_clock;

TEST(CSemaphoreTest, PendWithoutTimeOnAnEmptySemaphoreFailsAtOnce)
{
    CSemaphore empty(0);
    const auto start = Clock::now();
    EXPECT_EQ(-1, empty.pend(0u));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(CSemaphoreTest, PostAndPendAnswerTheCountTheyLeave)
{
    CSemaphore three(3);
    EXPECT_EQ(2, three.pend(0u));

    CSemaphore posted(0);
    EXPECT_EQ(1, posted.post());
    EXPECT_EQ(2, posted.post());
    EXPECT_EQ(3, posted.post());
    EXPECT_EQ(2, posted.pend());
    EXPECT_EQ(1, posted.pend());
    EXPECT_EQ(0, posted.pend());
    EXPECT_EQ(-1, posted.pend(10u));
}

// pend takes whenever the count is not zero, tryPend only above zero
TEST(CSemaphoreTest, TryPendTakesOnlyAPositiveCountAndPendAlsoANegativeOne)
{
    CSemaphore one(1);
    EXPECT_EQ(0, one.tryPend());
    EXPECT_EQ(-1, one.tryPend());

    CSemaphore negative(-2);
    EXPECT_EQ(-1, negative.tryPend());
    // Here -3 is a success, the count after taking one from -2, while the -1 from tryPend above is
    // a refusal that left -2 in place.
    EXPECT_EQ(-3, negative.pend(0u));
}

TEST(CSemaphoreTest, TimedPendWaitsItsTimeOnTheMonotonicClock)
{
    CSemaphore s(0);
    const auto start = Clock::now();
    EXPECT_EQ(-1, s.pend(120u));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(120));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST(CSemaphoreTest, PostWakesAWaiter)
{
    CSemaphore s(0);
    // -100 stands for "no answer yet". The first wait is bounded, so a lost wake-up would show as
    // -1 instead of a hang.
    std::atomic<int> result{-100};
    std::thread waiter([&] { result = s.pend(5000u); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    s.post();
    waiter.join();
    EXPECT_EQ(0, result.load());

    std::thread blocked([&] { result = s.pend(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // post answers its own result, 1, even though the waiter then takes that unit and leaves 0.
    EXPECT_EQ(1, s.post());
    blocked.join();
    EXPECT_EQ(0, result.load());
}

// Units posted by several threads are each taken once.
TEST(CSemaphoreTest, ConcurrentPostAndPendBalance)
{
    CSemaphore s(0);
    std::atomic<int> taken{0};
    std::thread consumers[4];
    for (std::thread& c : consumers) {
        c = std::thread([&] {
            for (int i = 0; i < 500; ++i) {
                // Taking the last unit answers 0, so success means zero or more; 4 consumers with
                // 500 takes each match the 2000 posts.
                if (s.pend(5000u) >= 0)
                    ++taken;
            }
        });
    }
    std::thread producers[4];
    for (std::thread& p : producers) {
        p = std::thread([&] {
            for (int i = 0; i < 500; ++i)
                s.post();
        });
    }
    for (std::thread& p : producers)
        p.join();
    for (std::thread& c : consumers)
        c.join();
    EXPECT_EQ(2000, taken.load());
    EXPECT_EQ(-1, s.tryPend());
}

}  // namespace
