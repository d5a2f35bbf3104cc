#include <Infra/Timer.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/Thread.h>
#include <Infra/Time.h>

#include "Infra/Src/PrintLogDetail.h"

namespace Vorna {
namespace Infra {

namespace {

using Guard = Detail::TScopedLock<CRecursiveMutex>;
const char* const kSource = "Infra/Src/Timer";
constexpr size_t kNameBytes = 32;
}  // namespace

class CTimerThread;

// Every field is guarded by the manager's timer lock.
struct TimerInternal
{
    uint64_t runTimeUs = 0;      // sum of measured callback durations
    uint64_t dueTime = 0;        // ms, on the manager's clock
    uint64_t callbackStart = 0;  // manager tick at the last dispatch
    uint64_t period = 0;         // ms, 0 = one-shot
    uint64_t timeout = 0;        // ms, watchdog of the thread running the callback
    TFunction1<void, unsigned long> callback;
    unsigned long parameter = 0;
    char name[kNameBytes] = {};
    bool started = false;
    bool called = false;
    bool inList = false;
    TimerInternal* previous = nullptr;
    TimerInternal* next = nullptr;
    CTimerThread* running = nullptr;
    bool statistics = false;
    bool dying = false;     // being destroyed: start() refuses
    bool orphaned = false;  // destroyed from its own callback: the pooled thread frees the record
};

// A pooled thread that runs one callback at a time.
// Owns:      its body; the manager's pool owns the object (deleted when cut from the pool or at exit).
// Locks:     its fields other than m_wake are guarded by the timer lock.
class CTimerThread : public CThread
{
public:
    explicit CTimerThread(TimerManagerInternal* manager)
        : CThread("[Pooled]", 64, 0, 0)
        , m_manager(manager)
    {}
    ~CTimerThread() override
    {
        if (!isThreadOver())
            destroyThread();
    }

    // Ends the body: it wakes up, sees the flag and returns.
    void cancel()
    {
        m_cancel.store(true);
        m_wake.post();
    }

    TFunction1<void, unsigned long> m_callback;
    unsigned long m_parameter = 0;
    bool m_statistics = false;
    CSemaphore m_wake{0};
    CTimerThread* m_nextIdle = nullptr;
    TimerInternal* m_timer = nullptr;

protected:
    void threadProc() override;

private:
    TimerManagerInternal* m_manager;
    std::atomic<bool> m_cancel{false};
};

// The manager thread "TimerManager": every 10 ms it dispatches the timers that are due to pooled threads.
// Owns:      the timer list (sorted by due time), the idle pool, and the pooled threads.
// Locks:     m_lock (recursive) guards every timer record, the list and the pool; taken before the record
//            lock of a pooled thread; surplus pooled threads are ended after it is released.
class TimerManagerInternal : public CThread
{
public:
    // Null once the manager has been shut down at process exit.
    static TimerManagerInternal* instance();

    TimerManagerInternal()
        : CThread("TimerManager", 1, 0, 0)
    {
        m_tick = CTime::getCurrentMilliSecond();
        createThread();
    }
    ~TimerManagerInternal() override
    {
        if (!isThreadOver())
            destroyThread();
    }

    // Stops the manager thread and ends the pooled threads; false when some callback still runs after a
    // bounded wait (the manager must then stay allocated for it).
    bool shutdown();

    bool dispatch(TimerInternal* t);
    void unlink(TimerInternal* t);
    void insert(TimerInternal* t);
    // Called by a pooled thread after its callback.
    void finished(CTimerThread* thread, bool measured, uint64_t elapsedUs);
    void dump();

