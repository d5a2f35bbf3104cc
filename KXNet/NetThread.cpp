/*
 * Runs a pool of reactor threads that watch sockets, timers, messages and closes, and calls the
 * handlers with the thread's mutex released. Each thread has a table of slots, and a handler's id
 * encodes thread, slot and generation, so that a stale id can be told from the slot's new one.
 * Requests from other threads change the tables under the mutex and wake the body. The body alone
 * calls the handlers, one at a time, in rounds of sockets, timers, messages and closes. The pool
 * must exist before a handler can get an id.
 */
#include <KXNet/NetThread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <Infra/Mutex.h>
#include <Infra/Time.h>
#include <KXNet/GetHostByName.h>
#include <KXNet/NetHandler.h>

namespace RQN {

using Vorna::Infra::CMutex;
using Vorna::Infra::CThread;
using Vorna::Infra::CTime;
using Guard = Vorna::Infra::Detail::TScopedLock<CMutex>;

namespace {

// The thread index fills the low 8 bits of an id, which sets this ceiling; the slot number fills
// the next 16 bits, hence 65536 slots.
constexpr unsigned int kMaxThreads = 256;
constexpr uint32_t kSlotCount = 65536;
constexpr int kMaxDescriptors = 8192;
// Seven bits, used from 1 to 127: the sign bit of an id stays clear, and an id is not 0 even for
// thread 0 and slot 0.
constexpr uint32_t kMaxGeneration = 127;
constexpr int kLongestWaitMs = 500;
constexpr int kPauseMs = 20;
constexpr int kShutdownStepMs = 10;

// In normal work a slot goes from free to idle, then back and forth between idle and in call. Only
// these last two count as live, so a handler being closed can no longer register sockets, set
// timers or receive messages. While a call runs, a close or shutdown only marks the state; the
// body completes the change once the call returns.
enum ESlotState : uint32_t
{
    slotFree = 0,
    slotIdle = 1,
    slotInCall = 2,
    slotCloseDue = 3,
    slotClosing = 4,      // close asked during a call, or handle_close running
    slotShuttingDown = 5  // ended while a call runs
};

enum EKind
{
    kindInput = 0,
    kindOutput = 1,
    kindException = 2
};
constexpr unsigned int kKindBits[3] = {1u, 2u, 4u};

std::atomic<unsigned int> s_thread_num{0};
std::atomic<CNetThread*> s_net_thread[kMaxThreads];
std::atomic<int> s_init_count{0};
std::atomic<unsigned int> s_last_thread{0};

uint32_t slotOf(int oid)
{
    // Example: id 0x03000502 is thread 2, slot 5, generation 3.
    return (static_cast<uint32_t>(oid) >> 8) & 0xFFFFu;
}

uint32_t generationOf(int oid)
{
    return (static_cast<uint32_t>(oid) >> 24) & 0x7Fu;
}

uint64_t now()
{
    return CTime::getCurrentMilliSecond();
}

// Milliseconds until a deadline strictly passes on the 10 ms clock (a deadline fires once it lies before now).
int64_t untilPassed(uint64_t deadline, uint64_t at)
{
    // For a deadline of 1000 this gives 11 at 990, 1 at 1000 and 0 from 1001 on. Without the + 1,
    // poll could return at 1000 and find nothing to fire yet.
    return deadline >= at ? static_cast<int64_t>(deadline - at) + 1 : 0;
}

}  // namespace

struct CNetThread::Impl
{
    struct SSlot
    {
        uint32_t generation = 0;
        uint32_t state = slotFree;
        CNetHandler* handler = nullptr;
    };
    // The outcome of one handler call.
    struct SCall
    {
        bool idle;  // the slot is idle again: the result applies
        int result;
    };

