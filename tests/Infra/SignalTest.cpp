/*
 * Tests signals with a fixed number of slots, to which delegates are attached and which call them
 * in slot order. The first tests run on one thread and cover result codes, ordering, exceptions,
 * ownership and call statistics. The later ones hold callbacks open with atomic flags, or race
 * several threads, to check what a waiting detach promises: once it returns, the detached listener
 * is not called again. Waits on flags go through waitFor, so a broken signal fails a test instead
 * of blocking it in those waits.
 */
#include <Infra/Signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/SharedPtr.h>

#include "Support/Eventually.h"

namespace {

using Vorna::Infra::TFunction1;
using Vorna::Infra::TFunction5;
using Vorna::Infra::TSignal1;
using Vorna::Infra::TSignal5;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;
using Clock = std::chrono::steady_clock;

// Waits, bounded, until the flag is set; true when it was set.
bool waitFor(const std::atomic<bool>& flag)
{
    return Dadad::Test::eventually([&flag] { return flag.load(); });
}

struct SListener
{
    void onEvent(int v)
    {
        calls.fetch_add(1);
        last = v;
    }
    // Has the same signature as onEvent, so isAttached can be shown to compare the member as well
    // as the object.
    void other(int) {}
    std::atomic<int> calls{0};
    std::atomic<int> last{0};
};

using Slot = TFunction1<void, int>;

TEST(TSignalTest, ResultCodes)
{
    SListener a;
    SListener b;
    TSignal1<int> one(1);
    struct SCase
    {
        const char* what;
        int got;
        int expected;
    };
    // The initialisers run from top to bottom and each relies on the state left by the one before.
    // With the only slot taken, the repeated delegate still answers -2 and the invalid one -4, so
    // both checks come before the search for a free slot.
    const SCase attachCases[] = {
        {"first attach", one.attach(Slot(&SListener::onEvent, &a)), 1},
        {"same delegate again", one.attach(Slot(&SListener::onEvent, &a)), -2},
        {"no free slot", one.attach(Slot(&SListener::onEvent, &b)), -3},
        {"invalid delegate", one.attach(Slot()), -4},
    };
    for (const SCase& c : attachCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.got);
    }
    EXPECT_EQ(1, one.attachedCount());
    EXPECT_TRUE(one.isAttached(Slot(&SListener::onEvent, &a)));
    EXPECT_FALSE(one.isAttached(Slot(&SListener::other, &a)));
    EXPECT_FALSE(one.isAttached(Slot()));
    // These calls run in order too: the third one empties the slot, so the same request answers -1
    // right after.
    const SCase detachCases[] = {
        {"never attached", one.detach(Slot(&SListener::onEvent, &b), false), -1},
        {"invalid delegate", one.detach(Slot(), false), -4},
        {"built anew from the same object and member", one.detach(Slot(&SListener::onEvent, &a), false), 0},
        {"already detached", one.detach(Slot(&SListener::onEvent, &a), false), -1},
    };
    for (const SCase& c : detachCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.got);
    }
    // Listener b was refused with -3 while the slot was taken; now that a is detached, it fits.
    EXPECT_EQ(1, one.attach(Slot(&SListener::onEvent, &b)));
}

TEST(TSignalTest, EmissionCallsAttachedSlotsInOrder)
{
    TSignal1<int> none(3);
    none(1);  // nothing attached: nothing happens

    std::vector<int> order;
    struct SRecorder
    {
        std::vector<int>* order;
        int id;
        void onEvent(int) { order->push_back(id); }
    };
    SRecorder r0{&order, 0};
    SRecorder r1{&order, 1};
    SRecorder r2{&order, 2};
    TSignal1<int> signal(3);
    signal.attach(Slot(&SRecorder::onEvent, &r0));
    signal.attach(Slot(&SRecorder::onEvent, &r1));
    signal.attach(Slot(&SRecorder::onEvent, &r2));
    signal.detach(Slot(&SRecorder::onEvent, &r0), false);
    // Calls follow slot positions, not the time of attaching: r0 returns to the front, giving 0,
    // 1, 2 rather than 1, 2, 0.
    signal.attach(Slot(&SRecorder::onEvent, &r0));  // takes the first free slot again
    signal(5);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), order);
}

struct SThrower
{
    // Throws an int, so a handler for std::exception alone would not stop it from leaving the
    // emission.
    void onEvent(int) { throw 3; }
};

