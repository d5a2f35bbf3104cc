/*
 * Runs CTimer through starts, stops, period changes and destruction while its callbacks arrive on
 * other threads. Typically a test gives start a callback bound to an SRecorder, waits with
 * eventually until enough calls are counted, and then checks the recorded times and parameters.
 * Due times and running times are read by tableRow from the table that the process-wide
 * CTimerManager prints. Whatever a callback writes to is declared before its timer, so that the
 * timer goes first when a test ends with a call still pending or running.
 */
#include <Infra/Timer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Thread.h>
#include <Infra/Time.h>

#include "Support/Eventually.h"
#include "Support/PrintCapture.h"

namespace {

using namespace Vorna::Infra;
using Clock = std::chrono::steady_clock;
using Callback = TFunction1<void, unsigned long>;

using Dadad::Test::eventually;

// Records every call: when it started, on which thread, with which parameter.
struct SRecorder
{
    // Pushes the three values under the mutex and counts the call last, so a test that sees calls
    // reach n can rely on n complete records. The sleep lies outside the lock; inside it,
    // startCount would block for as long as a busy callback runs.
    void onTimer(unsigned long parameter)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            starts.push_back(Clock::now());
            parameters.push_back(parameter);
            threadIds.push_back(CThread::getCurrentThreadID());
        }
        if (busyMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
        ++calls;
    }
    // Counts the calls that have begun, including one still sleeping for busyMs, while calls
    // counts only those that are through.
    size_t startCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return starts.size();
    }
    std::mutex mutex;
    std::vector<Clock::time_point> starts;
    std::vector<unsigned long> parameters;
    std::vector<int> threadIds;
    std::atomic<int> calls{0};
    // Read by the callback without a lock, so it has to be set before the timer starts.
    int busyMs = 0;
};

// The row of the named timer in the timer table: its next due time and its running time.
bool tableRow(const char* name, unsigned long& nextTime, unsigned long& runningMs)
{
    // The capture has to exist before dumpTimers prints. A row is matched by whole words, so the
    // name must contain no space, and "stat" would not match a row named "stat-after".
    Dadad::Test::CPrintCapture capture;
    CTimerManager::instance()->dumpTimers();
    for (const std::string& line : capture.lines()) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // The two numbers right after the name are the due time and the running time; if they
            // cannot be read, the result is false.
            if (word == name)
                return static_cast<bool>(words >> nextTime >> runningMs);
        }
    }
    return false;
}

TEST(CTimerTest, ZeroDelayRunsAtOnce)
{
    SRecorder recorder;
    CTimer timer("atonce");
    EXPECT_STREQ("atonce", timer.getName());
    EXPECT_FALSE(timer.isStarted());
    const auto start = Clock::now();
    // After the callback come delay, period and parameter: 0 ms, no repetition, and 42 to be
    // handed to onTimer.
    EXPECT_TRUE(timer.start(Callback(&SRecorder::onTimer, &recorder), 0, 0, 42, 0));
    // Without delay or period nothing stays scheduled, so isStarted is false as soon as start
    // returns, and isCalled is already true whether or not the callback has got going yet.
    EXPECT_FALSE(timer.isStarted());
    EXPECT_TRUE(timer.isCalled());
    ASSERT_TRUE(eventually([&] { return recorder.calls.load() == 1; }));
    // Reading without the mutex works here because the single call has finished and a one-shot
    // makes no other.
    EXPECT_LT(recorder.starts[0] - start, std::chrono::milliseconds(200));
    EXPECT_EQ(42UL, recorder.parameters[0]);
    EXPECT_NE(CThread::getCurrentThreadID(), recorder.threadIds[0]);
    timer.stopAndWait();
}