    Impl(CNetThread& owner, int threadIndex)
        : self(owner)
        , index(threadIndex)
        , slots(kSlotCount)
        , wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {}
    ~Impl()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Each of these runs with mutex held.
    bool live(int oid) const
    {
        // The low byte must name this thread, since other threads have the same slot numbers and
        // generations.
        if (oid == 0 || (static_cast<uint32_t>(oid) & 0xFFu) != static_cast<uint32_t>(index))
            return false;
        const SSlot& slot = slots[slotOf(oid)];
        return slot.generation == generationOf(oid) && (slot.state == slotIdle || slot.state == slotInCall);
    }
    bool idle(int oid) const { return live(oid) && slots[slotOf(oid)].state == slotIdle; }
    void freeSlot(SSlot& slot)
    {
        // The counter must match the number of slots in this state: too high, and socketPass would
        // not wait any more; too low, and closePass would end its scan early.
        if (slot.state == slotCloseDue)
            --closeDue;
        slot.state = slotFree;
        slot.handler = nullptr;
    }
    void removeTimers(int oid)
    {
        timers.remove_if([oid](const timer_info_t& t) { return t.oid == oid; });
        // The running timer was taken off the list before its call, so only this flag keeps
        // timerPass from inserting it again.
        if (firing && firingOid == oid)
            firingCancelled = true;
    }
    void insertTimer(const timer_info_t& timer)
    {
        // Goes in front of the first later deadline, so timers with equal deadlines keep the order
        // in which they were inserted.
        auto at = std::find_if(timers.begin(), timers.end(),
                               [&timer](const timer_info_t& t) { return t.deadline > timer.deadline; });
        timers.insert(at, timer);
    }
    void wake()
    {
        // Makes the eventfd readable, so a waiting poll returns at once and the next round works
        // with the changed tables.
        const uint64_t one = 1;
        if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof(one)) < 0) {
            // the counter is full: the body is woken already
        }
    }

    // Calls the handler of slotIndex with the mutex released; nothing thrown leaves the reactor.
    template <class TCall>
    SCall call(Guard& guard, uint32_t slotIndex, TCall&& body)
    {
        // The slot table is never resized, so this reference stays valid while the mutex is
        // released.
        SSlot& slot = slots[slotIndex];
        // Set before the unlock: a shutdown_oid on another thread waits as long as a call is
        // marked, which keeps the handler in existence until the call is over.
        slot.state = slotInCall;
        CNetHandler* handler = slot.handler;
        guard.unlock();
        int result = -1;
        try {
            result = body(handler);
        } catch (...) {
            result = -1;
        }
        guard.relock();
        if (slot.state == slotInCall) {
            slot.state = slotIdle;
            return {true, result};
        }
        // A close was asked for during the call; handle_close could not run inside it, so the slot
        // is now left to closePass.
        if (slot.state == slotClosing) {
            slot.state = slotCloseDue;
            ++closeDue;
        } else {
            slot.state = slotFree;  // shut down meanwhile: the handler may be gone
            slot.handler = nullptr;
        }
        return {false, result};
    }

    int socketPass(Guard& guard);
    int timerPass(Guard& guard);
    int messagePass(Guard& guard);
    int closePass(Guard& guard);

    CNetThread& self;
    const int index;
    CMutex mutex;
    std::vector<SSlot> slots;  // guarded by mutex, as is everything below but the descriptors
    uint32_t lastSlot = 0;
    int lastTimer = 0;
    int closeDue = 0;  // slots in state 3
    std::map<int, sock_info_t> socks;
    std::list<timer_info_t> timers;  // by deadline
    std::deque<msg_info_t> messages;
    // the timer whose handle_timeout runs now, and whether it was removed meanwhile
    bool firing = false;
    int firingOid = 0;
    int firingId = 0;
    bool firingCancelled = false;
    std::vector<pollfd> polled;  // only the body uses it
    const int wakeFd;
};