    CRecursiveMutex m_lock;
    CTimerThread* m_idle = nullptr;   // guarded by m_lock
    uint64_t m_tick = 0;              // guarded by m_lock
    TimerInternal* m_head = nullptr;  // guarded by m_lock
    int m_idleLimit = -1;             // guarded by m_lock
    int m_idleCount = 0;              // guarded by m_lock
    int m_busyCount = 0;              // guarded by m_lock
    bool m_shuttingDown = false;      // guarded by m_lock

protected:
    void threadProc() override;
};

namespace {

std::atomic<bool> s_managerGone{false};

// Builds the manager at the first timer operation and shuts it down at process exit.
struct SManagerHolder
{
    SManagerHolder()
        : manager(new TimerManagerInternal())
    {}
    ~SManagerHolder()
    {
        s_managerGone.store(true);
        if (manager->shutdown())
            delete manager;
        // otherwise a callback still runs and will touch the manager: it stays allocated
    }
    TimerManagerInternal* manager;
};

}  // namespace

TimerManagerInternal* TimerManagerInternal::instance()
{
    if (s_managerGone.load())
        return nullptr;
    static SManagerHolder s_holder;
    return s_holder.manager;
}

void TimerManagerInternal::threadProc()
{
    while (looping()) {
        CThread::sleep(10);
        Guard guard(m_lock);
        const uint64_t oldTick = m_tick;
        m_tick = CTime::getCurrentMilliSecond();
        setTimeout(10000, static_cast<unsigned long>(m_tick));
        if (m_tick != oldTick) {
            while (m_head != nullptr && m_head->dueTime < m_tick)
                dispatch(m_head);
        }
    }
}

void TimerManagerInternal::unlink(TimerInternal* t)
{
    if (!t->inList)
        return;
    if (t->previous != nullptr)
        t->previous->next = t->next;
    else
        m_head = t->next;
    if (t->next != nullptr)
        t->next->previous = t->previous;
    t->previous = t->next = nullptr;
    t->inList = false;
}

// Before the first timer due at the same time or later: among equal due times the newest comes first.
void TimerManagerInternal::insert(TimerInternal* t)
{
    TimerInternal* after = nullptr;
    TimerInternal* before = m_head;
    while (before != nullptr && before->dueTime < t->dueTime) {
        after = before;
        before = before->next;
    }
    t->previous = after;
    t->next = before;
    if (after != nullptr)
        after->next = t;
    else
        m_head = t;
    if (before != nullptr)
        before->previous = t;
    t->inList = true;
}

bool TimerManagerInternal::dispatch(TimerInternal* t)
{
    unlink(t);
    if (t->period != 0) {
        while (t->dueTime <= m_tick)
            t->dueTime += ((m_tick - t->dueTime) / t->period + 1) * t->period;
        insert(t);
    } else {
        t->started = false;
        t->called = true;
    }
    if (t->running != nullptr || m_shuttingDown)
        return false;  // this occurrence is skipped, not queued

    CTimerThread* thread = m_idle;
    if (thread != nullptr) {
        m_idle = thread->m_nextIdle;
        thread->m_nextIdle = nullptr;
        --m_idleCount;
    } else {
        thread = new CTimerThread(this);
        if (!thread->createThread()) {
            delete thread;
            return false;
        }
    }
    ++m_busyCount;
    t->callbackStart = m_tick;
    t->running = thread;
    thread->setThreadName(t->name);
    thread->setTimeout(static_cast<int>(t->timeout));
    thread->m_callback = t->callback;
    thread->m_parameter = t->parameter;
    thread->m_statistics = t->statistics;
    thread->m_timer = t;
    thread->m_wake.post();
    return true;
}

void TimerManagerInternal::finished(CTimerThread* thread, bool measured, uint64_t elapsedUs)
{
    TFunction1<void, unsigned long> callback;  // released after the lock
    TimerInternal* orphan = nullptr;
    CTimerThread* surplus = nullptr;
    {
        Guard guard(m_lock);
        TimerInternal* t = thread->m_timer;
        if (t != nullptr) {
            if (measured)
                t->runTimeUs += elapsedUs;
            t->running = nullptr;
            if (t->orphaned)
                orphan = t;
        }
        thread->m_timer = nullptr;
        callback = thread->m_callback;
        thread->m_callback = TFunction1<void, unsigned long>();
        --m_busyCount;

        thread->m_nextIdle = m_idle;
        m_idle = thread;
        ++m_idleCount;
        if (m_idleLimit >= 1 && m_idleCount > m_idleLimit) {
            CTimerThread* last = m_idle;
            for (int i = 1; i < m_idleLimit; ++i)
                last = last->m_nextIdle;
            surplus = last->m_nextIdle;
            last->m_nextIdle = nullptr;
            m_idleCount = m_idleLimit;
        }
    }
    delete orphan;
    while (surplus != nullptr) {
        CTimerThread* next = surplus->m_nextIdle;
        surplus->cancel();
        surplus->destroyThread();
        delete surplus;
        surplus = next;
    }
}

bool TimerManagerInternal::shutdown()
{
    if (!isThreadOver())
        destroyThread();
    // Idle threads end now; busy ones join the idle list when their callback returns and end then.
    for (int round = 0; round < 300; ++round) {
        CTimerThread* idle = nullptr;
        int busy = 0;
        {
            Guard guard(m_lock);
            m_shuttingDown = true;
            idle = m_idle;
            m_idle = nullptr;
            m_idleCount = 0;
            busy = m_busyCount;
        }
        while (idle != nullptr) {
            CTimerThread* next = idle->m_nextIdle;
            idle->cancel();
            idle->destroyThread();
            delete idle;
            idle = next;
        }
        if (busy == 0)
            return true;
        CThread::sleep(10);
    }
    return false;
}

void TimerManagerInternal::dump()
{
    Guard guard(m_lock);
    INFRA_PRINT(logLevelInfo, kSource, "Timers: ( %lu Milli-Seconds Elapsed )\n", static_cast<unsigned long>(m_tick));
    INFRA_PRINT(logLevelInfo, kSource,
                "            Name            NextTime RunningTime Period   Used/Timeout State\n");
    INFRA_PRINT(logLevelInfo, kSource,
                "____________________________________________________________________________\n");
    for (const TimerInternal* t = m_head; t != nullptr; t = t->next) {
        const unsigned long used = t->running != nullptr ? static_cast<unsigned long>(m_tick - t->callbackStart) : 0;
        INFRA_PRINT(logLevelInfo, kSource, "%24s %11lu %11lu %6lu %6d/%6lu %s\n", t->name,
                    static_cast<unsigned long>(t->dueTime), static_cast<unsigned long>(t->runTimeUs / 1000),
                    static_cast<unsigned long>(t->period), static_cast<int>(used),
                    static_cast<unsigned long>(t->timeout), t->running != nullptr ? "Running" : "Idle");
    }
    INFRA_PRINT(logLevelInfo, kSource, "\n");
}

void CTimerThread::threadProc()
{
    while (looping()) {
        m_wake.pend();
        if (m_cancel.load())
            break;
        TFunction1<void, unsigned long> callback;
        unsigned long parameter = 0;
        bool measure = false;
        {
            Guard guard(m_manager->m_lock);
            callback = m_callback;
            parameter = m_parameter;
            measure = m_statistics;
        }
        const unsigned long start = measure ? CTime::getCurrentMicroSecond() : 0;
        try {
            callback(parameter);
        } catch (...) {  // an empty or failing callback ends this run only
        }
        const uint64_t elapsed = measure ? CTime::getCurrentMicroSecond() - start : 0;
        callback = TFunction1<void, unsigned long>();
        setTimeout(0);
        setThreadName("[Pooled]");
        m_manager->finished(this, measure, elapsed);
    }
}

CTimer::CTimer(const char* name)
    : m_internal(new TimerInternal())
{
    std::snprintf(m_internal->name, sizeof(m_internal->name), "%s", name == nullptr ? "" : name);
}

CTimer::~CTimer()
{
    TimerInternal* t = m_internal;
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager != nullptr) {
        {
            Guard guard(manager->m_lock);
            t->dying = true;
            if (t->running != nullptr && t->running->getThreadID() == CThread::getCurrentThreadID()) {
                // destroyed from its own callback: the pooled thread frees the record afterwards
                manager->unlink(t);
                t->started = false;
                t->orphaned = true;
                m_internal = nullptr;
                return;
            }
        }
        stopAndWait();
        Guard guard(manager->m_lock);
        manager->unlink(t);
    }
    delete t;
    m_internal = nullptr;
}

void CTimer::setName(const char* name)
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr || name == nullptr)
        return;
    Guard guard(manager->m_lock);
    std::snprintf(m_internal->name, sizeof(m_internal->name), "%s", name);
}