TEST(TSignalTest, ThrowingCallbackDoesNotStopTheEmission)
{
    SThrower thrower;
    SListener listener;
    TSignal1<int> signal(2);
    // The thrower takes the first slot, so the listener is reached only if the emission goes on
    // after the exception.
    signal.attach(Slot(&SThrower::onEvent, &thrower));
    signal.attach(Slot(&SListener::onEvent, &listener));
    EXPECT_NO_THROW(signal(4));
    EXPECT_EQ(1, listener.calls.load());
}

TEST(TSignalTest, DetachedSlotReleasesItsObject)
{
    TSharedPtr<SListener> owner(new SListener());
    TWeakPtr<SListener> watch(owner);
    TSignal1<int> signal(1);
    // A slot built from a shared pointer owns the listener, unlike the slots built from plain
    // addresses in the other tests.
    ASSERT_EQ(1, signal.attach(Slot(&SListener::onEvent, owner)));
    owner.reset();
    EXPECT_FALSE(watch.expired());  // the attached slot keeps it
    signal(2);
    EXPECT_EQ(2, watch.lock()->last.load());
    // owner is empty by now, so a new shared pointer is needed to build a delegate equal to the
    // attached one. It must be released before the expiry check, as it is an owner too.
    TSharedPtr<SListener> probe = watch.lock();
    ASSERT_EQ(0, signal.detach(Slot(&SListener::onEvent, probe), false));
    probe.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(TSignalTest, StatisticsRecordCallDurations)
{
    struct SSlow
    {
        void onEvent(int) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
    } slow;
    TSignal1<int> signal(2);
    signal.attach(Slot(&SSlow::onEvent, &slow));
    signal(1);
    // With statistics off the slot reports 0, although the call has just taken about 20 ms.
    EXPECT_EQ(0u, signal.lastCallDurationUs(0));
    signal.enableStat(true);
    signal(1);
    // The callback sleeps for 20000 microseconds; the limit of 19000 leaves some room for clock
    // differences.
    EXPECT_GE(signal.lastCallDurationUs(0), 19000u);
    EXPECT_LT(signal.lastCallDurationUs(0), 2000000u);
    // The second slot has no delegate, so its duration stays 0.
    EXPECT_EQ(0u, signal.lastCallDurationUs(1));
}

// Five arguments, passed by value to each call.
TEST(TSignalTest, FiveArgumentSignal)
{
    struct SFive
    {
        int sum = 0;
        void onEvent(int a, int b, char c, long d, TSharedPtr<int> e) { sum += a + b + c + int(d) + *e; }
    } five;
    TSignal5<int, int, char, long, TSharedPtr<int>> signal(10);
    ASSERT_EQ(1, signal.attach(TFunction5<void, int, int, char, long, TSharedPtr<int>>(&SFive::onEvent, &five)));
    TSharedPtr<int> value(new int(10));
    signal(1, 2, 3, 4, value);
    EXPECT_EQ(20, five.sum);
    // 1 + 2 + 3 + 4 + 10 gives the sum of 20. The count is back at 1 because the copies of the
    // pointer made for the call are gone once the emission returns.
    EXPECT_EQ(1, value.use_count());
}

// A callback that can be held open: entered tells that the call is running, release lets it go on,
// and returned is set as its last step.
struct SBlocking
{
    void onEvent(int)
    {
        entered.store(true);
        waitFor(release);
        returned.store(true);
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
};

TEST(TSignalTest, WaitingDetachWaitsForTheRunningCall)
{
    SBlocking blocking;
    TSignal1<int> signal(1);
    signal.attach(Slot(&SBlocking::onEvent, &blocking));
    std::thread emitter([&signal] { signal(1); });
    // The detach must find the call already running, otherwise it would have nothing to wait for.
    EXPECT_TRUE(waitFor(blocking.entered));

    std::atomic<bool> detached{false};
    std::thread detacher([&signal, &blocking, &detached] {
        EXPECT_EQ(0, signal.detach(Slot(&SBlocking::onEvent, &blocking), true));
        // Checked right after detach returns: the callback must have reached its last step by
        // then.
        EXPECT_TRUE(blocking.returned.load());
        detached.store(true);
    });
    // Gives a detach that fails to wait enough time to return and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(detached.load());
    EXPECT_FALSE(signal.isAttached(Slot(&SBlocking::onEvent, &blocking)));  // no new calls meanwhile
    // Must come before the joins, because the detacher waits for the callback and the callback
    // waits for this flag.
    blocking.release.store(true);
    detacher.join();
    emitter.join();
    EXPECT_TRUE(detached.load());
}

// A callback detaching itself with waiting returns at once, even while another thread emits the same
// signal and sits in the same slot.
struct SSelfDetacher
{
    void onEvent(int who)
    {
        if (who == 1) {
            // the other emission: stay in the callback for a while
            otherInside.store(true);
            waitFor(done);
            return;
        }
        ownInside.store(true);
        // Holds this call until the other emission is inside the same slot, so the detach below
        // meets two running calls.
        waitFor(otherInside);
        const auto start = Clock::now();
        // The other call leaves once done is set, which happens only after this detach. A detach
        // that waited for that call would be held up until the bounded wait ran out.
        result.store(signal->detach(Slot(&SSelfDetacher::onEvent, this), true));
        elapsed = Clock::now() - start;
        done.store(true);
    }
    TSignal1<int>* signal = nullptr;
    std::atomic<bool> ownInside{false};
    std::atomic<bool> otherInside{false};
    std::atomic<bool> done{false};
    std::atomic<int> result{-100};
    Clock::duration elapsed{};
};

TEST(TSignalTest, SelfDetachDuringAnotherEmissionReturnsAtOnce)
{
    TSignal1<int> signal(1);
    SSelfDetacher self;
    self.signal = &signal;
    signal.attach(Slot(&SSelfDetacher::onEvent, &self));
    // the other emission starts last, so it is the most recent one when the callback detaches itself
    std::thread own([&signal] { signal(2); });
    EXPECT_TRUE(waitFor(self.ownInside));
    std::thread other([&signal] { signal(1); });
    own.join();
    other.join();
    EXPECT_EQ(0, self.result.load());
    // elapsed is a plain field; joining the thread that wrote it makes this read well ordered.
    EXPECT_LT(self.elapsed, std::chrono::seconds(1));
}

// Threads racing to attach one delegate end with one slot.
TEST(TSignalTest, ConcurrentAttachOfOneDelegateKeepsOneSlot)
{
    SListener listener;
    for (int round = 0; round < 200; ++round) {
        // Four slots for four threads, so the losing threads are turned away as duplicates and not
        // for lack of space.
        TSignal1<int> signal(4);
        std::atomic<bool> go{false};
        std::atomic<int> successes{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (!go.load()) {
                }
                // Each thread builds its own delegate, so the duplicate check must go by object
                // and member and must be one step with taking the slot.
                if (signal.attach(Slot(&SListener::onEvent, &listener)) > 0)
                    ++successes;
            });
        }
        go = true;
        for (std::thread& th : threads)
            th.join();
        ASSERT_EQ(1, successes.load());
        ASSERT_EQ(1, signal.attachedCount());
    }
}