// Waits in poll for at most 500 ms, less if a timer or socket deadline comes sooner, and not at
// all if messages or closes are pending. Then it calls the handlers of sockets that are ready or
// timed out. The mutex is free during poll and during each call, so what was read before has to be
// tested again afterwards. Returns the number of calls made.
int CNetThread::Impl::socketPass(Guard& guard)
{
    uint64_t at = now();
    int64_t wait = kLongestWaitMs;
    if (!messages.empty() || closeDue > 0)
        wait = 0;
    else if (!timers.empty())
        wait = std::min<int64_t>(wait, untilPassed(timers.front().deadline, at));

    polled.clear();
    // The wake descriptor is always at index 0; the watched sockets start at 1.
    polled.push_back(pollfd{wakeFd, POLLIN, 0});
    for (auto it = socks.begin(); it != socks.end();) {
        sock_info_t& entry = it->second;
        // Unregistering only clears bits and closing only changes the slot; entries are erased on
        // the body's thread alone. That keeps the iterator and the reference held across the
        // handler calls below valid.
        if (entry.mask == 0 || !live(entry.oid)) {
            it = socks.erase(it);
            continue;
        }
        short events = 0;
        events |= (entry.mask & kKindBits[kindInput]) != 0 ? POLLIN : 0;
        events |= (entry.mask & kKindBits[kindOutput]) != 0 ? POLLOUT : 0;
        events |= (entry.mask & kKindBits[kindException]) != 0 ? POLLPRI : 0;
        polled.push_back(pollfd{entry.fd, events, 0});
        for (int kind = 0; kind < 3; ++kind) {
            if ((entry.mask & kKindBits[kind]) != 0 && entry.timeout[kind] > 0)
                wait = std::min<int64_t>(wait, untilPassed(entry.deadline[kind], at));
        }
        ++it;
    }

    guard.unlock();
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait));
    if (ready < 0) {
        // Keeps a failing poll from spinning; the other passes still run in this round.
        CThread::sleep(kPauseMs);
        guard.relock();
        return 0;
    }
    if ((polled[0].revents & POLLIN) != 0) {
        // One read resets the counter however many wakes were written. Left unread, it would end
        // the following polls at once.
        uint64_t count = 0;
        if (::read(wakeFd, &count, sizeof(count)) < 0) {
            // drained by an earlier read
        }
    }
    bool stale = false;  // a closed descriptor is still watched: poll answers at once for it
    for (size_t k = 1; k < polled.size(); ++k)
        stale = stale || (polled[k].revents & POLLNVAL) != 0;
    if (stale)
        CThread::sleep(kPauseMs);
    guard.relock();

    at = now();
    int calls = 0;
    size_t k = 1;  // polled[1..] is sorted by descriptor, like the table
    for (auto it = socks.begin(); it != socks.end();) {
        sock_info_t& entry = it->second;
        // A socket registered while poll was waiting is in the table but not in polled. With 5 and
        // 9 polled and 7 added meanwhile, 7 gets no events now and is polled in the next round.
        while (k < polled.size() && polled[k].fd < entry.fd)
            ++k;
        const short revents = k < polled.size() && polled[k].fd == entry.fd ? polled[k].revents : 0;
        if (entry.mask == 0 || !live(entry.oid)) {
            it = socks.erase(it);
            continue;
        }
        bool erased = false;
        const int order[3] = {kindException, kindOutput, kindInput};
        for (int kind : order) {
            // Tested anew for each kind, because the call for the previous kind may have
            // unregistered bits or closed the handler.
            if ((entry.mask & kKindBits[kind]) == 0 || !idle(entry.oid))
                continue;
            // An error counts as ready for input and output, a hang-up for input, so the handler
            // meets it in its own read or write.
            static const short readyBits[3] = {POLLIN | POLLERR | POLLHUP, POLLOUT | POLLERR, POLLPRI};
            const bool readyNow = (revents & readyBits[kind]) != 0;
            const bool timedOut = !readyNow && entry.timeout[kind] > 0 && entry.deadline[kind] < at;
            if (!readyNow && !timedOut)
                continue;
            const int fd = entry.fd;
            const SCall done = call(guard, slotOf(entry.oid), [kind, readyNow, fd](CNetHandler* handler) {
                switch (kind) {
                case kindInput:
                    return readyNow ? handler->handle_input(fd) : handler->handle_input_timeout(fd);
                case kindOutput:
                    return readyNow ? handler->handle_output(fd) : handler->handle_output_timeout(fd);
                default:
                    return readyNow ? handler->handle_exception(fd) : handler->handle_exception_timeout(fd);
                }
            });
            ++calls;
            // The slot is closing or already free, so the entry no longer has a handler to serve.
            if (!done.idle) {
                it = socks.erase(it);
                erased = true;
                break;
            }
            // A negative result switches off the timeout of this kind but leaves the socket
            // watched, a positive one becomes the new timeout in milliseconds, and 0 keeps the old
            // one. With a timeout of 3000 and at = 10000, the next deadline is 13000.
            if (done.result < 0) {
                entry.timeout[kind] = 0;
            } else {
                if (done.result > 0)
                    entry.timeout[kind] = done.result;
                entry.deadline[kind] = at + static_cast<uint64_t>(entry.timeout[kind]);
            }
        }
        if (!erased)
            ++it;
    }
    return calls;
}