const char* CTimer::getName() const
{
    return m_internal->name;
}

bool CTimer::start(const TFunction1<void, unsigned long>& callback, unsigned int delayMs, unsigned int periodMs,
                   unsigned long parameter, unsigned int timeoutMs)
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return false;
    TFunction1<void, unsigned long> former;  // released after the lock
    Guard guard(manager->m_lock);
    TimerInternal* t = m_internal;
    if (t->dying)
        return false;
    former = t->callback;
    t->callback = callback;
    // from the clock, not the manager's last tick: that tick is as old as the manager thread's last pass,
    // which a loaded machine can delay far beyond its 10 ms, and the timer would fire that much early
    t->dueTime = std::max<uint64_t>(manager->m_tick, CTime::getCurrentMilliSecond()) + delayMs;
    t->period = periodMs;
    t->parameter = parameter;
    t->timeout = timeoutMs;
    t->called = false;
    t->statistics = false;
    manager->unlink(t);
    manager->insert(t);
    t->started = true;
    if (delayMs == 0)
        return manager->dispatch(t);
    return true;
}

bool CTimer::stop(bool runNow)
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return false;
    Guard guard(manager->m_lock);
    TimerInternal* t = m_internal;
    if (!t->started)
        return false;
    manager->unlink(t);
    t->started = false;
    if (t->period == 0 && runNow)
        return manager->dispatch(t);
    return true;
}

