/*
 * Checks the reactor threads and the handlers they serve: sockets, time-outs, timers, messages,
 * closing and deletion. A recording handler notes each call with its time and thread and answers
 * from a script, while the test thread polls those records until the expected calls have come.
 * Most tests run on a pool of two threads that the fixture creates and destroys around them. Time
 * checks use wide margins, because a loaded machine can delay any call. Handlers shut themselves
 * down in their own destructors, so that no call reaches a half-destroyed object.
 */
#include <KXNet/NetThread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Infra/String.h>
#include <Infra/Thread.h>
#include <KXNet/NetHandler.h>
#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockDgram.h>

#include "Support/Eventually.h"

namespace {

using RQN::CNetHandler;
using RQN::CNetThread;
using RQN::CSockAddrIPv4;
using RQN::CSockDgram;
using Vorna::Infra::CThread;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned int kLoopback = 0x7F000001u;

using Dadad::Test::eventually;

// Whole milliseconds from a to b, cut towards zero, so 99.9 ms counts as 99; negative if b is the
// earlier one.
long msBetween(Clock::time_point a, Clock::time_point b)
{
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(b - a).count());
}

// A UDP socket on loopback and a second one that sends to it.
struct SLoopbackPair
{
    SLoopbackPair()
    {
        // Port 0 lets the system choose a free port, so the address to send to is known only after
        // Open and has to be read back from the socket.
        CSockAddrIPv4 local(kLoopback, 0);
        receiver.Open(&local);
        receiver.GetLocalAddr(&address);
        sender.Open(nullptr);
    }
    void send() { sender.Send("x", 1, &address); }
    CSockDgram receiver;
    CSockDgram sender;
    CSockAddrIPv4 address;
};

// Records every call with its time and thread; results come from scripts, then from the defaults.
class CRecorder : public CNetHandler
{
public:
    struct SEvent
    {
        std::string kind;
        // The descriptor for input and input time-outs, the timer id for timers, the code for
        // messages, and 0 for close.
        int argument;
        Clock::time_point at;
        int threadId;
    };

    // Has to happen in this class's destructor: once it is done, the mutex and the event list are
    // destroyed, and a call still running on the reactor thread would use them.
    ~CRecorder() override { ShutdownHandler(); }

    int handle_input(int fd) override
    {
        char buffer[64];
        // Empties the socket without blocking. A datagram left in it would keep the descriptor
        // readable and bring further input calls that the tests do not expect. Several queued
        // datagrams therefore count as one event.
        while (::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
        }
        // Recorded before the sleep, so the event's time marks the start of the call and not its
        // end.
        record("input", fd);
        if (inputSleepMs > 0) {
            inInput = true;
            std::this_thread::sleep_for(milliseconds(inputSleepMs));
            inputDone = true;
        }
        // The last step of the call. The flag lives outside the handler, so a test can still read
        // it after deleting the handler.
        if (returned != nullptr)
            *returned = true;
        return 0;
    }
    int handle_input_timeout(int fd) override
    {
        record("input_timeout", fd);
        const int result = next(m_timeoutResults);
        // Raised only after the negative answer has been taken from the script, which lets a test
        // wait until the switch-off has really been handed out.
        if (result < 0)
            ++timeoutsSwitchedOff;
        return result;
    }
    int handle_timeout(int timerId) override
    {
        record("timer", timerId);
        // Ends the timer from inside its own call. The scripted result is returned all the same,
        // so a 0, which normally keeps the timer going, must not bring it back.
        if (destroyTimerInCall)
            DestroyTimer(timerId);
        return next(m_timerResults);
    }
    int handle_message(int sender, unsigned int code, void* param) override
    {
        record("message", static_cast<int>(code));
        lastSender = sender;
        lastParam = param;
        return 0;
    }
    int handle_close() override
    {
        record("close", 0);
        return 0;
    }

