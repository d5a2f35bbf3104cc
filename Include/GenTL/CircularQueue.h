// TCircularQueue: a ring of fixed capacity that keeps its elements by value, oldest first.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <new>

namespace Vorna {
namespace QXGenTL {

// No lock of its own: the owner guards it (the GigE Vision stream holds its frame-ring mutex around
// every use). Elements live in raw slots obtained from Alloc and are constructed by push() and ended by
// pop(), clear() and renewQueue(); the counters say how many elements ever went in and out.
template <typename T, typename Alloc = std::allocator<T>>
class TCircularQueue
{
public:
    explicit TCircularQueue(int capacity)
        : m_storage(nullptr)
        , m_capacity(0)
        , m_head(0)
        , m_tail(0)
        , m_count(0)
        , m_popCount(0)
        , m_pushCount(0)
    {
        allocate(capacity);
    }
    TCircularQueue(const TCircularQueue&) = delete;
    TCircularQueue& operator=(const TCircularQueue&) = delete;
    ~TCircularQueue()
    {
        clear();
        release();
    }

    // Copies value in as the newest element. False, with nothing changed, when the ring is full (a push
    // there would build over a live element).
    bool push(const T& value)
    {
        if (m_count >= m_capacity)
            return false;
        ::new (static_cast<void*>(m_storage + m_tail)) T(value);
        m_tail = (m_tail + 1) % m_capacity;
        ++m_count;
        ++m_pushCount;
        return true;
    }

    // Ends the oldest element; nothing on an empty ring.
    void pop()
    {
        if (m_count == 0)
            return;
        m_storage[m_head].~T();
        m_head = (m_head + 1) % m_capacity;
        --m_count;
        ++m_popCount;
    }

    // Oldest and newest element; the ring must not be empty.
    T& front()
    {
        assert(m_count > 0);
        return m_storage[m_head];
    }
    const T& front() const
    {
        assert(m_count > 0);
        return m_storage[m_head];
    }
    T& back()
    {
        assert(m_count > 0);
        return m_storage[(m_tail + m_capacity - 1) % m_capacity];
    }
    const T& back() const
    {
        assert(m_count > 0);
        return m_storage[(m_tail + m_capacity - 1) % m_capacity];
    }
    // The element index places after the oldest; index must be below size().
    T& at(int index)
    {
        assert(index >= 0 && index < m_count);
        return m_storage[(m_head + index) % m_capacity];
    }

    // Ends every element; afterwards the indices are 0 and popCount equals pushCount.
    void clear()
    {
        while (m_count > 0)
            pop();
        m_head = 0;
        m_tail = 0;
        m_popCount = m_pushCount;
    }

    // Ends every element, releases the storage and takes storage for the new capacity; all counters 0.
    void renewQueue(int capacity)
    {
        if (m_capacity > 0) {
            clear();
            release();
        }
        allocate(capacity);
    }

    int size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    bool full() const { return m_count >= m_capacity; }
    int capacity() const { return m_capacity; }
    int head() const { return m_head; }
    int tail() const { return m_tail; }
    uint32_t popCount() const { return m_popCount; }
    uint32_t pushCount() const { return m_pushCount; }

private:
    using Traits = std::allocator_traits<Alloc>;

    // A capacity below 1 gives a ring that takes nothing.
    void allocate(int capacity)
    {
        m_capacity = capacity > 0 ? capacity : 0;
        m_storage = m_capacity > 0 ? Traits::allocate(m_alloc, static_cast<size_t>(m_capacity)) : nullptr;
        m_head = 0;
        m_tail = 0;
        m_count = 0;
        m_popCount = 0;
        m_pushCount = 0;
    }

    void release()
    {
        if (m_storage != nullptr)
            Traits::deallocate(m_alloc, m_storage, static_cast<size_t>(m_capacity));
        m_storage = nullptr;
        m_capacity = 0;
    }

    Alloc m_alloc;
    T* m_storage;
    int m_capacity;
    int m_head;
    int m_tail;
    int m_count;
    uint32_t m_popCount;
    uint32_t m_pushCount;
};

}  // namespace QXGenTL
}  // namespace Vorna
