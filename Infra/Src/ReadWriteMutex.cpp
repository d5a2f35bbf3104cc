/*
 * Wraps a pthread read-write lock whose preference between readers and writers is fixed at
 * construction. Many threads can hold it for reading or one for writing, and the same leave ends
 * either kind. The methods return true on success; failures of enterWriting and leave are also
 * logged.
 */
#include <Infra/ReadWriteMutex.h>

#include <cstring>

#include <pthread.h>

#include "Infra/Src/PrintLogDetail.h"

namespace Vorna {
namespace Infra {

namespace {
const char* const kSource = "Infra/Src/ReadWriteMutex";
}

struct CReadWriteMutex::RWMutexInternal
{
    int priority;
    pthread_rwlock_t* lock;
};

CReadWriteMutex::CReadWriteMutex()
    : CReadWriteMutex(priorityDefault)
{}

CReadWriteMutex::CReadWriteMutex(RWPriority priority)
    : m_internal(new RWMutexInternal{priority, new pthread_rwlock_t})
{
    if (static_cast<int>(priority) > priorityWriter) {
        INFRA_PRINT_THIS(logLevelWarn, kSource, "Input rwpriority level error, priorityDefault used!\n");
        // The stored priority decides the branch below, so it is corrected before the lock is
        // initialised.
        m_internal->priority = priorityDefault;
    }
    if (m_internal->priority == priorityWriter) {
        pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        // With this kind a waiting writer holds back new readers, so a thread that already reads
        // must not call enterReading again: it could wait for a writer that waits for it.
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(m_internal->lock, &attr);
        pthread_rwlockattr_destroy(&attr);
    } else {
        pthread_rwlock_init(m_internal->lock, nullptr);
    }
}

CReadWriteMutex::~CReadWriteMutex()
{
    pthread_rwlock_destroy(m_internal->lock);
    delete m_internal->lock;
    delete m_internal;
    m_internal = nullptr;
}

bool CReadWriteMutex::enterReading()
{
    return pthread_rwlock_rdlock(m_internal->lock) == 0;
}

bool CReadWriteMutex::enterWriting()
{
    const int rc = pthread_rwlock_wrlock(m_internal->lock);
    // pthread calls return their error code and do not set errno, so rc is what gets translated.
    if (rc != 0)
        INFRA_PRINT_THIS(logLevelWarn, kSource, "pthread_rwlock_wrlock called failed for :%s\n", std::strerror(rc));
    return rc == 0;
}

bool CReadWriteMutex::leave()
{
    const int rc = pthread_rwlock_unlock(m_internal->lock);
    if (rc != 0)
        INFRA_PRINT_THIS(logLevelWarn, kSource, "pthread_rwlock_unlock called failed for :%s\n", std::strerror(rc));
    return rc == 0;
}

}  // namespace Infra
}  // namespace Vorna
