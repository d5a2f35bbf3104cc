/*
 * Wraps pthread mutexes on the heap behind a void pointer, which asMutex turns back into its real
 * type for each call. Each object creates its mutex in the constructor and destroys it in the
 * destructor, so no thread may hold or wait for it by then. Locking methods return true when the
 * pthread call reports 0.
 */
#include <Infra/Mutex.h>

#include <pthread.h>

namespace Vorna {
namespace Infra {

namespace {

pthread_mutex_t* asMutex(void* p)
{
    return static_cast<pthread_mutex_t*>(p);
}

}  // namespace

CMutex::CMutex()
    : m_mutex(new pthread_mutex_t)
{
    pthread_mutex_init(asMutex(m_mutex), nullptr);
}

CMutex::~CMutex()
{
    pthread_mutex_destroy(asMutex(m_mutex));
    delete asMutex(m_mutex);
    m_mutex = nullptr;
}

bool CMutex::enter()
{
    return pthread_mutex_lock(asMutex(m_mutex)) == 0;
}

bool CMutex::tryEnter()
{
    return pthread_mutex_trylock(asMutex(m_mutex)) == 0;
}

bool CMutex::leave()
{
    return pthread_mutex_unlock(asMutex(m_mutex)) == 0;
}

CRecursiveMutex::CRecursiveMutex()
    : m_mutex(new pthread_mutex_t)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Lets the owning thread lock again; each successful enter then needs its own leave before
    // another thread gets in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(asMutex(m_mutex), &attr);
    pthread_mutexattr_destroy(&attr);
}

CRecursiveMutex::~CRecursiveMutex()
{
    pthread_mutex_destroy(asMutex(m_mutex));
    delete asMutex(m_mutex);
    m_mutex = nullptr;
}

bool CRecursiveMutex::enter()
{
    return pthread_mutex_lock(asMutex(m_mutex)) == 0;
}

bool CRecursiveMutex::leave()
{
    return pthread_mutex_unlock(asMutex(m_mutex)) == 0;
}

}  // namespace Infra
}  // namespace Vorna
