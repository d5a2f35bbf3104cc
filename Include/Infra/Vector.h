// TVector: the list type of the library's interfaces; grows by doubling and moves elements by their bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <new>

#include <Infra/Allocator.h>

namespace Vorna {
namespace Infra {

// Three pointers: begin, end, capacity end (all null without storage). Growth reallocates through
// CAllocator and moves the elements by a plain byte copy, so T must stay valid when its bytes move to
// another address (CString and TSharedPtr do; a type pointing into itself does not). Capacity runs
// 1, 2, 4, 8, ... and shrinks only through destroy(), assignment or destruction.
// No lock: a vector shared between threads is guarded by its owner.
template <typename T>
class TVector
{
public:
    TVector()
        : m_begin(nullptr)
        , m_end(nullptr)
        , m_capacityEnd(nullptr)
    {}

    // Reserves as much as other's capacity (not its count) and copies each element in order.
    TVector(const TVector& other)
        : m_begin(nullptr)
        , m_end(nullptr)
        , m_capacityEnd(nullptr)
    {
        copyFrom(other);
    }

    TVector& operator=(const TVector& other)
    {
        if (this != &other) {
            if (m_begin != nullptr)
                destroy();
            copyFrom(other);
        }
        return *this;
    }

    ~TVector() { destroy(); }

    // x may be an element of this vector: it is copied before the storage moves.
    void push_back(const T& x)
    {
        if (m_end != m_capacityEnd) {
            new (m_end) T(x);
            ++m_end;
            return;
        }
        if (std::greater_equal<const T*>()(&x, m_begin) && std::less<const T*>()(&x, m_end)) {
            const T copy(x);
            grow();
            new (m_end) T(copy);
        } else {
            grow();
            new (m_end) T(x);
        }
        ++m_end;
    }

    // Destroys the elements and keeps the storage.
    void clear()
    {
        destroyElements();
        m_end = m_begin;
    }

    // Destroys the elements, frees the storage, leaves all three pointers null.
    void destroy()
    {
        destroyElements();
        if (m_begin != nullptr)
            CAllocator::dealocate(m_begin, byteSize(capacity()));
        m_begin = m_end = m_capacityEnd = nullptr;
    }

    size_t size() const { return static_cast<size_t>(m_end - m_begin); }
    size_t capacity() const { return static_cast<size_t>(m_capacityEnd - m_begin); }
    bool empty() const { return m_begin == m_end; }

    // Unchecked.
    T& operator[](size_t i) { return m_begin[i]; }
    const T& operator[](size_t i) const { return m_begin[i]; }

    T* begin() { return m_begin; }
    T* end() { return m_end; }
    const T* begin() const { return m_begin; }
    const T* end() const { return m_end; }

private:
    static unsigned long byteSize(size_t count) { return static_cast<unsigned long>(count * sizeof(T)); }

    void grow()
    {
        const size_t count = size();
        const size_t cap = capacity();
        if (cap == 0) {
            m_begin = static_cast<T*>(CAllocator::allocate(byteSize(1)));
            m_end = m_begin;
            m_capacityEnd = m_begin + 1;
            return;
        }
        m_begin = static_cast<T*>(CAllocator::reallocate(m_begin, byteSize(cap), byteSize(2 * cap)));
        m_end = m_begin + count;
        m_capacityEnd = m_begin + 2 * cap;
    }

    void copyFrom(const TVector& other)
    {
        const size_t cap = other.capacity();
        if (cap == 0)
            return;
        m_begin = static_cast<T*>(CAllocator::allocate(byteSize(cap)));
        m_end = m_begin;
        m_capacityEnd = m_begin + cap;
        for (const T* p = other.m_begin; p != other.m_end; ++p) {
            new (m_end) T(*p);
            ++m_end;
        }
    }

    void destroyElements()
    {
        for (T* p = m_begin; p != m_end; ++p)
            p->~T();
    }

    T* m_begin;
    T* m_end;
    T* m_capacityEnd;
};

}  // namespace Infra
}  // namespace Vorna
