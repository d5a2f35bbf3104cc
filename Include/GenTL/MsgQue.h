// TMsgQue: the stream-event queue between a device's streams and the device's "StreamEvent" thread.
#pragma once

#include <cstddef>
#include <list>

#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>

namespace Vorna {
namespace QXGenTL {

// Streams send from their own threads and never block; a record that finds no reader or a full queue is
// dropped without telling the sender. The reader (one per queue in every use: the device's event thread)
// waits on the semaphore, whose count is the number of records sent and not yet taken.
// Thread-safe. m_mutex guards the list; clean() holds it while it waits on the semaphore, so a sender
// can wait up to 500 ms per queued record during a clean().
template <typename T>
class TMsgQue
{
public:
    explicit TMsgQue(int maxMessages = 1024, int readers = 1)
        : m_messages()
        , m_mutex()
        , m_available(0)
        , m_maxMessages(maxMessages)
        , m_readers(readers)
    {}
    TMsgQue(const TMsgQue&) = delete;
    TMsgQue& operator=(const TMsgQue&) = delete;
    virtual ~TMsgQue() = default;

    // False when dropped: no reader, or the queue already holds its maximum.
    bool sendMessage(const T& message)
    {
        {
            Infra::Detail::TScopedLock<Infra::CMutex> guard(m_mutex);
            if (m_readers <= 0 || static_cast<long>(m_messages.size()) >= m_maxMessages)
                return false;
            m_messages.push_back(message);
        }
        m_available.post();
        return true;
    }

    // Takes the oldest record, waiting at most timeoutMs; false when none came.
    bool receiveMessage(T& message, unsigned int timeoutMs)
    {
        if (m_available.pend(timeoutMs) < 0)
            return false;
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_mutex);
        // a clean() between the wait and the lock may have taken the record already
        if (m_messages.empty())
            return false;
        message = m_messages.front();
        m_messages.pop_front();
        return true;
    }

    // Empties the queue: once per record present, waits up to 500 ms for its semaphore unit and removes
    // the newest record.
    void clean()
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_mutex);
        for (std::size_t n = m_messages.size(); n > 0; --n) {
            m_available.pend(500);
            if (!m_messages.empty())
                m_messages.pop_back();
        }
    }

    int size() const
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_mutex);
        return static_cast<int>(m_messages.size());
    }

private:
    std::list<T> m_messages;  // oldest first; guarded by m_mutex
    mutable Infra::CMutex m_mutex;
    Infra::CSemaphore m_available;
    const int m_maxMessages;
    const int m_readers;
};

}  // namespace QXGenTL
}  // namespace Vorna
