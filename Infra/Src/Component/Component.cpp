/*
 * Keeps the process-wide registry of component factories, resolves a request to a factory plus the
 * client it runs under, and settles the reference counts of objects being handed out.
 * getComponentFactory() first obtains a client when the request names a server or user, then
 * passes it to lookUp(), which searches the registry. A failed lookUp() gives the client's
 * reference back, nulls the pointer and leaves a code in the last error. Access to the map goes
 * through one recursive mutex.
 */
#include <Infra/Component/Component.h>

#include <map>
#include <mutex>

#include <Infra/Component/Client.h>
#include <Infra/Error.h>
#include <Infra/Mutex.h>

#include "Infra/Src/Component/ClientInternal.h"
#include "Infra/Src/Component/UnknownInternal.h"

namespace Vorna {
namespace Component {

using Infra::CRecursiveMutex;
using Guard = Infra::Detail::TScopedLock<CRecursiveMutex>;

namespace {

// Interface name to class id to factory, both ordered by byte-wise comparison; entries are never
// removed. Made at first use and kept until the process ends, so that factories unregistering from
// their destructors at exit still find it.
struct SRegistry
{
    CRecursiveMutex mutex;
    std::map<std::string, std::map<std::string, IFactoryUnknown*>> interfaces;  // guarded by mutex
};

SRegistry& registry()
{
    static SRegistry* s_registry = new SRegistry();
    return *s_registry;
}

struct SErrorText
{
    int code;
    const char* text;
};

const SErrorText kErrorTexts[] = {
    {0x10030000, "Component error: interface not found!"},
    {0x10030001, "Component error: class not found!"},
    {0x10030002, "Component error: client not found!"},
    {0x10030003, "Component error: client not exist!"},
    {0x10030004, "Component error: not login yet!"},
    {0x10030005, "Component error: tring login!"},
    {0x10030006, "Component error: user's name not valid!"},
    {0x10030007, "Component error: password not valid!"},
    {0x10030008, "Component error: peer has been blocked!"},
    {0x10030009, "Component error: peer in blacklist!"},
    {0x1003000A, "Component error: user's name has been used!"},
    {0x1003000B, "Component error: too many connections!"},
    {0x1003000C, "Component error: no authority!"},
    {0x1003000D, "Component error: creating object failed!"},
    {0x1003000E, "Component error: getting instance failed!"},
    {0x1003000F, "Component error: login challenge!"},
};

constexpr int kInterfaceNotFound = 0x10030000;
constexpr int kClassNotFound = 0x10030001;
constexpr int kCreatingObjectFailed = 0x1003000D;
constexpr int kGettingInstanceFailed = 0x1003000E;
const char* const kClientInterface = "Client";

void fail(int code)
{
    Infra::setLastError(code);
}

}  // namespace

const ClassID ClassID::local("Local");

// Copies the ids while the lock is held, so the caller can walk the result without it. They come
// in the map's sorted order; a null or unknown interface gives an empty list.
std::vector<std::string> ClassID::getClassIDs(const char* iid)
{
    std::vector<std::string> ids;
    if (iid == nullptr)
        return ids;
    SRegistry& r = registry();
    Guard guard(r.mutex);
    const auto found = r.interfaces.find(iid);
    if (found != r.interfaces.end()) {
        for (const auto& entry : found->second)
            ids.push_back(entry.first);
    }
    return ids;
}

ClassIDList::ClassIDList(const char* iid)
{
    for (const std::string& id : ClassID::getClassIDs(iid))
        m_ids.push_back(Infra::CString(id.c_str(), id.size()));
}

int ClassIDList::count() const
{
    return static_cast<int>(m_ids.size());
}

Infra::CString ClassIDList::operator[](int index) const
{
    return m_ids[static_cast<size_t>(index)];
}

void initComponent()
{
    // Each registerFactory() call passes here, but the texts are set once, so a text set later for
    // one of these codes survives the next registration.
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        for (const SErrorText& entry : kErrorTexts)
            Infra::setErrMsg(entry.code, entry.text);
    });
}

// A second factory with the same interface name and class id replaces the first. The registry
// keeps the bare pointer, so a factory has to be unregistered before it goes away.
bool IFactoryUnknown::registerFactory(const char* iid)
{
    initComponent();
    const char* id = clsid();
    SRegistry& r = registry();
    Guard guard(r.mutex);
    r.interfaces[iid != nullptr ? iid : ""][id != nullptr ? id : ""] = this;
    return true;
}

bool IFactoryUnknown::unregisterFactory(const char* iid)
{
    const char* id = clsid();
    SRegistry& r = registry();
    Guard guard(r.mutex);
    // Nulls the pointer but keeps the entry, so getClassIDs() goes on listing the class id.
    r.interfaces[iid != nullptr ? iid : ""][id != nullptr ? id : ""] = nullptr;
    return true;
}