    // Replaces the whole script, including a last result that was being repeated. The change
    // applies from the next call that asks for a result.
    void scriptTimeouts(std::initializer_list<int> results)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_timeoutResults.assign(results);
    }
    void scriptTimers(std::initializer_list<int> results)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_timerResults.assign(results);
    }
    // Returns a copy taken under the lock, so the caller can index it while the reactor thread
    // goes on adding events.
    std::vector<SEvent> events(const std::string& kind)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<SEvent> out;
        for (const SEvent& e : m_events) {
            if (e.kind == kind)
                out.push_back(e);
        }
        return out;
    }
    size_t count(const std::string& kind) { return events(kind).size(); }
    size_t total()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events.size();
    }

    std::atomic<bool>* returned = nullptr;  // set when handle_input returns
    std::atomic<int> inputSleepMs{0};
    std::atomic<bool> inInput{false};
    std::atomic<bool> inputDone{false};
    std::atomic<bool> destroyTimerInCall{false};
    std::atomic<int> lastSender{0};
    std::atomic<void*> lastParam{nullptr};
    std::atomic<int> timeoutsSwitchedOff{0};  // input time-out calls that answered below 0

private:
    void record(const char* kind, int argument)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The time is read while the lock is held, so the events are stored in the order of their
        // times.
        m_events.push_back({kind, argument, Clock::now(), CThread::getCurrentThreadID()});
    }
    // Takes the next scripted result, or 0 if there is no script. The last entry is never removed:
    // with {0, 0, 0, 250, 0} the fourth call gets 250 and every call from the fifth on gets 0.
    int next(std::deque<int>& script)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (script.empty())
            return 0;
        const int result = script.front();
        if (script.size() > 1)
            script.pop_front();
        return result;
    }

    std::mutex m_mutex;
    std::vector<SEvent> m_events;      // guarded by m_mutex
    std::deque<int> m_timeoutResults;  // guarded by m_mutex; the last one repeats
    std::deque<int> m_timerResults;    // guarded by m_mutex
};

class CNetThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CNetThread::CreateThreadPool(2, false), 0); }
    void TearDown() override { CNetThread::DestroyThreadPool(); }
};

// Name of the pool thread with this index, or an empty string if there is none. A new thread may
// not have its id yet, so the lookup by id waits until that is above 0.
std::string threadName(int index)
{
    CNetThread* thread = CNetThread::get_by_oid(index);
    Vorna::Infra::CString name;
    if (thread == nullptr || !eventually([thread] { return thread->getThreadID() > 0; }) ||
        !Vorna::Infra::CThreadManager::instance()->getThreadNameByID(thread->getThreadID(), name))
        return "";
    return name.c_str();
}

TEST(CNetThreadPoolTest, PoolSizesAndNames)
{
    // A size of 0 still gives one thread: index 0 exists and index 1 does not.
    ASSERT_EQ(CNetThread::CreateThreadPool(0, true), 0);
    EXPECT_NE(CNetThread::get_by_oid(0), nullptr);
    EXPECT_EQ(CNetThread::get_by_oid(1), nullptr);
    EXPECT_EQ(threadName(0), "CNetThread-000");
    // A second pool is refused while one exists. After DestroyThreadPool the indexes are empty and
    // a new pool can be made, as the next block does.
    EXPECT_EQ(CNetThread::CreateThreadPool(4, false), -1);
    EXPECT_EQ(CNetThread::DestroyThreadPool(), 0);
    EXPECT_EQ(CNetThread::get_by_oid(0), nullptr);

    ASSERT_EQ(CNetThread::CreateThreadPool(300, false), 0);
    EXPECT_NE(CNetThread::get_by_oid(255), nullptr);
    EXPECT_EQ(threadName(255), "CNetThread-255");
    EXPECT_EQ(CNetThread::DestroyThreadPool(), 0);
}

TEST(CNetThreadPoolTest, WithoutAPoolHandlersGetNoIdAndWatchNothing)
{
    SLoopbackPair pair;
    CRecorder handler;
    // Registering a socket and setting a timer answer 0 without a pool, although nothing is
    // watched. The id stays 0, which means that there is none, and Close therefore has nothing to
    // close.
    EXPECT_EQ(handler.RegisterSock(pair.receiver, 1, 0), 0);
    EXPECT_EQ(handler.SetTimer(10), 0);
    EXPECT_EQ(handler.GetOID(), 0);
    EXPECT_EQ(handler.Close(), -1);
    EXPECT_EQ(CNetThread::create_new_oid(&handler), 0);
    EXPECT_EQ(CNetThread::InitEnvironment(), 0);
    EXPECT_EQ(CNetThread::UnInitEnvironment(), 0);
}