// Attach, detach (waiting and not) and emission from several threads at once: no call reaches a listener
// after its waiting detach returned.
TEST(TSignalTest, ConcurrentAttachDetachAndEmit)
{
    struct SGuarded
    {
        void onEvent(int)
        {
            // A call that finds alive cleared arrived after the waiting detach had returned.
            if (!alive.load())
                ++lateCalls;
            ++calls;
        }
        std::atomic<bool> alive{true};
        std::atomic<int> lateCalls{0};
        std::atomic<int> calls{0};
    };
    // Ten slots for six listeners, so attach does not run out of room.
    TSignal1<int> signal(10);
    SGuarded listeners[6];
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int e = 0; e < 3; ++e) {
        threads.emplace_back([&] {
            while (!stop.load())
                signal(1);
        });
    }
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                // Each worker alternates between two listeners of its own, for example 2 and 3 for
                // w = 1, so no other worker touches their alive flags.
                SGuarded& mine = listeners[w * 2 + (i % 2)];
                // Set before attaching, because an emitter may call the listener as soon as it
                // holds a slot.
                mine.alive.store(true);
                signal.attach(Slot(&SGuarded::onEvent, &mine));
                std::this_thread::yield();
                EXPECT_GE(signal.detach(Slot(&SGuarded::onEvent, &mine), true), 0);
                // Cleared only after the waiting detach returned; clearing it earlier would count
                // calls still legitimately running as late.
                mine.alive.store(false);
            }
        });
    }
    // Threads 3 to 5 are the workers. They are joined first so that the emitters keep calling
    // until the last detach is over.
    for (size_t i = 3; i < threads.size(); ++i)
        threads[i].join();
    stop = true;
    for (size_t i = 0; i < 3; ++i)
        threads[i].join();
    for (const SGuarded& l : listeners)
        EXPECT_EQ(0, l.lateCalls.load());
    EXPECT_EQ(0, signal.attachedCount());
}

}  // namespace