namespace Detail {

int CComponentHelper::addRef(IUnknown* object)
{
    return object != nullptr ? object->addRef() : 0;
}

int CComponentHelper::release(IUnknown* object)
{
    if (object == nullptr)
        return 0;
    // Clients take their own path through ClientFactory, so this test has to come before the plain
    // release().
    if (IClient* client = dynamic_cast<IClient*>(object))
        return ClientFactory::releaseClientObject(client);
    return object->release();
}

IUnknown* CComponentHelper::makeComponentInstance(IUnknown* object)
{
    if (object == nullptr) {
        fail(kGettingInstanceFailed);
        return nullptr;
    }
    // a table object's reference came with its hand-out (CObjectTable::insert or find)
    if (object->m_reference == nullptr || object->m_reference->table.load() != nullptr)
        return object;
    // A new object starts with count 1 and instance 0. The first hand-out sets instance and uses
    // that initial reference, leaving the count at 1; a second finds instance already 1 and raises
    // the count to 2.
    if (object->m_reference->instance.exchange(1) == 1)
        object->m_reference->count.fetch_add(1);
    return object;
}

IUnknown* CComponentHelper::makeComponentObject(IUnknown* object)
{
    if (object == nullptr) {
        fail(kCreatingObjectFailed);
        return nullptr;
    }
    // The creator owns the initial reference, so the object is marked as handed out; a later
    // makeComponentInstance() then adds a reference of its own.
    object->m_reference->instance.store(1);
    return object;
}

bool CComponentHelper::setAsCurrentUser(IClient* client)
{
    if (client == nullptr)
        return false;
    int userId = -1;
    client->getUserID(userId);
    return Component::Detail::storeCurrentUser(userId);
}

// Takes over the caller's reference on client: both failure paths release it, and success leaves
// it in client for the caller. The current user is switched after both searches succeed, so a
// failed search does not reach that step.
IFactoryUnknown* CComponentHelper::lookUp(const char* iid, ClassID clsid, IClient*& client)
{
    const bool clientInterface = iid != nullptr && std::string(iid) == kClientInterface;
    SRegistry& r = registry();
    Guard guard(r.mutex);
    const auto byName = r.interfaces.find(iid != nullptr ? iid : "");
    if (byName == r.interfaces.end()) {
        releaseClient(client);
        client = nullptr;
        fail(kInterfaceNotFound);
        return nullptr;
    }
    const auto byClass = byName->second.find(clsid.c_str() != nullptr ? clsid.c_str() : "");
    if (byClass == byName->second.end()) {
        releaseClient(client);
        client = nullptr;
        fail(kClassNotFound);
        return nullptr;
    }
    if (client != nullptr)
        setAsCurrentUser(client);
    if (!clientInterface) {
        ClientFactory::markClientUsing(client);
        return byClass->second;
    }
    return ClientFactory::wrapClientFactory(byClass->second);
}

IFactoryUnknown* CComponentHelper::getComponentFactory(const char* iid, ClassID clsid, const Infra::CString& server,
                                                       IClient*& client)
{
    client = nullptr;
    const bool clientInterface = iid != nullptr && std::string(iid) == kClientInterface;
    // The "Client" interface itself gets no client here, and an empty server name means none is
    // wanted. In both cases client stays null and lookUp() runs at once.
    if (!clientInterface && !server.empty()) {
        client = Component::Detail::loggedInClient(iid, clsid, server);
        if (client == nullptr)
            return nullptr;
    }
    return lookUp(iid, clsid, client);
}

IFactoryUnknown* CComponentHelper::getComponentFactory(const char* iid, ClassID clsid, int userId, IClient*& client)
{
    client = nullptr;
    const bool clientInterface = iid != nullptr && std::string(iid) == kClientInterface;
    // User id -1 stands for no client. With id 5 and an interface other than "Client", the
    // instance for user 5 is fetched first, and failing to get it ends the call before the
    // registry is searched.
    if (!clientInterface && userId != -1) {
        client = ClientFactory::getAndMakeClientInstance(clsid, userId);
        if (client == nullptr)
            return nullptr;
    }
    return lookUp(iid, clsid, client);
}

int addRefClient(IClient* client)
{
    return client != nullptr ? client->addRef() : 0;
}

int releaseClient(IClient* client)
{
    return client != nullptr ? ClientFactory::releaseClientObject(client) : 0;
}

void useClient(IClient* client)
{
    if (client != nullptr)
        CComponentHelper::setAsCurrentUser(client);
}

int addRefObject(IUnknown* object)
{
    return CComponentHelper::addRef(object);
}

int releaseObject(IUnknown* object)
{
    return CComponentHelper::release(object);
}

}  // namespace Detail
}  // namespace Component
}  // namespace Vorna