TEST(CTimerTest, OneShotFiresOnceAfterItsDelay)
{
    SRecorder recorder;
    CTimer timer("oneshot");
    // Taken before start, so the measured delay can only come out longer than the timer's own
    // wait, and the lower bound below stays exact.
    const auto start = Clock::now();
    ASSERT_TRUE(timer.start(Callback(&SRecorder::onTimer, &recorder), 50, 0, 1, 0));
    EXPECT_TRUE(timer.isStarted());
    ASSERT_TRUE(eventually([&] { return recorder.calls.load() == 1; }));
    const auto delay = recorder.starts[0] - start;
    EXPECT_GE(delay, std::chrono::milliseconds(50));  // never before its delay, however old the last tick
    EXPECT_LT(delay, std::chrono::milliseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, recorder.calls.load());
    EXPECT_FALSE(timer.isStarted());
    EXPECT_TRUE(timer.isCalled());
}

// Many threads sleeping in short steps made the millisecond clock jump ahead, and a long one-shot fired
// within milliseconds.
TEST(CTimerTest, LongOneShotNeverFiresEarlyWhileManyThreadsSleepInShortSteps)
{
    constexpr int kSleepers = 32;
    constexpr auto kRun = std::chrono::seconds(20);
    // A timer takes 5 s, so about four of them fit one after another into the 20 s run.
    constexpr unsigned long kDelayMs = 5000;
    std::atomic<bool> stop{false};
    std::vector<std::thread> sleepers;
    for (int t = 0; t < kSleepers; ++t) {
        sleepers.emplace_back([&stop] {
            while (!stop.load())
                CThread::sleep(10);
        });
    }
    SRecorder recorder;
    std::vector<Clock::time_point> starts;
    std::vector<std::unique_ptr<CTimer>> timers;
    const auto runEnd = Clock::now() + kRun;
    // a fresh one-shot whenever the last has fired, so the whole run is watched
    while (Clock::now() < runEnd) {
        // Both sides are 0 on the first pass, which starts the first timer; after that they are
        // equal only while no timer is pending. With one timer at a time, recorder.starts[i]
        // belongs to starts[i].
        if (static_cast<size_t>(recorder.calls.load()) == timers.size()) {
            timers.push_back(std::make_unique<CTimer>("longshot"));
            starts.push_back(Clock::now());
            ASSERT_TRUE(timers.back()->start(Callback(&SRecorder::onTimer, &recorder), kDelayMs, 0, 0, 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    for (std::thread& th : sleepers)
        th.join();
    // The last timer may still be pending here. Its call is then missing from recorder.starts,
    // which is why the loop below runs over the recorded calls and not over starts.
    for (std::unique_ptr<CTimer>& timer : timers)
        timer->stopAndWait();
    std::lock_guard<std::mutex> guard(recorder.mutex);
    ASSERT_FALSE(recorder.starts.empty());
    for (size_t i = 0; i < recorder.starts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto firedMs = std::chrono::duration_cast<std::chrono::milliseconds>(recorder.starts[i] - starts[i]);
        // The cast drops fractions, so a call after 4999.9 ms counts as 4999 and fails.
        EXPECT_GE(firedMs.count(), static_cast<long>(kDelayMs));
    }
}

TEST(CTimerTest, StopOfATimerNeverStartedFails)
{
    CTimer timer("idle");
    EXPECT_FALSE(timer.stop(false));
    EXPECT_FALSE(timer.stop(true));
}

TEST(CTimerTest, StopWithCallRunsThePendingOneShotOnceAndEndsTheTimer)
{
    SRecorder recorder;
    CTimer timer("stops");
    // The due time is 10 s away, so the one-shot is still pending when stop is called.
    ASSERT_TRUE(timer.start(Callback(&SRecorder::onTimer, &recorder), 10000, 0, 7, 0));
    EXPECT_TRUE(timer.stop(true));
    ASSERT_TRUE(eventually([&] { return recorder.calls.load() == 1; }));
    EXPECT_FALSE(timer.isStarted());
    // Nothing is pending any more, so the second stop(true) returns false and must not run the
    // callback again.
    EXPECT_FALSE(timer.stop(true));
    EXPECT_EQ(1, recorder.calls.load());
}

TEST(CTimerTest, StopWithoutCallCancelsThePendingOneShot)
{
    SRecorder cancelled;
    SRecorder witness;
    CTimer timer("cancelled");
    CTimer later("witness");
    ASSERT_TRUE(timer.start(Callback(&SRecorder::onTimer, &cancelled), 30, 0, 7, 0));
    EXPECT_TRUE(timer.stop(false));
    // a one-shot due after the cancelled one: once it ran, the cancelled one would have run too
    ASSERT_TRUE(later.start(Callback(&SRecorder::onTimer, &witness), 60, 0, 7, 0));
    ASSERT_TRUE(eventually([&] { return witness.calls.load() == 1; }));
    EXPECT_EQ(0, cancelled.calls.load());
    EXPECT_FALSE(timer.isStarted());
}

// A periodic timer whose callback outlasts its period skips the occurrences that find it running and keeps
// its grid.
TEST(CTimerTest, PeriodicTimerKeepsItsGrid)
{
    SRecorder recorder;
    recorder.busyMs = 250;
    CTimer timer("grid");
    // With a first call at 100 ms that lasts until 350, the grid points 200 and 300 find it
    // running and are skipped, and the next call starts at 400.
    ASSERT_TRUE(timer.start(Callback(&SRecorder::onTimer, &recorder), 100, 100, 0, 0));
    unsigned long firstDue = 0;
    unsigned long running = 0;
    ASSERT_TRUE(tableRow("grid", firstDue, running));
    // Waits for starts, not finished calls: the fourth start comes near 1000 ms, well inside the 3
    // s allowed.
    ASSERT_TRUE(eventually([&] { return recorder.startCount() >= 4; }, std::chrono::milliseconds(3000)));
    unsigned long laterDue = 0;
    ASSERT_TRUE(tableRow("grid", laterDue, running));
    // Must come before the lock below: a callback waiting for the mutex could not finish while
    // this thread held it and waited for the callback.
    timer.stopAndWait();
    EXPECT_GT(laterDue, firstDue);
    EXPECT_EQ(0UL, (laterDue - firstDue) % 100);  // every due time lies on the grid of the first
    std::lock_guard<std::mutex> guard(recorder.mutex);
    for (size_t i = 1; i < recorder.starts.size(); ++i) {
        const long gapMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(recorder.starts[i] - recorder.starts[i - 1]).count();
        SCOPED_TRACE(i);
        // the next free grid point after a 250 ms call is 300 ms later, never the 250 of a restart
        EXPECT_GE(gapMs, 280);
        // A call may start somewhat after its grid point, so a gap can fall a little short of 300
        // ms or exceed it.
        EXPECT_LE(gapMs, 450);
    }
}

TEST(CTimerTest, SetPeriodTimeMovesTheNextDueTime)
{
    SRecorder recorder;
    CTimer timer("reperiod");
    // The first call is 5 s away, so the timer does not fire between the two readings of the
    // table.
    ASSERT_TRUE(timer.start(Callback(&SRecorder::onTimer, &recorder), 5000, 100, 0, 0));
    unsigned long before = 0;
    unsigned long after = 0;
    unsigned long running = 0;
    ASSERT_TRUE(tableRow("reperiod", before, running));
    EXPECT_TRUE(timer.setPeriodTime(200));
    ASSERT_TRUE(tableRow("reperiod", after, running));
    // The pending due time moves by the difference of the periods, 200 - 100 = 100 ms, and is not
    // counted anew from the moment of the change.
    EXPECT_EQ(before + 100, after);
    timer.stopAndWait();
}

TEST(CTimerTest, LaterOfTwoEqualDueTimesComesFirst)
{
    SRecorder recorder;
    CTimer first("first-equal");
    CTimer second("second-equal");
    // both under one tick, with the same delay, so the same due time
    unsigned long a = 0;
    unsigned long b = 0;
    unsigned long running = 0;
    // A tick may fall between the two starts and give different due times, so both timers are
    // started again until the times agree, at most ten times.
    for (int attempt = 0; attempt < 10; ++attempt) {
        first.start(Callback(&SRecorder::onTimer, &recorder), 5000, 0, 1, 0);
        second.start(Callback(&SRecorder::onTimer, &recorder), 5000, 0, 2, 0);
        ASSERT_TRUE(tableRow("first-equal", a, running));
        ASSERT_TRUE(tableRow("second-equal", b, running));
        if (a == b)
            break;
    }
    ASSERT_EQ(a, b);
    Dadad::Test::CPrintCapture capture;
    CTimerManager::instance()->dumpTimers();
    size_t firstAt = 0;
    size_t secondAt = 0;
    const std::vector<std::string> lines = capture.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("first-equal") != std::string::npos)
            firstAt = i;
        if (lines[i].find("second-equal") != std::string::npos)
            secondAt = i;
    }
    // Among equal due times, the timer started last stands ahead in the table.
    EXPECT_LT(secondAt, firstAt);
}

TEST(CTimerTest, StopAndWaitInsideAndOutsideTheCallback)
{
    struct SWaiter
    {
        CTimer* timer = nullptr;
        std::atomic<bool> inside{false};
        std::atomic<bool> returned{false};
        std::atomic<long> ownWaitMs{-1};
        // Sets inside only after its own stopAndWait has come back, and returned only 100 ms
        // later, so the test can act while the callback is still running.
        void onTimer(unsigned long)
        {
            const auto start = Clock::now();
            timer->stopAndWait();  // its own callback: no wait
            ownWaitMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            returned = true;
        }
    } waiter;
    CTimer timer("waiter");
    waiter.timer = &timer;
    ASSERT_TRUE(timer.start(Callback(&SWaiter::onTimer, &waiter), 0, 50, 0, 0));
    ASSERT_TRUE(eventually([&] { return waiter.inside.load(); }));
    EXPECT_TRUE(timer.isRunning());
    // ownWaitMs is stored before inside is set, so its value is final here.
    EXPECT_LT(waiter.ownWaitMs.load(), 10);
    // Called from another thread, stopAndWait has to block until the callback ends; coming back
    // early, it would find returned still false.
    EXPECT_TRUE(timer.stopAndWait());
    EXPECT_TRUE(waiter.returned.load());
    EXPECT_FALSE(timer.isRunning());
}

TEST(CTimerTest, StatisticsOnlyAfterStart)
{
    SRecorder recorder;
    recorder.busyMs = 30;
    CTimer before("stat-before");
    // Enabling statistics before start has no lasting effect: this timer's running time stays 0
    // although its callback runs.
    before.enableStat(true);
    ASSERT_TRUE(before.start(Callback(&SRecorder::onTimer, &recorder), 10, 40, 0, 0));
    CTimer after("stat-after");
    ASSERT_TRUE(after.start(Callback(&SRecorder::onTimer, &recorder), 10, 40, 0, 0));
    after.enableStat(true);
    // Both timers count into one recorder, so six calls are about three for each. At 30 ms a call,
    // two finished calls already give stat-after 60 ms, above the 50 asked for below.
    ASSERT_TRUE(eventually([&] { return recorder.calls.load() >= 6; }));
    unsigned long next = 0;
    unsigned long beforeMs = 0;
    unsigned long afterMs = 0;
    ASSERT_TRUE(tableRow("stat-before", next, beforeMs));
    ASSERT_TRUE(tableRow("stat-after", next, afterMs));
    EXPECT_EQ(0UL, beforeMs);
    EXPECT_GE(afterMs, 50UL);
    before.stopAndWait();
    after.stopAndWait();
}

TEST(CTimerTest, IdlePoolIsBounded)
{
    const auto pooledThreads = [] {
        Dadad::Test::CPrintCapture capture;
        CThreadManager::instance()->dumpThreads();
        return capture.count("[Pooled]");
    };
    CTimerManager::instance()->limitIdlePooled(2);
    std::atomic<bool> release{false};
    struct SGate
    {
        std::atomic<bool>* release;
        std::atomic<int> running{0};
        void onTimer(unsigned long)
        {
            ++running;
            // Holds its thread until release is set, but eventually gives up at its time limit, so
            // a failed test does not block the callback for good.
            eventually([this] { return release->load(); });
        }
    } gate{&release};
    std::vector<std::unique_ptr<CTimer>> timers;
    for (int i = 0; i < 5; ++i) {
        timers.emplace_back(new CTimer(("pool" + std::to_string(i)).c_str()));
        ASSERT_TRUE(timers.back()->start(Callback(&SGate::onTimer, &gate), 0, 0, 0, 0));
    }
    // No callback returns before release, so five running at once need five threads, more than the
    // limit of 2 lets stay idle afterwards.
    ASSERT_TRUE(eventually([&] { return gate.running.load() == 5; }));
    release = true;
    for (auto& timer : timers)
        timer->stopAndWait();
    EXPECT_TRUE(eventually([&] { return pooledThreads() == 2; }));
    // The manager is shared with the other tests, so the limit of 2 must not outlive this one.
    CTimerManager::instance()->limitIdlePooled(0);
}

// A timer destroyed while scheduled or running is unscheduled and waited for; one destroyed by its own
// callback is freed once that callback returns.
TEST(CTimerTest, DestroyedTimersAreNeverTouchedAgain)
{
    struct SWork
    {
        std::atomic<int> calls{0};
        void onTimer(unsigned long) { ++calls; }
    } work;
    for (int i = 0; i < 20; ++i) {
        CTimer scheduled("scheduled");
        scheduled.start(Callback(&SWork::onTimer, &work), 5, 5, 0, 0);
        // The waits are 0, 10 and 20 ms in turn against a first due time of 5 ms, so some timers
        // are destroyed while still pending and others after they have begun to fire.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 * 10));
    }

    struct SSelfDelete
    {
        CTimer* timer = nullptr;
        std::atomic<bool> done{false};
        void onTimer(unsigned long)
        {
            // Only the timer goes away; self lives in the test, so done can still be set
            // afterwards.
            delete timer;
            done = true;
        }
    } self;
    self.timer = new CTimer("selfdelete");
    ASSERT_TRUE(self.timer->start(Callback(&SSelfDelete::onTimer, &self), 0, 0, 0, 0));
    EXPECT_TRUE(eventually([&] { return self.done.load(); }));
    // Leaves the timer's thread time to return from the callback and free the timer while self
    // still exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Many timers started and destroyed from several threads, each callback writing into its timer's owner.
TEST(CTimerTest, StressStartAndDestroyFromManyThreads)
{
    struct SOwned
    {
        explicit SOwned(int n)
            : timer(("stress" + std::to_string(n)).c_str())
        {}
        void onTimer(unsigned long v)
        {
            // A plain write into the owner's memory: a call that outlived the owner would write
            // into freed memory.
            value = v;
            ++calls;
        }
        unsigned long value = 0;
        std::atomic<int> calls{0};
        CTimer timer;  // declared last: destroyed first, before the data its callback writes
    };
    std::atomic<int> totalCalls{0};
    std::thread drivers[6];
    for (int d = 0; d < 6; ++d) {
        drivers[d] = std::thread([d, &totalCalls] {
            for (int i = 0; i < 60; ++i) {
                // The names stay distinct across threads, since i is below 60: thread 0 uses 0 to
                // 59, thread 1 uses 100 to 159.
                std::unique_ptr<SOwned> owned(new SOwned(d * 100 + i));
                const unsigned int delay = static_cast<unsigned int>(i % 4) * 3;
                const unsigned int period = i % 2 == 0 ? 10 : 0;
                owned->timer.start(Callback(&SOwned::onTimer, owned.get()), delay, period, i, 0);
                if (i % 5 == 0)
                    owned->timer.setPeriodTime(5);
                // For i = 21 the sleep below is 0 ms, so the owner is destroyed right after this
                // stop has asked for the call.
                if (i % 7 == 0)
                    owned->timer.stop(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 * 7));
                // Calls made between this reading and the reset are not counted, so the test can
                // only ask for a total above 0.
                totalCalls += owned->calls.load();
                owned.reset();
            }
        });
    }
    for (std::thread& d : drivers)
        d.join();
    EXPECT_GT(totalCalls.load(), 0);
}

}  // namespace
