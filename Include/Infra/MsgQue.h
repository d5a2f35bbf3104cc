// TMsgQue: the bounded message queue between event producers and the threads that deliver them.
#pragma once

#include <list>

#include <Infra/Mutex.h>
#include <Infra/PoolAllocator.h>
#include <Infra/Semaphore.h>

namespace Vorna {
namespace Utils {

// Messages of a higher priority number are received first, those of one level in the order sent.
// The sender never blocks: a message that finds the queue full is dropped. Receivers wait on the queue's
// semaphore, whose count is the number of messages sent and not yet taken. Thread-safe: m_mutex guards the
// list and the marks; list nodes come from the pool of their size, whose lock is taken inside m_mutex.
template <typename T>
class TMsgQue
{
public:
    explicit TMsgQue(int maxMessages = 1024, int priorityLevels = 1)
        : m_messages()
        , m_marks(nullptr)
        , m_mutex()
        , m_available(0)
        , m_maxMessages(maxMessages)
        , m_priorityLevels(priorityLevels < 1 ? 1 : priorityLevels)
    {
        m_marks = new typename List::iterator[static_cast<size_t>(m_priorityLevels)];
        for (int i = 0; i < m_priorityLevels; ++i)
            m_marks[i] = m_messages.end();
    }
    TMsgQue(const TMsgQue&) = delete;
    TMsgQue& operator=(const TMsgQue&) = delete;
    virtual ~TMsgQue() { delete[] m_marks; }

    // False for a priority outside 0 .. levels - 1, or when the queue holds its maximum already.
    bool sendMessage(const T& message, int priority = 0)
    {
        if (priority < 0 || priority >= m_priorityLevels)
            return false;
        {
            Infra::Detail::TScopedLock<Infra::CMutex> guard(m_mutex);
            if (static_cast<long>(m_messages.size()) >= m_maxMessages)
                return false;
            const typename List::iterator former = m_marks[priority];
            const typename List::iterator inserted = m_messages.insert(former, message);
            for (int q = priority + 1; q < m_priorityLevels && m_marks[q] == former; ++q)
                m_marks[q] = inserted;
        }
        m_available.post();
        return true;
    }

    // Waits without limit for the front message.
    bool receiveMessage(T& message)
    {
        if (m_available.pend() < 0)
            return false;
        takeFront(message);
        return true;
    }

    // Waits at most timeoutMs; false when no message came.
    bool receiveMessage(T& message, unsigned int timeoutMs)
    {
        if (m_available.pend(timeoutMs) < 0)
            return false;
        takeFront(message);
        return true;
    }

    // Messages already queued stay, also beyond the new maximum.
    void setMaxMessages(int maxMessages)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_mutex);
        m_maxMessages = maxMessages;
    }

    int size() const
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_mutex);
        return static_cast<int>(m_messages.size());
    }

private:
    using List = std::list<T, Memory::TPoolAllocator<T>>;

    void takeFront(T& message)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_mutex);
        const typename List::iterator front = m_messages.begin();
        message = *front;
        for (int q = m_priorityLevels - 1; q >= 0 && m_marks[q] == front; --q)
            ++m_marks[q];
        m_messages.erase(front);
    }

    List m_messages;                   // guarded by m_mutex
    typename List::iterator* m_marks;  // mark p: where a message of priority p goes; guarded by m_mutex
    mutable Infra::CMutex m_mutex;
    Infra::CSemaphore m_available;
    int m_maxMessages;  // guarded by m_mutex
    const int m_priorityLevels;
};

}  // namespace Utils
}  // namespace Vorna