TEST_F(CNetThreadTest, RegistrationRefusesBadSocketsAndDescriptorsBeyondTheLimit)
{
    CRecorder handler;
    CSockDgram closed;
    SLoopbackPair pair;
    EXPECT_EQ(handler.RegisterSock(closed, 1, 0), -1);
    // An open socket with an empty event mask is refused just like a closed socket.
    EXPECT_EQ(handler.RegisterSock(pair.receiver, 0, 0), -1);
    EXPECT_EQ(handler.UnregisterSock(closed, 1), -1);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // A descriptor number must be below the limit, so using 9000 takes a limit of at least 9001.
    // The soft limit is raised to the hard one for this test and put back at the end.
    if (limit.rlim_max < 9001)
        GTEST_SKIP() << "descriptors are limited to " << limit.rlim_max;
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    // 1500 lies beyond a select() set of 1024 but within the reactor's limit: it is served
    ASSERT_EQ(::dup2(pair.receiver.GetHandle(), 1500), 1500);
    RQN::CSock high(1500, 2);
    ASSERT_EQ(handler.RegisterSock(high, 1, 0), 0);
    pair.send();
    EXPECT_TRUE(eventually([&handler] { return handler.count("input") == 1; }));
    EXPECT_EQ(handler.events("input")[0].argument, 1500);

    // 9000 lies beyond the limit: refused, and nothing is written past the reactor's tables
    ASSERT_EQ(::dup2(pair.receiver.GetHandle(), 9000), 9000);
    RQN::CSock beyond(9000, 2);
    EXPECT_EQ(handler.RegisterSock(beyond, 1, 0), -1);
    EXPECT_EQ(handler.RegisterSock(beyond, 7, 100), -1);
    EXPECT_EQ(CNetThread::get_by_oid(handler.GetOID())->reg_sock_oid(handler.GetOID(), -5, 1, 0), -1);
    // The refused registrations must leave the earlier one working: the next datagram still
    // arrives through descriptor 1500.
    pair.send();
    EXPECT_TRUE(eventually([&handler] { return handler.count("input") == 2; }));
    // Taken out of the reactor before the descriptor is closed, so the reactor is not left
    // watching a number that may be given to something else.
    EXPECT_EQ(handler.RemoveSock(high), 0);
    beyond.Close();
    high.Close();
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(CNetThreadTest, InputTimeOutsFollowTheHandlersResults)
{
    SLoopbackPair pair;
    CRecorder handler;
    ASSERT_EQ(handler.RegisterSock(pair.receiver, 1, 200), 0);
    ASSERT_TRUE(eventually([&handler] { return handler.count("input_timeout") >= 3; }));
    std::vector<CRecorder::SEvent> timeouts = handler.events("input_timeout");
    // Three calls give two intervals. The first call is not compared with the registration, only
    // with the call after it.
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const long gap = msBetween(timeouts[i - 1].at, timeouts[i].at);
        EXPECT_GE(gap, 180);
        EXPECT_LE(gap, 1000);  // a loaded machine may run the reactor late
    }
    // the calls come on the reactor thread
    EXPECT_EQ(timeouts[0].threadId, CNetThread::get_by_oid(handler.GetOID())->getThreadID());

    // a positive result becomes the new time-out
    handler.scriptTimeouts({60});
    // The first call that answers 60 still comes after the old 200 ms. Five more calls are awaited
    // and only the last four intervals are measured; with 3 calls before, these run between events
    // 3 and 7, all after a 60.
    const size_t before = handler.count("input_timeout");
    ASSERT_TRUE(eventually([&handler, before] { return handler.count("input_timeout") >= before + 5; }));
    timeouts = handler.events("input_timeout");
    // every interval at least the new time-out, and one at least well below the old one: a loaded
    // machine may lengthen some, not all
    long shortest = 1000000;
    for (size_t i = timeouts.size() - 4; i < timeouts.size(); ++i) {
        const long gap = msBetween(timeouts[i - 1].at, timeouts[i].at);
        EXPECT_GE(gap, 40);
        shortest = std::min(shortest, gap);
    }
    EXPECT_LE(shortest, 150);

    // a datagram restarts the time-out
    handler.scriptTimeouts({0});
    pair.send();
    ASSERT_TRUE(eventually([&handler] { return handler.count("input") == 1; }));
    const auto arrival = handler.events("input")[0].at;
    // Also the index of the first time-out after the datagram, since events are only ever
    // appended.
    const size_t atArrival = handler.count("input_timeout");
    ASSERT_TRUE(eventually([&handler, atArrival] { return handler.count("input_timeout") > atArrival; }));
    EXPECT_GE(msBetween(arrival, handler.events("input_timeout")[atArrival].at), 40);

    // a negative result switches the time-outs off
    handler.scriptTimeouts({-1});
    ASSERT_TRUE(eventually([&handler] { return handler.timeoutsSwitchedOff.load() > 0; }));
    const size_t off = handler.count("input_timeout");
    // Five times the current 60 ms, so a time-out that was still active would show.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(handler.count("input_timeout"), off);
    EXPECT_EQ(handler.timeoutsSwitchedOff.load(), 1);
}

