// CTimer: named one-shot or periodic callbacks in milliseconds, run on pooled timer threads.
#pragma once

#include <Infra/Function.h>

namespace Vorna {
namespace Infra {

struct TimerInternal;
class TimerManagerInternal;

// One timer of the process-wide timer manager.
// Owns:      its record; the manager thread "TimerManager" (10 ms tick) and the pooled threads are shared by
//            all timers and made at the first timer operation.
// Calls in:  every operation is thread-safe and may be called from inside a callback, the timer's own
//            included.
// Calls out: the callback, with the parameter, on a pooled thread named after the timer while it runs, with
//            no lock held; at most one callback of a timer runs at a time (an occurrence that finds the
//            previous call still running is skipped). Timers fire up to one tick late.
// Locks:     one recursive timer lock of the manager guards every timer record, the list and the pool.
// ~CTimer unschedules the timer and waits for its running callback (unless called from that callback), so
// the manager never touches a destroyed timer.
class CTimer
{
public:
    explicit CTimer(const char* name);
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;
    virtual ~CTimer();

    // At most 31 characters are kept.
    void setName(const char* name);
    const char* getName() const;

    // Schedules callback(parameter) after delayMs, then every periodMs (0: once); timeoutMs is the
    // watchdog deadline of the thread that runs it (0: none). With delay 0 the callback starts at once; the
    // result is then whether it could be started. Restarts a started timer. Statistics go off.
    bool start(const TFunction1<void, unsigned long>& callback, unsigned int delayMs, unsigned int periodMs,
               unsigned long parameter, unsigned int timeoutMs);
    // Unschedules; false when not started. With runNow, a pending one-shot timer runs its callback at once.
    // Never waits for a running callback.
    bool stop(bool runNow = false);
    // Unschedules and waits for a running callback (unless called from it); true.
    bool stopAndWait();
    // The next due time moves by the difference to the old period.
    bool setPeriodTime(unsigned int periodMs);
    bool isStarted();
    bool isCalled();
    bool isRunning();
    // Measures callback durations; start() turns it off again.
    void enableStat(bool on);

private:
    friend class TimerManagerInternal;
    TimerInternal* m_internal;
};

class CTimerManager
{
public:
    static CTimerManager* instance();

    // At most `count` idle pooled threads are kept; below 1, no limit. True.
    bool limitIdlePooled(int count);
    // The timer table at print-log level 4. True.
    bool dumpTimers();

private:
    CTimerManager();
    TimerManagerInternal* m_internal;
};

}  // namespace Infra
}  // namespace Vorna
