/*
 * Builds a counting semaphore from a mutex, a condition variable and a counter. post raises the
 * counter and wakes a waiter; the pend calls wait until it is not 0 and take one. The counter is
 * touched only under the mutex once construction is done.
 */
#include <Infra/Semaphore.h>

#include <cerrno>
#include <ctime>

#include <pthread.h>

#include "Infra/Src/PrintLogDetail.h"

namespace Vorna {
namespace Infra {

namespace {
const char* const kSource = "Infra/Src/Semaphore";
}

struct CSemaphore::SRecord
{
    pthread_condattr_t condAttr;
    pthread_mutex_t mutex;
    pthread_cond_t cond;  // waits on CLOCK_MONOTONIC
    int count;
};

CSemaphore::CSemaphore(int initial)
    : m_record(new SRecord)
{
    pthread_condattr_init(&m_record->condAttr);
    pthread_condattr_setclock(&m_record->condAttr, CLOCK_MONOTONIC);
    pthread_mutex_init(&m_record->mutex, nullptr);
    pthread_cond_init(&m_record->cond, &m_record->condAttr);
    m_record->count = initial;
}

CSemaphore::~CSemaphore()
{
    pthread_mutex_destroy(&m_record->mutex);
    pthread_cond_destroy(&m_record->cond);
    pthread_condattr_destroy(&m_record->condAttr);
    delete m_record;
    m_record = nullptr;
}

int CSemaphore::post()
{
    pthread_mutex_lock(&m_record->mutex);
    // Signalling before the increment is harmless: the woken thread needs the mutex to go on, and
    // by then the count is raised.
    pthread_cond_signal(&m_record->cond);
    const int count = ++m_record->count;
    if (pthread_mutex_unlock(&m_record->mutex) != 0)
        return -1;
    return count;
}

int CSemaphore::pend()
{
    pthread_mutex_lock(&m_record->mutex);
    // A loop, because a wait can end without a signal and another thread may have taken the count
    // first.
    while (m_record->count == 0) {
        if (pthread_cond_wait(&m_record->cond, &m_record->mutex) != 0) {
            pthread_mutex_unlock(&m_record->mutex);
            return -1;
        }
    }
    const int count = --m_record->count;
    pthread_mutex_unlock(&m_record->mutex);
    return count;
}

// Returns the count left, or -1 on timeout or error. A timeout of 0 takes a count only if one is
// there.
int CSemaphore::pend(unsigned int timeoutMs)
{
    struct timespec deadline;
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
        INFRA_PRINT_THIS(logLevelError, kSource, "clock_gettime failed,errno=%d\n", errno);
        return -1;
    }
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Carries nanoseconds into seconds, as a timespec needs them below 1000000000. With 2500 ms
    // added to 10 s and 700000000 ns, the sum of 12 s and 1200000000 ns becomes 13 s and 200000000
    // ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += deadline.tv_nsec / 1000000000L;
        deadline.tv_nsec %= 1000000000L;
    }

    pthread_mutex_lock(&m_record->mutex);
    int waitResult = 0;
    for (;;) {
        if (waitResult != 0)
            break;
        if (m_record->count != 0) {
            --m_record->count;
            break;
        }
        waitResult = pthread_cond_timedwait(&m_record->cond, &m_record->mutex, &deadline);
    }
    const int count = m_record->count;
    pthread_mutex_unlock(&m_record->mutex);
    return waitResult == 0 ? count : -1;
}

// Never blocks: returns 0 after taking a count, and -1 when there is none or another thread holds
// the mutex.
int CSemaphore::tryPend()
{
    if (pthread_mutex_trylock(&m_record->mutex) != 0)
        return -1;
    int result = -1;
    if (m_record->count > 0) {
        --m_record->count;
        result = 0;
    }
    pthread_mutex_unlock(&m_record->mutex);
    return result;
}

}  // namespace Infra
}  // namespace Vorna