TEST_F(CNetThreadTest, TimersRepeatChangeAndEnd)
{
    CRecorder handler;
    // The script is set before the timer, so the first call already reads from it. The sixth call
    // is the last one measured.
    handler.scriptTimers({0, 0, 0, 250, 0});
    const int id = handler.SetTimer(100);
    ASSERT_GE(id, 1);
    ASSERT_TRUE(eventually([&handler] { return handler.count("timer") >= 6; }));
    // The six calls to be measured are in by now; the next one answers -1 and ends the timer.
    handler.scriptTimers({-1});
    const std::vector<CRecorder::SEvent> fired = handler.events("timer");
    for (size_t i = 1; i < 6; ++i) {
        SCOPED_TRACE(i);
        const long gap = msBetween(fired[i - 1].at, fired[i].at);
        EXPECT_EQ(fired[i].argument, id);
        // The fourth call answered 250: the intervals after it are 250 ms. The reactor's clock steps in
        // 10 ms, which can shorten one interval by up to two steps; a loaded machine can lengthen any.
        EXPECT_GE(gap, i >= 4 ? 225 : 75);
        EXPECT_LE(gap, i >= 4 ? 1500 : 1000);
    }
    ASSERT_TRUE(eventually([&handler] { return handler.count("timer") >= 7; }));
    const size_t ended = handler.count("timer");
    // More than twice the last interval of 250 ms, so a timer that still ran would fire again.
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(handler.count("timer"), ended);

    // an unknown timer id changes nothing; a timer ended from its own call is not re-armed
    handler.scriptTimers({0});
    const int second = handler.SetTimer(50);
    handler.DestroyTimer(second + 1000);
    ASSERT_TRUE(eventually([&handler, ended] { return handler.count("timer") >= ended + 2; }));
    handler.destroyTimerInCall = true;
    ASSERT_TRUE(eventually([&handler, ended] { return handler.count("timer") >= ended + 3; }));
    const size_t destroyed = handler.count("timer");
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(handler.count("timer"), destroyed);
    // A negative interval is refused even for a live id.
    EXPECT_EQ(CNetThread::get_by_oid(handler.GetOID())->set_timer_oid(handler.GetOID(), -1), -1);
}

