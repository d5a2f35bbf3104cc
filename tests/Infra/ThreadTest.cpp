/*
 * Starts real threads through CThreadLite and checks what the thread object, CThreadManager and
 * the captured printout report about their ids, names, scheduling, stopping and deadlines. A
 * typical test binds the run method of a small struct into a Body, starts the thread, waits with
 * eventually() for an atomic the body sets, and then compares the recorded values. That struct is
 * declared ahead of the CThreadLite that calls it, so the thread object is destroyed while its
 * target still exists. The remaining tests cover CThread's static calls: sleeping, load throttling
 * and the id of the calling thread.
 */
#include <Infra/Thread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Infra/String.h>

#include "Support/Eventually.h"
#include "Support/PrintCapture.h"

namespace {

using namespace Vorna::Infra;
using Clock = std::chrono::steady_clock;
using Body = TFunction1<void, CThreadLite&>;

using Dadad::Test::eventually;

// A body that loops until stopped, recording what it saw of itself.
struct SLooper
{
    // The id is stored first because the nice value is looked up by it: on Linux, getpriority with
    // a thread id answers for that single thread.
    void run(CThreadLite& self)
    {
        id.store(CThread::getCurrentThreadID());
        nice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(id.load())));
        int policy = -1;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        schedPolicy.store(policy);
        schedPriority.store(param.sched_priority);
        // Stored after the other fields, so a test that sees started as true can read the id and
        // the scheduling values without further waiting.
        started.store(true);
        while (self.looping())
            CThread::sleep(2);
        // Counted after the loop has ended, so a value of 1 right after destroyThread() shows that
        // the call waited for the body to finish.
        ++runs;
    }
    std::atomic<int> id{-1};
    // 100 lies outside the range of nice values (-20 to 19), so a body that never recorded one
    // cannot match an expected value.
    std::atomic<int> nice{100};
    std::atomic<int> schedPolicy{-1};
    std::atomic<int> schedPriority{-1};
    std::atomic<bool> started{false};
    std::atomic<int> runs{0};
};

// Follows one object through idle, running, stopped and running again, with the refusals in each
// state.
TEST(CThreadTest, StartStopAndRestart)
{
    Dadad::Test::CPrintCapture capture;
    SLooper looper;
    CThreadLite thread(Body(&SLooper::run, &looper), "looper");
    // Before the first start there is no id and the thread counts as over, so a stop is refused
    // and printed.
    EXPECT_EQ(-1, thread.getThreadID());
    EXPECT_TRUE(thread.isThreadOver());
    EXPECT_FALSE(thread.destroyThread());
    EXPECT_EQ(1u, capture.count("thread 'looper' has exited!"));

    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(eventually([&] { return looper.started.load(); }));
    // A start during a run is refused with a message; the running body is left alone, as its id
    // and run count below confirm.
    EXPECT_FALSE(thread.createThread());
    EXPECT_EQ(1u, capture.count("thread 'looper' is still running!"));
    const int firstId = thread.getThreadID();
    EXPECT_EQ(firstId, looper.id.load());
    EXPECT_TRUE(CThreadManager::instance()->hasThread(firstId));
    CString name;
    EXPECT_TRUE(CThreadManager::instance()->getThreadNameByID(firstId, name));
    EXPECT_TRUE(name == "looper");

    EXPECT_TRUE(thread.destroyThread());
    EXPECT_TRUE(thread.isThreadOver());
    EXPECT_EQ(1, looper.runs.load());
    // Stopping also takes the thread out of the manager's list, and a second stop finds nothing to
    // destroy.
    EXPECT_FALSE(CThreadManager::instance()->hasThread(firstId));
    EXPECT_FALSE(thread.destroyThread());
    EXPECT_EQ(1u, capture.count("thread 'looper' has been destroyed!"));

    // The flag is still true from the first run. Without clearing it, the wait below would pass
    // before the second body had recorded anything.
    looper.started = false;
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(eventually([&] { return looper.started.load(); }));
    // Linux hands out thread ids in rising order until they wrap, so the new run is expected to
    // have a different one. This second run is left for the destructor of thread to end.
    EXPECT_NE(firstId, thread.getThreadID());
}