// Fires the timers whose deadline lies before a time read once at the start. A repeated timer is
// set no earlier than the current time after its call, so while the clock does not run back it
// fires at most once per pass, even with an interval of 0.
int CNetThread::Impl::timerPass(Guard& guard)
{
    const uint64_t at = now();
    int calls = 0;
    while (!timers.empty() && timers.front().deadline < at) {
        timer_info_t timer = timers.front();
        timers.pop_front();
        if (!idle(timer.oid))
            continue;  // dropped without a call
        firing = true;
        firingOid = timer.oid;
        firingId = timer.timer_id;
        firingCancelled = false;
        const int id = timer.timer_id;
        const SCall done =
            call(guard, slotOf(timer.oid), [id](CNetHandler* handler) { return handler->handle_timeout(id); });
        firing = false;
        ++calls;
        // A repeat needs a handler that is still open, a result of 0 or more, and a timer that was
        // not destroyed during its own call.
        if (!done.idle || done.result < 0 || firingCancelled)
            continue;
        if (done.result > 0)
            timer.interval = done.result;
        const uint64_t current = now();
        // Counting from the old deadline keeps small delays from adding up. With deadline 1000 and
        // interval 100, a call finished at 1005 gives 1100. Finished at 1350, 1100 has already
        // passed, so the next is 1450 and the missed ticks are left out.
        timer.deadline += static_cast<uint64_t>(timer.interval);
        if (timer.deadline < current)
            timer.deadline = current + static_cast<uint64_t>(timer.interval);
        insertTimer(timer);
    }
    return calls;
}

int CNetThread::Impl::messagePass(Guard& guard)
{
    if (messages.empty())
        return 0;
    // The queue is swapped out so that handlers can post while the loop runs with the mutex
    // released. What they post waits for the next round, so two handlers that keep messaging each
    // other cannot hold up the sockets and timers.
    std::deque<msg_info_t> batch;
    batch.swap(messages);
    int calls = 0;
    for (const msg_info_t& message : batch) {
        // A message to a handler closed in the meantime is dropped, and its param is left
        // untouched.
        if (!idle(message.target))
            continue;
        call(guard, slotOf(message.target), [&message](CNetHandler* handler) {
            return handler->handle_message(message.sender, message.code, message.param);
        });
        ++calls;
    }
    return calls;
}

int CNetThread::Impl::closePass(Guard& guard)
{
    int calls = 0;
    for (uint32_t i = 0; i < kSlotCount && closeDue > 0; ++i) {
        SSlot& slot = slots[i];
        if (slot.state != slotCloseDue)
            continue;
        // This state makes shutdown_oid on another thread wait for the running handle_close. The
        // id is no longer live, so a further close request gets -1 and handle_close is not run
        // twice.
        slot.state = slotClosing;
        --closeDue;
        CNetHandler* handler = slot.handler;
        guard.unlock();
        try {
            handler->handle_close();
        } catch (...) {
        }
        guard.relock();
        ++calls;
        // Only the slot is touched after the call, since handle_close may have deleted the
        // handler.
        slot.state = slotFree;
        slot.handler = nullptr;
    }
    return calls;
}

CNetThread::CNetThread(int index, char const* name)
    : CThread(name, 64, 0, 0)
    , m_impl(new Impl(*this, index))
{}

CNetThread::~CNetThread()
{
    // The wake follows the cancel so that the body leaves poll and tests looping() again without
    // sitting out the 500 ms. The thread has to be gone before m_impl is deleted, as the body
    // works on it throughout.
    cancelThread();
    m_impl->wake();
    destroyThread();
    delete m_impl;
}

void CNetThread::threadProc()
{
    // Held for the whole loop except where the passes release it, around poll, pauses and handler
    // calls. Other threads can reach the tables only in those gaps.
    Guard guard(m_impl->mutex);
    while (looping()) {
        m_impl->socketPass(guard);
        if (!m_impl->timers.empty())
            m_impl->timerPass(guard);
        m_impl->messagePass(guard);
        // Comes last, so a close requested by the calls above is carried out in the same round.
        if (m_impl->closeDue > 0)
            m_impl->closePass(guard);
    }
}

