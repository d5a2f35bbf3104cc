// CMutex and CRecursiveMutex: the library's locks, thin classes over POSIX mutexes; and the scoped guard.
#pragma once

namespace Vorna {
namespace Infra {

// Plain mutex (not recursive, no error checking), the lock used nearly everywhere. The POSIX object lives
// in its own heap block behind one pointer. Results are true when the POSIX call returned 0. Released
// only by the thread that holds it.
class CMutex
{
public:
    CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;
    ~CMutex();

    bool enter();
    // Takes the mutex only if it is free; never waits.
    bool tryEnter();
    bool leave();

private:
    void* m_mutex;
};

// The owning thread may enter again and must leave as often.
class CRecursiveMutex
{
public:
    CRecursiveMutex();
    CRecursiveMutex(const CRecursiveMutex&) = delete;
    CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;
    ~CRecursiveMutex();

    bool enter();
    bool leave();

private:
    void* m_mutex;
};

namespace Detail {

// Holds a lock (anything with enter and leave) for one scope; unlock() releases it early, relock() again.
template <class TLock>
class TScopedLock
{
public:
    explicit TScopedLock(TLock& lock)
        : m_lock(lock)
        , m_held(true)
    {
        m_lock.enter();
    }
    TScopedLock(const TScopedLock&) = delete;
    TScopedLock& operator=(const TScopedLock&) = delete;
    ~TScopedLock()
    {
        if (m_held)
            m_lock.leave();
    }

    void unlock()
    {
        if (m_held) {
            m_held = false;
            m_lock.leave();
        }
    }
    void relock()
    {
        if (!m_held) {
            m_lock.enter();
            m_held = true;
        }
    }

private:
    TLock& m_lock;
    bool m_held;
};

}  // namespace Detail
}  // namespace Infra
}  // namespace Vorna