bool CTimer::stopAndWait()
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return true;
    stop(false);
    Guard guard(manager->m_lock);
    TimerInternal* t = m_internal;
    const int self = CThread::getCurrentThreadID();
    unsigned long waits = 0;
    while (t->running != nullptr && t->running->getThreadID() != self) {
        guard.unlock();
        CThread::sleep(10);
        guard.relock();
        if (waits++ % 500 == 0)
            INFRA_PRINT_THIS(logLevelInfo, kSource, "CTimer::Stop '%s' wait callback exit!\n", t->name);
    }
    return true;
}

bool CTimer::setPeriodTime(unsigned int periodMs)
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return false;
    Guard guard(manager->m_lock);
    TimerInternal* t = m_internal;
    if (t->started)
        manager->unlink(t);
    t->dueTime = t->dueTime - t->period + periodMs;
    t->period = periodMs;
    if (t->started)
        manager->insert(t);
    return true;
}

bool CTimer::isStarted()
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return false;
    Guard guard(manager->m_lock);
    return m_internal->started;
}

bool CTimer::isCalled()
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return false;
    Guard guard(manager->m_lock);
    return m_internal->called;
}

bool CTimer::isRunning()
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return false;
    Guard guard(manager->m_lock);
    return m_internal->running != nullptr;
}

void CTimer::enableStat(bool on)
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return;
    Guard guard(manager->m_lock);
    m_internal->statistics = on;
}

CTimerManager::CTimerManager()
    : m_internal(TimerManagerInternal::instance())
{
    INFRA_PRINT_THIS(logLevelTrace, kSource, "CTimerManager::CTimerManager()>>>>>>>>>\n");
}

CTimerManager* CTimerManager::instance()
{
    static CTimerManager s_instance;
    return &s_instance;
}

bool CTimerManager::limitIdlePooled(int count)
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager == nullptr)
        return true;
    Guard guard(manager->m_lock);
    manager->m_idleLimit = count < 1 ? -1 : count;
    return true;
}

bool CTimerManager::dumpTimers()
{
    TimerManagerInternal* manager = TimerManagerInternal::instance();
    if (manager != nullptr)
        manager->dump();
    return true;
}

}  // namespace Infra
}  // namespace Vorna