int CNetThread::CreateThreadPool(unsigned int count, bool)
{
    if (s_thread_num.load() != 0)
        return -1;
    const unsigned int size = count == 0 ? 1 : std::min(count, kMaxThreads);
    for (unsigned int i = 0; i < size; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "CNetThread-%03u", i);
        CNetThread* thread = new CNetThread(static_cast<int>(i), name);
        s_net_thread[i].store(thread);
        if (!thread->createThread()) {
            // Includes the thread that failed to start, so DestroyThreadPool deletes it along with
            // those before it.
            s_thread_num.store(i + 1);
            DestroyThreadPool();
            return -1;
        }
    }
    // Makes create_new_oid begin with thread 0.
    s_last_thread.store(size - 1);
    // Published last: until the pool is complete, get_by_oid finds no thread and create_new_oid
    // returns 0.
    s_thread_num.store(size);
    return 0;
}

int CNetThread::DestroyThreadPool()
{
    const unsigned int size = s_thread_num.load();
    for (unsigned int i = 0; i < size; ++i) {
        CNetThread* thread = s_net_thread[i].exchange(nullptr);
        delete thread;  // stops the body and waits for it
    }
    s_thread_num.store(0);
    return 0;
}

int CNetThread::InitEnvironment()
{
    // Without this, writing to a connection closed by the peer would end the process by SIGPIPE;
    // ignored, the write fails with EPIPE instead.
    if (s_init_count.fetch_add(1) == 0)
        ::signal(SIGPIPE, SIG_IGN);
    return 0;
}

int CNetThread::UnInitEnvironment()
{
    if (s_init_count.fetch_sub(1) - 1 <= 0)
        CGetHostByName::Destroy();
    return 0;
}

// Looks at the low byte only. Id 0 would lead to thread 0, so callers test for 0 themselves, and
// whether an id is still live is decided by the thread under its mutex.
CNetThread* CNetThread::get_by_oid(int oid)
{
    const unsigned int index = static_cast<uint32_t>(oid) & 0xFFu;
    return index < s_thread_num.load() ? s_net_thread[index].load() : nullptr;
}

int CNetThread::create_new_oid(CNetHandler* handler)
{
    const unsigned int size = s_thread_num.load();
    if (size == 0)
        return 0;
    unsigned int previous = s_last_thread.load();
    unsigned int next = 0;
    // Round robin without a lock: if another caller moved the counter first, the exchange reloads
    // previous and the index is worked out again. With 4 threads, 3 is followed by 0.
    do {
        next = (previous + 1) % size;
    } while (!s_last_thread.compare_exchange_weak(previous, next));
    CNetThread* thread = s_net_thread[next].load();
    return thread != nullptr ? thread->create_new_oid_inner(handler) : 0;
}

// The search starts behind the slot given out last, so a freed slot is reused late. The new
// generation makes ids of the slot's former owner fail in live(); after 127 it starts again at 1.
// Returns 0 if no free slot is found.
int CNetThread::create_new_oid_inner(CNetHandler* handler)
{
    Guard guard(m_impl->mutex);
    for (uint32_t step = 1; step < kSlotCount; ++step) {
        const uint32_t i = (m_impl->lastSlot + step) % kSlotCount;
        Impl::SSlot& slot = m_impl->slots[i];
        if (slot.state != slotFree)
            continue;
        slot.state = slotIdle;
        slot.handler = handler;
        slot.generation = slot.generation >= kMaxGeneration ? 1 : slot.generation + 1;
        m_impl->lastSlot = i;
        return static_cast<int>(slot.generation << 24 | i << 8 | static_cast<uint32_t>(m_impl->index));
    }
    return 0;
}

int CNetThread::reg_sock_oid(int oid, int fd, unsigned int mask, int timeoutMs)
{
    // watched descriptors stay below the table's limit
    if (fd < 0 || fd >= kMaxDescriptors)
        return -1;
    Guard guard(m_impl->mutex);
    if (!m_impl->live(oid))
        return -1;
    auto found = m_impl->socks.find(fd);
    if (found == m_impl->socks.end()) {
        if (m_impl->socks.size() >= static_cast<size_t>(kMaxDescriptors))
            return -1;
        sock_info_t entry{};
        entry.fd = fd;
        found = m_impl->socks.emplace(fd, entry).first;
    }
    sock_info_t& entry = found->second;
    // Registering again adds bits to those already watched and resets the timeouts of the named
    // kinds only. The descriptor belongs to the id that registered it last.
    entry.mask |= mask;
    entry.oid = oid;
    const int timeout = timeoutMs > 0 ? timeoutMs : 0;
    const uint64_t at = now();
    for (int kind = 0; kind < 3; ++kind) {
        if ((mask & kKindBits[kind]) == 0)
            continue;
        entry.timeout[kind] = timeout;
        entry.deadline[kind] = timeout > 0 ? at + static_cast<uint64_t>(timeout) : 0;
    }
    // poll works on a list built earlier, so it has to return before the new entry is watched.
    m_impl->wake();
    return 0;
}

