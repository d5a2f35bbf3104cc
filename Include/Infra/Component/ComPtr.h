// TComPtr: the component pointer that holds an object together with the client it came through.
#pragma once

#include <Infra/Component/Unknown.h>

namespace Vorna {
namespace Component {

class IClient;

namespace Detail {
// Reference helpers for the client half of a pointer; null is ignored (0).
int addRefClient(IClient* client);
int releaseClient(IClient* client);
// Makes the client the calling thread's current user; nothing for null.
void useClient(IClient* client);
// The object half: null is ignored (0); a client object goes through the client list's release.
int addRefObject(IUnknown* object);
int releaseObject(IUnknown* object);
}  // namespace Detail

// Holds one reference to an object of interface T and one to its client (null unless the object came
// through a remote client). Copies reference both; the destructor releases the object, then the client.
// No lock: one pointer object per thread, like a plain pointer; the counts themselves are atomic.
template <class T>
class TComPtr
{
public:
    TComPtr()
        : m_object(nullptr)
        , m_client(nullptr)
    {}
    // Takes over one reference of each (a just-created or just-looked-up pair).
    TComPtr(T* object, IClient* client)
        : m_object(object)
        , m_client(client)
    {}
    TComPtr(const TComPtr& other)
        : m_object(other.m_object)
        , m_client(other.m_client)
    {
        Detail::addRefObject(m_object);
        Detail::addRefClient(m_client);
    }
    // From a pointer to a derived interface.
    template <class U>
    TComPtr(const TComPtr<U>& other)  // NOLINT: implicit like the upcast of a plain pointer
        : m_object(other.get())
        , m_client(other.getClient())
    {
        Detail::addRefObject(m_object);
        Detail::addRefClient(m_client);
    }
    ~TComPtr() { reset(); }

    TComPtr& operator=(const TComPtr& other)
    {
        if (this != &other) {
            TComPtr copy(other);
            swap(copy);
        }
        return *this;
    }

    // Releases both and leaves the pointer empty.
    void reset()
    {
        T* object = m_object;
        IClient* client = m_client;
        m_object = nullptr;
        m_client = nullptr;
        Detail::releaseObject(object);
        Detail::releaseClient(client);
    }
    void swap(TComPtr& other)
    {
        T* object = m_object;
        IClient* client = m_client;
        m_object = other.m_object;
        m_client = other.m_client;
        other.m_object = object;
        other.m_client = client;
    }

    // Makes the held client the calling thread's current user first.
    T* operator->() const
    {
        Detail::useClient(m_client);
        return m_object;
    }
    T& operator*() const { return *operator->(); }
    T* get() const { return m_object; }
    IClient* getClient() const { return m_client; }
    bool isNull() const { return m_object == nullptr; }
    explicit operator bool() const { return m_object != nullptr; }

    bool operator==(const TComPtr& other) const { return m_object == other.m_object; }
    bool operator!=(const TComPtr& other) const { return m_object != other.m_object; }
    bool operator<(const TComPtr& other) const { return m_object < other.m_object; }

private:
    T* m_object;
    IClient* m_client;
};

}  // namespace Component

// A pointer to T over the dynamic cast of the source's object (null stays null) and the source's
// client, both referenced.
template <class T, class U>
Component::TComPtr<T> dynamic_pointer_cast(const Component::TComPtr<U>& source)
{
    T* object = dynamic_cast<T*>(source.get());
    Component::IClient* client = source.getClient();
    Component::Detail::addRefObject(object);
    Component::Detail::addRefClient(client);
    return Component::TComPtr<T>(object, client);
}

}  // namespace Vorna