TEST_F(CNetThreadTest, MessagesReachLiveIdsPromptlyAndStaleIdsAreRefused)
{
    // a watched socket without a time-out makes the reactor wait its longest (500 ms) in poll
    SLoopbackPair pair;
    CRecorder receiver;
    ASSERT_EQ(receiver.RegisterSock(pair.receiver, 1, 0), 0);
    CRecorder sender;
    // Gives the reactor time to enter its wait, so the message below has to interrupt it.
    std::this_thread::sleep_for(milliseconds(50));

    // Only its address matters: the pointer must reach the receiver unchanged.
    int marker = 0;
    const auto posted = Clock::now();
    sender.Notify(receiver.GetOID(), 17, &marker);
    ASSERT_TRUE(eventually([&receiver] { return receiver.count("message") == 1; }));
    EXPECT_LT(msBetween(posted, receiver.events("message")[0].at), 400);  // woken, not after the wait
    EXPECT_EQ(receiver.events("message")[0].argument, 17);
    EXPECT_EQ(receiver.lastSender, sender.GetOID());
    EXPECT_EQ(receiver.lastParam, &marker);

    // Lets the shorter form of Notify leave out the receiver's id.
    sender.SetDefaultRecver(receiver.GetOID());
    sender.Notify(18, nullptr);
    ASSERT_TRUE(eventually([&receiver] { return receiver.count("message") == 2; }));

    // a timer set while the reactor waits fires on time too
    const auto armed = Clock::now();
    ASSERT_GE(receiver.SetTimer(30), 1);
    // A single -1 makes the timer fire once.
    receiver.scriptTimers({-1});
    ASSERT_TRUE(eventually([&receiver] { return receiver.count("timer") == 1; }));
    EXPECT_LT(msBetween(armed, receiver.events("timer")[0].at), 400);  // not after the reactor's wait

    // the id of a handler that is gone stays refused, also once its slot is used again
    int staleId = 0;
    {
        CRecorder gone;
        // Setting a timer is what gives this handler its id. The interval is so long that it does
        // not fire before the handler goes out of scope and the id becomes stale.
        gone.SetTimer(100000);
        staleId = gone.GetOID();
    }
    CNetThread* thread = CNetThread::get_by_oid(staleId);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->notify_oid(sender.GetOID(), staleId, 1, nullptr), -1);
    sender.Notify(staleId, 19, nullptr);  // nothing is posted
    // hand out every other slot of that thread until the stale id's slot comes round again
    CRecorder holder;  // gets no events: its slots watch nothing
    std::vector<int> ids;
    int reusedId = 0;
    for (int i = 0; i < 65536 && reusedId == 0; ++i) {
        const int id = thread->create_new_oid_inner(&holder);
        ASSERT_NE(id, 0);
        ids.push_back(id);
        // The low 24 bits tell which slot an id belongs to, the bits above them tell one use of
        // the slot from the next. Ids such as 0x01000105 and 0x02000105 would match here although
        // they differ.
        if ((id & 0xFFFFFF) == (staleId & 0xFFFFFF))
            reusedId = id;
    }
    ASSERT_NE(reusedId, 0);
    EXPECT_NE(reusedId, staleId);  // another generation
    EXPECT_EQ(thread->notify_oid(sender.GetOID(), reusedId, 20, nullptr), 0);
    ASSERT_TRUE(eventually([&holder] { return holder.count("message") == 1; }));
    // The slot now belongs to another handler, so accepting the old id in any of these requests
    // would act on the wrong one. Each has to compare the whole id, not just the slot.
    EXPECT_EQ(thread->notify_oid(sender.GetOID(), staleId, 1, nullptr), -1);
    EXPECT_EQ(thread->close_oid(staleId), -1);
    EXPECT_EQ(thread->set_timer_oid(staleId, 10), -1);
    EXPECT_EQ(thread->reg_sock_oid(staleId, pair.receiver.GetHandle(), 1, 0), -1);
    EXPECT_EQ(thread->shutdown_oid(staleId), -1);
    // These ids were taken directly from the thread, so each is given back here, while the holder
    // they point to still exists.
    for (int id : ids)
        EXPECT_EQ(thread->shutdown_oid(id), 0);
    EXPECT_EQ(holder.count("message"), 1u);
}