// What the system calls a body's thread, before and after the body renames it.
struct SNamer
{
    static std::string systemName()
    {
        // Linux limits a thread name to 16 bytes including the terminator, so this buffer holds
        // the longest name the system can return.
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof(name));
        return name;
    }
    void run(CThreadLite& thread)
    {
        shown = systemName();
        thread.setThreadName(renamed);
        shownRenamed = systemName();
        // Both strings are plain, not atomic. Setting done after them tells the test that the
        // renaming has been recorded.
        done = true;
        while (thread.looping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* renamed = "";
    std::string shown;
    std::string shownRenamed;
    std::atomic<bool> done{false};
};

// The system shows each thread by its name (top -H, perf, /proc), cut to its first 15 characters; a
// renaming from the body itself reaches it too.
TEST(CThreadTest, TheSystemShowsTheThreadsName)
{
    struct SCase
    {
        const char* name;
        const char* renamed;
        const char* shown;
        const char* shownRenamed;
    };
    // The second row crosses the limit with both names: "packetRecvThread" has 16 characters and
    // loses its final d, while "packetMonitorThread" has 19 and keeps 15.
    const SCase cases[] = {{"short", "[Pooled]", "short", "[Pooled]"},
                           {"packetRecvThread", "packetMonitorThread", "packetRecvThrea", "packetMonitorTh"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SNamer namer;
        namer.renamed = c.renamed;
        CThreadLite thread(Body(&SNamer::run, &namer), c.name);
        ASSERT_TRUE(thread.createThread());
        ASSERT_TRUE(eventually([&] { return namer.done.load(); }));
        // The body must be finished before namer goes out of scope at the end of this round.
        thread.destroyThread();
        EXPECT_EQ(namer.shown, c.shown);
        EXPECT_EQ(namer.shownRenamed, c.shownRenamed);
    }
}

// The body ignores looping() and waits for release, which separates a request to stop from the
// actual end. cancelThread() has to return while the body is still busy.
TEST(CThreadTest, CancelReturnsAtOnceAndTheBodyEndsLater)
{
    Dadad::Test::CPrintCapture capture;
    std::atomic<bool> release{false};
    struct SSlow
    {
        std::atomic<bool>* release;
        void run(CThreadLite&)
        {
            eventually([this] { return release->load(); });
        }
    } slow{&release};
    CThreadLite thread(Body(&SSlow::run, &slow), "slow");
    ASSERT_TRUE(thread.createThread());
    const auto start = Clock::now();
    EXPECT_TRUE(thread.cancelThread());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    // The request is visible at once through looping(), although the thread is not over. A second
    // cancel is refused because the first has already been accepted.
    EXPECT_FALSE(thread.looping());
    EXPECT_FALSE(thread.isThreadOver());  // the body has not returned yet
    EXPECT_FALSE(thread.cancelThread());
    EXPECT_EQ(1u, capture.count("CThread::cancelThread() thread 'slow' not exist!"));
    // The body reads release and slow, both local to this test, so it is let go and waited for
    // before they disappear.
    release = true;
    EXPECT_TRUE(eventually([&] { return thread.isThreadOver(); }));
}

// A body that waited for its own end would never return, so destroyThread() must recognise the
// calling thread and report success without waiting.
TEST(CThreadTest, DestroyFromTheBodyReturnsAtOnce)
{
    struct SSelfStop
    {
        std::atomic<int> result{-1};
        // Not atomic: the body writes it before returning, and the test reads it after
        // isThreadOver() has become true.
        std::chrono::nanoseconds took{};
        void run(CThreadLite& self)
        {
            const auto start = Clock::now();
            result = self.destroyThread() ? 1 : 0;
            took = Clock::now() - start;
        }
    } body;
    CThreadLite thread(Body(&SSelfStop::run, &body), "selfstop");
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(eventually([&] { return thread.isThreadOver(); }));
    EXPECT_EQ(1, body.result.load());
    EXPECT_LT(body.took, std::chrono::milliseconds(100));
}

// The code that runs after the body returns must not depend on the thread object, because the body
// has deleted it by then.
TEST(CThreadTest, LiteThreadDeletedByItsOwnBody)
{
    struct SOwner
    {
        CThreadLite* thread = nullptr;
        std::atomic<bool> done{false};
        void run(CThreadLite& self)
        {
            EXPECT_EQ(&self, thread);
            delete thread;  // the thread object goes while its body still runs
            // done belongs to owner, which lives in the test's frame, so it can still be written
            // after the thread object is gone.
            done = true;
        }
    } owner;
    // The pointer is stored before the start, so the body finds it already set.
    owner.thread = new CThreadLite(Body(&SOwner::run, &owner), "selfdelete");
    ASSERT_TRUE(owner.thread->createThread());
    EXPECT_TRUE(eventually([&] { return owner.done.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the body's last steps
}

TEST(CThreadTest, ExceptionOfTheBodyIsContained)
{
    Dadad::Test::CPrintCapture capture;
    CThreadLite empty(Body(), "empty");  // calling an empty body throws
    ASSERT_TRUE(empty.createThread());
    // The end of the thread and the printed message are polled separately, so the test does not
    // rely on which comes first.
    EXPECT_TRUE(eventually([&] { return empty.isThreadOver(); }));
    EXPECT_TRUE(eventually([&] { return capture.count("CThread body of 'empty' ended by an exception") == 1; }));
}

// The manager keeps more of a name than the system's 15 characters. Of the 40 characters given
// here, three runs of ten and one more digit remain.
TEST(CThreadTest, NamesAreCutTo31Characters)
{
    SLooper looper;
    CThreadLite thread(Body(&SLooper::run, &looper), "0123456789012345678901234567890123456789");
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(eventually([&] { return looper.started.load(); }));
    CString name;
    EXPECT_TRUE(CThreadManager::instance()->getThreadNameByID(thread.getThreadID(), name));
    EXPECT_EQ(31UL, name.length());
    EXPECT_TRUE(name == "0123456789012345678901234567890");
    // A null name is accepted and replaced by a default, and the manager shows the change while
    // the thread runs.
    thread.setThreadName(nullptr);
    EXPECT_TRUE(CThreadManager::instance()->getThreadNameByID(thread.getThreadID(), name));
    EXPECT_TRUE(name == "Nonamed");
}

// Normal scheduling maps the priority to a nice value; FIFO maps it onto the FIFO range (99 highest).
TEST(CThreadTest, PriorityMapping)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "raising priorities needs root";
    struct SCase
    {
        int priority;
        int policy;
        int nice;          // policy 0
        int fifoPriority;  // policy 1
    };
    // Lower numbers are more urgent under both policies. For FIFO, 64 is halfway between 1 and 127
    // and gives 50, halfway between 99 and 1; under normal scheduling the same 64 gives nice 1.
    // The column of the other policy holds 0 and is not compared.
    const SCase cases[] = {
        {1, 0, -19, 0}, {64, 0, 1, 0}, {127, 0, 19, 0}, {1, 1, 0, 99}, {64, 1, 0, 50}, {127, 1, 0, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority << " policy " << c.policy);
        // A new looper for each row starts with started false, so values from the previous row
        // cannot be mistaken for this one's.
        SLooper looper;
        CThreadLite thread(Body(&SLooper::run, &looper), "prio", c.priority, c.policy);
        ASSERT_TRUE(thread.createThread());
        ASSERT_TRUE(eventually([&] { return looper.started.load(); }));
        thread.destroyThread();
        if (c.policy == 0) {
            EXPECT_EQ(SCHED_OTHER, looper.schedPolicy.load());
            EXPECT_EQ(c.nice, looper.nice.load());
        } else {
            EXPECT_EQ(SCHED_FIFO, looper.schedPolicy.load());
            EXPECT_EQ(c.fifoPriority, looper.schedPriority.load());
        }
    }
}

// A policy other than 0 or 1 does not stop the start: the thread runs under SCHED_OTHER and the
// value is reported once.
TEST(CThreadTest, UnknownPolicyRunsNormally)
{
    Dadad::Test::CPrintCapture capture;
    SLooper looper;
    CThreadLite thread(Body(&SLooper::run, &looper), "policy7", 64, 7);
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(eventually([&] { return looper.started.load(); }));
    EXPECT_EQ(SCHED_OTHER, looper.schedPolicy.load());
    EXPECT_EQ(1u, capture.count("CThread::CreateThread policy isn't set properly, policy = 7"));
}

// A start that fails leaves the object idle: the next start is tried again, not refused as running.
TEST(CThreadTest, FailedStartLeavesTheObjectIdle)
{
    Dadad::Test::CPrintCapture capture;
    SLooper looper;
    CThreadLite thread(Body(&SLooper::run, &looper), "badprio", 300, 1);  // outside the FIFO range
    EXPECT_FALSE(thread.createThread());
    EXPECT_TRUE(thread.isThreadOver());
    EXPECT_FALSE(thread.looping());
    EXPECT_FALSE(thread.createThread());
    // The second attempt must fail for the same reason as the first: two messages from the
    // scheduling call and none about a running thread.
    EXPECT_EQ(0u, capture.count("is still running!"));
    EXPECT_EQ(2u, capture.count("pthread_attr_setschedparam"));
    EXPECT_FALSE(thread.destroyThread());
}

// Zero and negative times must return promptly, and a signal in the middle of a sleep must not cut
// it short.
TEST(CThreadTest, SleepYieldsAndResumesAfterASignal)
{
    const auto yieldStart = Clock::now();
    CThread::sleep(0);
    CThread::sleep(-5);
    EXPECT_LT(Clock::now() - yieldStart, std::chrono::seconds(2));

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    // The default action of SIGUSR1 ends the process. An empty handler prevents that while the
    // signal still interrupts the sleeping system call.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    // Signal handlers are shared by the whole process, so the earlier one is kept and put back
    // after the sleeper has been joined.
    struct sigaction former;
    sigaction(SIGUSR1, &action, &former);
    std::atomic<bool> sleeping{false};
    std::chrono::nanoseconds slept{};
    std::thread sleeper([&] {
        sleeping = true;
        const auto start = Clock::now();
        CThread::sleep(60);
        slept = Clock::now() - start;
    });
    while (!sleeping.load())
        std::this_thread::yield();
    // sleeping is set just before the sleep begins; this pause gives the thread time to get into
    // it. The signal then arrives about 10 ms into the 60, so a sleep that ended there would fall
    // well below the 45 ms bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pthread_kill(sleeper.native_handle(), SIGUSR1);
    sleeper.join();
    sigaction(SIGUSR1, &former, nullptr);
    // the remaining time is reckoned on the 10 ms clock
    EXPECT_GE(slept, std::chrono::milliseconds(45));
    EXPECT_LT(slept, std::chrono::milliseconds(500));
}

// A deadline can be set by the body for itself or through the thread object from outside; both are
// checked, together with how the manager reports a late thread.
TEST(CThreadTest, WatchdogDeadlines)
{
    EXPECT_FALSE(CThread::setCurrentTimeout(100));  // the test's own thread is no body of CThread

    struct SLate
    {
        std::atomic<int> set{-1};
        void run(CThreadLite& self)
        {
            // The body sets 10 once and never renews it, so its loop is certain to run past the
            // deadline.
            set = CThread::setCurrentTimeout(10) ? 1 : 0;
            while (self.looping())
                CThread::sleep(2);
        }
    } late;
    CThreadLite thread(Body(&SLate::run, &late), "latebody");
    ASSERT_TRUE(thread.createThread());
    ASSERT_TRUE(eventually([&] { return late.set.load() != -1; }));
    EXPECT_EQ(1, late.set.load());
    ASSERT_TRUE(eventually([&] { return thread.isTimeout(); }));
    std::string names;
    EXPECT_TRUE(CThreadManager::instance()->getTimeOutThreads(names));
    // the whole id, whatever its length
    EXPECT_NE(std::string::npos, names.find("latebody(" + std::to_string(thread.getThreadID()) + ")"));
    // Zero switches the deadline off, even one that has already passed.
    thread.setTimeout(0);
    EXPECT_FALSE(thread.isTimeout());
    // With this second argument the deadline counts as passed at once, which leaves the thread
    // late for the dump below.
    thread.setTimeout(50, 1000);
    EXPECT_TRUE(thread.isTimeout());

    Dadad::Test::CPrintCapture capture;
    // The main thread appears in the dump under "Main" once it has been registered.
    CThreadManager::instance()->registerMainThread();
    CThreadManager::instance()->dumpThreads();
    EXPECT_EQ(1u, capture.count("latebody"));
    EXPECT_EQ(1u, capture.count("Timeout"));
    EXPECT_EQ(1u, capture.count("Main"));
}

TEST(CThreadTest, LoadingControllerRunsWhileAThreadIsThrottled)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the controller runs with real-time priority";
    // Each call captures a fresh dump, so the count covers that moment and not earlier listings.
    const auto controllerListed = [] {
        Dadad::Test::CPrintCapture capture;
        CThreadManager::instance()->dumpThreads();
        return capture.count("ThreadLoadingControl") == 1;
    };
    // load() acts on the calling thread, so a separate worker is throttled and the test's own
    // thread is not.
    std::thread worker([&] {
        CThread::load(50);
        const auto until = Clock::now() + std::chrono::milliseconds(50);
        // Spins on purpose, so that the throttled thread has processor use to limit.
        while (Clock::now() < until) {
        }
        EXPECT_TRUE(controllerListed());
        CThread::load(100);
    });
    worker.join();
    // The controller ends some time after the last throttled thread is released, hence the
    // polling.
    EXPECT_TRUE(eventually([&] { return !controllerListed(); }));
}

TEST(CThreadTest, ForkedChildAsksForItsOwnId)
{
    // Read before the fork so that an id remembered by the parent would show up in the child. The
    // child exits with 0 if its id differs from this one and equals what the kernel reports.
    const int parent = CThread::getCurrentThreadID();
    EXPECT_EXIT(
        {
            const int child = CThread::getCurrentThreadID();
            std::exit(child != parent && child == static_cast<int>(syscall(SYS_gettid)) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Many short threads started and stopped from several threads at once.
TEST(CThreadTest, ConcurrentStartAndStop)
{
    // Four drivers with 25 rounds each start 100 threads, which is the bound checked at the end.
    std::thread drivers[4];
    std::atomic<int> bodies{0};
    struct SCount
    {
        std::atomic<int>* bodies;
        void run(CThreadLite& self)
        {
            ++*bodies;
            while (self.looping())
                CThread::sleep(1);
        }
    } count{&bodies};
    for (std::thread& d : drivers) {
        d = std::thread([&count] {
            for (int i = 0; i < 25; ++i) {
                // The rounds mix the ways to stop: round 0 cancels and destroys, round 1 leaves
                // everything to the destructor, round 2 destroys and round 3 cancels.
                CThreadLite thread(Body(&SCount::run, &count), "churn");
                EXPECT_TRUE(thread.createThread());
                if (i % 3 == 0)
                    thread.cancelThread();
                if (i % 2 == 0)
                    thread.destroyThread();
            }
        });
    }
    for (std::thread& d : drivers)
        d.join();
    // Fewer than 100 is accepted, so a thread stopped before its body began does not fail the
    // test.
    EXPECT_LE(bodies.load(), 100);
}

}  // namespace
