// The component registry: class ids, factories registered by interface name and class id, the lookup
// helpers, getComponentInstance and the texts of the component error codes.
#pragma once

#include <string>
#include <vector>

#include <Infra/Component/ComPtr.h>
#include <Infra/Component/Unknown.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace Component {

class IClient;

// Names an implementation of the component interfaces ("GigeVision", "USB3Vision", ...). The text is
// borrowed: it must outlive the id (literals do).
class ClassID
{
public:
    constexpr ClassID(const char* id)  // NOLINT: implicit, ids are passed as literals
        : m_id(id)
    {}
    const char* c_str() const { return m_id; }

    // "Local".
    static const ClassID local;

    // The class ids registered under an interface name, ascending, unregistered entries included.
    static std::vector<std::string> getClassIDs(const char* iid);

private:
    const char* m_id;
};

// The class ids under an interface name at the time of construction, ascending.
class ClassIDList
{
public:
    explicit ClassIDList(const char* iid);
    int count() const;
    // Needs an index below count().
    Infra::CString operator[](int index) const;

private:
    Infra::TVector<Infra::CString> m_ids;
};

// Base of every factory. A technology's registration entry makes each factory (a stateless function-local
// static) and registers it; its destructor, at exit, unregisters it under the same interface name.
class IFactoryUnknown
{
public:
    virtual ~IFactoryUnknown() = default;
    virtual const char* clsid() = 0;

    // Stores this factory under the interface name and clsid(), replacing an earlier one of the pair.
    // Registers the component error texts the first time. Always true. Thread-safe.
    bool registerFactory(const char* iid);
    // Stores null under the pair (the entry stays). Always true. Thread-safe.
    bool unregisterFactory(const char* iid);
};

// Registers the texts of the error codes 0x10030000 to 0x1003000F, once per process. Thread-safe.
void initComponent();

namespace Detail {

// Reference counting and lookup. Every operation is thread-safe; the registry is read and written under
// its recursive mutex, lookups may run on any thread.
class CComponentHelper
{
public:
    // Null gives 0; otherwise the object's addRef.
    static int addRef(IUnknown* object);
    // Null gives 0; a client object goes to the client list's release; any other object's release.
    static int release(IUnknown* object);
    // The first hand-out of an object takes over its creation reference, every later one adds one. An
    // object of an object table is left alone: its table's hand-out carries the caller's reference.
    // Null sets last error 0x1003000E and returns null.
    static IUnknown* makeComponentInstance(IUnknown* object);
    // Takes over the creation reference of a newly created object; null sets 0x1003000D.
    static IUnknown* makeComponentObject(IUnknown* object);

    // The factory registered under iid and clsid; client (out) is the remote client it came through, set
    // only for a non-empty server name (which no caller of this library passes). Null with last error
    // 0x10030000 for an unknown interface name and 0x10030001 for an unknown class id; null without an
    // error code for an unregistered entry. For iid "Client", the client factory's wrapper.
    static IFactoryUnknown* getComponentFactory(const char* iid, ClassID clsid, const Infra::CString& server,
                                                IClient*& client);
    // The same with an existing client chosen by user id (-1: none); null without an error code when
    // there is no such client.
    static IFactoryUnknown* getComponentFactory(const char* iid, ClassID clsid, int userId, IClient*& client);
    // Stores the client's user id as the calling thread's current user; false for null.
    static bool setAsCurrentUser(IClient* client);

private:
    static IFactoryUnknown* lookUp(const char* iid, ClassID clsid, IClient*& client);
};

}  // namespace Detail

// The instance of interface T from the factory of clsid: T names its interface with
// `static const char* interfaceName()` and its factory type `T::IFactory`, whose `instance()` gives the
// object. An empty pointer (object and client null) when the factory is missing, unregistered, of another
// type, or gives no object (the error code is the lookup's, or 0x1003000E).
template <class T>
TComPtr<T> getComponentInstance(ClassID clsid, const Infra::CString& server)
{
    IClient* client = nullptr;
    IFactoryUnknown* found = Detail::CComponentHelper::getComponentFactory(T::interfaceName(), clsid, server, client);
    typename T::IFactory* factory = dynamic_cast<typename T::IFactory*>(found);
    if (factory == nullptr) {
        Detail::releaseClient(client);
        return TComPtr<T>();
    }
    T* object = dynamic_cast<T*>(Detail::CComponentHelper::makeComponentInstance(factory->instance()));
    if (object == nullptr) {
        Detail::releaseClient(client);
        return TComPtr<T>();
    }
    return TComPtr<T>(object, client);
}

}  // namespace Component
}  // namespace Vorna