TEST_F(CNetThreadTest, CloseGivesExactlyOneHandleCloseAndNothingAfter)
{
    SLoopbackPair pair;
    CRecorder handler;
    ASSERT_EQ(handler.RegisterSock(pair.receiver, 1, 50), 0);
    handler.SetTimer(20);
    // Both sources must have fired at least once, so that Close really has something running to
    // stop.
    ASSERT_TRUE(eventually([&handler] { return handler.count("timer") > 0 && handler.count("input_timeout") > 0; }));
    const int id = handler.GetOID();
    ASSERT_EQ(handler.Close(), 0);
    ASSERT_TRUE(eventually([&handler] { return handler.count("close") == 1; }));
    // Taken after the close call. From here on a datagram, a message, the 20 ms timer and the 50
    // ms time-out each get their chance to add an event within 200 ms, and none may.
    const size_t calls = handler.total();
    pair.send();
    handler.Notify(id, 5, nullptr);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(handler.total(), calls);
    EXPECT_EQ(handler.count("close"), 1u);

    // every request with the id is refused now
    EXPECT_EQ(handler.Close(), -1);
    EXPECT_EQ(handler.SetTimer(10), -1);
    EXPECT_EQ(handler.RegisterSock(pair.receiver, 1, 0), -1);
    // The handler keeps its old id after closing, so it cannot be registered again under a new
    // one.
    EXPECT_EQ(handler.GetOID(), id);
}

TEST_F(CNetThreadTest, CloseDuringACallWaitsForTheCall)
{
    SLoopbackPair pair;
    CRecorder handler;
    handler.inputSleepMs = 200;
    ASSERT_EQ(handler.RegisterSock(pair.receiver, 1, 0), 0);
    pair.send();
    // Makes sure that Close is called in the middle of handle_input and not before it.
    ASSERT_TRUE(eventually([&handler] { return handler.inInput.load(); }));
    ASSERT_EQ(handler.Close(), 0);
    ASSERT_TRUE(eventually([&handler] { return handler.count("close") == 1; }));
    EXPECT_TRUE(handler.inputDone);
    // The input event marks the start of a 200 ms sleep, so a close call that waited for its end
    // comes about 200 ms later; 50 ms are left as margin.
    EXPECT_GE(msBetween(handler.events("input")[0].at, handler.events("close")[0].at), 150);
}

TEST_F(CNetThreadTest, DeletionWaitsForARunningCall)
{
    SLoopbackPair pair;
    std::atomic<bool> returned{false};
    auto* handler = new CRecorder();
    handler->inputSleepMs = 300;
    // Set before the socket is registered, because the reactor thread reads this plain pointer as
    // soon as input arrives.
    handler->returned = &returned;
    ASSERT_EQ(handler->RegisterSock(pair.receiver, 1, 0), 0);
    pair.send();
    ASSERT_TRUE(eventually([handler] { return handler->inInput.load(); }));
    const auto start = Clock::now();
    EXPECT_FALSE(returned);
    delete handler;  // returns only once handle_input has returned
    EXPECT_TRUE(returned);
    // The sleep of 300 ms began before start was taken; up to 100 ms may have passed until the
    // test noticed it.
    EXPECT_GE(msBetween(start, Clock::now()), 200);
    pair.send();  // no call reaches the deleted handler
    std::this_thread::sleep_for(milliseconds(100));
}

// Deletes itself from its own call.
class CSelfDeleting : public CNetHandler
{
public:
    explicit CSelfDeleting(std::atomic<int>& calls)
        : m_calls(calls)
    {}
    // Runs on the reactor thread inside handle_input, so ShutdownHandler must not wait for the
    // running call here as it does when another thread deletes the handler: it would wait for
    // itself.
    ~CSelfDeleting() override { ShutdownHandler(); }
    int handle_input(int) override
    {
        // Counted before the deletion, because m_calls is gone afterwards. Nothing after the
        // delete may touch a member; returning a constant does not.
        ++m_calls;
        delete this;
        return 0;
    }

private:
    std::atomic<int>& m_calls;
};

TEST_F(CNetThreadTest, AHandlerMayDeleteItselfFromItsCall)
{
    SLoopbackPair pair;
    std::atomic<int> calls{0};
    auto* handler = new CSelfDeleting(calls);
    ASSERT_EQ(handler->RegisterSock(pair.receiver, 1, 0), 0);
    pair.send();
    ASSERT_TRUE(eventually([&calls] { return calls == 1; }));
    // The first datagram was never read, so the socket stays readable as well. If the reactor
    // still watched it, a further call would reach the deleted handler without any new data.
    pair.send();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(calls, 1);
}

}  // namespace
