// CSemaphore: counting semaphore with millisecond timed waits on the monotonic clock.
#pragma once

namespace Vorna {
namespace Infra {

// The count has no maximum and may start negative. pend() takes a unit whenever the count is not 0,
// tryPend() only when it is above 0. Every operation runs under the semaphore's own mutex; post wakes
// exactly one waiter. Thread-safe.
class CSemaphore
{
public:
    explicit CSemaphore(int initial = 0);
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;
    ~CSemaphore();

    // The new count, or -1 when releasing the internal mutex failed.
    int post();
    // Waits without limit; the count after taking one unit, or -1 when a wait failed.
    int pend();
    // Waits at most timeoutMs on the monotonic clock (so wall-clock changes do not matter); the count after
    // taking one unit, or -1 on time-out or failure. pend(0) takes a unit only if one is there.
    int pend(unsigned int timeoutMs);
    // Never waits, not even for the internal mutex: 0 when a unit was taken, else -1.
    int tryPend();

private:
    struct SRecord;
    SRecord* m_record;
};

}  // namespace Infra
}  // namespace Vorna