int CNetThread::unreg_sock_oid(int oid, int fd, unsigned int mask)
{
    Guard guard(m_impl->mutex);
    if (!m_impl->live(oid))
        return -1;
    const auto found = m_impl->socks.find(fd);
    if (found == m_impl->socks.end())
        return -1;
    found->second.mask &= ~mask;
    m_impl->wake();
    return 0;
}

int CNetThread::set_timer_oid(int oid, int intervalMs)
{
    if (intervalMs < 0)
        return -1;
    Guard guard(m_impl->mutex);
    if (!m_impl->live(oid))
        return -1;
    // Ids run from 1 to 0x7FFFFFFF and then start over at 1, so 0 and -1 stay free to report
    // failure.
    m_impl->lastTimer = m_impl->lastTimer >= 0x7FFFFFFF ? 1 : m_impl->lastTimer + 1;
    timer_info_t timer{oid, m_impl->lastTimer, intervalMs, now() + static_cast<uint64_t>(intervalMs)};
    m_impl->insertTimer(timer);
    m_impl->wake();
    return timer.timer_id;
}

int CNetThread::destroy_timer_oid(int oid, int timerId)
{
    Guard guard(m_impl->mutex);
    if (!m_impl->live(oid))
        return -1;
    auto& timers = m_impl->timers;
    const auto found = std::find_if(timers.begin(), timers.end(), [oid, timerId](const timer_info_t& t) {
        return t.oid == oid && t.timer_id == timerId;
    });
    if (found != timers.end()) {
        timers.erase(found);
        return 0;
    }
    // the timer whose handle_timeout runs now is out of the list; it is not re-armed
    if (m_impl->firing && m_impl->firingOid == oid && m_impl->firingId == timerId && !m_impl->firingCancelled) {
        m_impl->firingCancelled = true;
        return 0;
    }
    return -1;
}

int CNetThread::notify_oid(int sender, int target, unsigned int code, void* param)
{
    Guard guard(m_impl->mutex);
    // Only the target is tested; it belongs to this thread, while the sender may live on another
    // and is merely passed on.
    if (!m_impl->live(target))
        return -1;
    m_impl->messages.push_back(msg_info_t{sender, target, code, param});
    m_impl->wake();
    return 0;
}

// An idle slot is closed by the next closePass; one in a call is only marked, and call() makes it
// due on return. Timers go at once, whereas sockets and queued messages are dropped later by the
// passes, which find the id no longer live.
int CNetThread::close_oid(int oid)
{
    Guard guard(m_impl->mutex);
    if (!m_impl->live(oid))
        return -1;
    Impl::SSlot& slot = m_impl->slots[slotOf(oid)];
    if (slot.state == slotIdle) {
        slot.state = slotCloseDue;
        ++m_impl->closeDue;
    } else {
        slot.state = slotClosing;
    }
    m_impl->removeTimers(oid);
    m_impl->wake();
    return 0;
}

// Ends the slot without calling handle_close. On another thread it returns only when no call to
// the handler is running, so the handler can then be deleted. Such a caller must not hold a lock
// that the running call needs, or the wait would not end.
int CNetThread::shutdown_oid(int oid)
{
    Guard guard(m_impl->mutex);
    const uint32_t index = slotOf(oid);
    Impl::SSlot& slot = m_impl->slots[index];
    if ((static_cast<uint32_t>(oid) & 0xFFu) != static_cast<uint32_t>(m_impl->index) ||
        slot.generation != generationOf(oid))
        return -1;
    m_impl->removeTimers(oid);
    if (slot.state != slotInCall && slot.state != slotClosing) {
        m_impl->freeSlot(slot);
        return 0;
    }
    slot.state = slotShuttingDown;
    if (CThread::getCurrentThreadID() == getThreadID())
        return 0;  // deleted from its own call: the slot is freed when the call returns
    const uint32_t generation = slot.generation;
    // The generation is compared too, because between two looks the slot may have been freed and
    // given to a new handler.
    while (slot.generation == generation && slot.state == slotShuttingDown) {
        guard.unlock();
        CThread::sleep(kShutdownStepMs);
        guard.relock();
    }
    return 0;
}

}  // namespace RQN
