// TScopedPtr: sole ownership of one object, deleted with the pointer.
#pragma once

#include <Infra/SharedPtr.h>

namespace Vorna {
namespace Memory {

template <class T>
class TScopedPtr
{
public:
    explicit TScopedPtr(T* p = nullptr)
        : m_p(p)
    {}
    TScopedPtr(const TScopedPtr&) = delete;
    TScopedPtr& operator=(const TScopedPtr&) = delete;
    ~TScopedPtr() { Detail::checked_delete(m_p); }

    // Deletes the held object and takes p.
    void reset(T* p = nullptr)
    {
        if (p == m_p)
            return;
        T* former = m_p;
        m_p = p;
        Detail::checked_delete(former);
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p;
};

}  // namespace Memory
}  // namespace Vorna
