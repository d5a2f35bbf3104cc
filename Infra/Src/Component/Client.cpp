/*
 * Keeps clients shared by server: a lookup searches the process-wide list first and asks a factory
 * for a new client only when nothing there matches. Each client gets a record holding its class
 * id, server, log-in state and last activity, and the matching, log-in and idle sweep all work
 * from that record. Creation is serialised by one recursive mutex and the list is guarded by
 * another; where both are needed, the creation mutex is taken first. A client whose last reference
 * goes leaves the list under the list mutex, and is logged out and destroyed only after that mutex
 * is released.
 */
#include <Infra/Component/Client.h>

#include <cstdint>
#include <cstring>
#include <map>

#include <Infra/Error.h>
#include <Infra/ThreadSpecific.h>
#include <Infra/Timer.h>

#include "Infra/Src/Component/ClientInternal.h"
#include "Infra/Src/PrintLogDetail.h"

namespace Vorna {
namespace Component {

using Infra::CRecursiveMutex;
using Infra::CTime;
using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using RecursiveGuard = Infra::Detail::TScopedLock<CRecursiveMutex>;

namespace {

const char* const kSource = "Infra/Src/Component/Client";
constexpr int kNotSupported = 0x10030010;
constexpr int kClientNotFound = 0x10030002;
constexpr int kClientNotExist = 0x10030003;
constexpr uint64_t kIdleMs = 300000;
const char* const kLocal = "Local";

// The calling thread's current user id; made at first use, kept until exit.
Infra::CThreadSpecific& currentUser()
{
    static Infra::CThreadSpecific* s_user = new Infra::CThreadSpecific();
    return *s_user;
}

bool notSupported()
{
    Infra::setLastError(kNotSupported);
    return false;
}

// The part of a class id before its first ".".
std::string familyOf(const char* clsid)
{
    // "Net.A" gives "Net"; a text without a dot is returned whole. The argument must not be null.
    const char* dot = std::strchr(clsid, '.');
    return dot == nullptr ? std::string(clsid) : std::string(clsid, static_cast<size_t>(dot - clsid));
}

std::string textOf(const char* text)
{
    // Constructing a std::string from a null pointer is undefined, so null becomes empty text
    // here.
    return text != nullptr ? text : "";
}

// Whether any listed client matches by server, in any state. Runs under the list mutex.
bool listedAlready(const char* clsid, const Infra::CString& server, IClient* except)
{
    // Unlike findClientInstance this also counts clients in state 2, so a replacement created
    // beside a client awaiting a new log-in is reported by the callers' log line, yet still
    // inserted.
    for (IClient* listed : Detail::CClientInstanceList::instance().clients()) {
        if (listed != except && clientIsSameAs(listed, clsid, server))
            return true;
    }
    return false;
}

// Runs logout and destroy of a client whose last reference went.
void finish(IClient* client)
{
    client->logout();
    client->destroy();
}

}  // namespace

ServerChallenge::ServerChallenge()
    : data{}
{}

namespace Detail {

SClientRecord::SClientRecord(const char* clsid, const Infra::CString& serverName, bool madeByWrapper)
    : classId(textOf(clsid))
    , server(serverName)
    , lastActivityMs(CTime::getCurrentMilliSecond())
    , wrapperMade(madeByWrapper)
{}

bool storeCurrentUser(int userId)
{
    // The id itself is stored in the pointer value, nothing is allocated. Widening through
    // intptr_t keeps the sign, so -1 comes back as -1 in getCurrentUserID.
    return currentUser().setValue(reinterpret_cast<const void*>(static_cast<intptr_t>(userId)));
}

CClientInstanceList& CClientInstanceList::instance()
{
    static CClientInstanceList s_list;
    return s_list;
}

CClientInstanceList::CClientInstanceList()
    : m_timer(new Infra::CTimer("ClientCheck"))
{
    // Started in the body, when the mutex and the list that the procedure uses have been
    // constructed.
    m_timer->start(Infra::TFunction1<void, unsigned long>(&CClientInstanceList::removeIdleClientInstance, this), 0, 60,
                   0, 60000);
}

CClientInstanceList::~CClientInstanceList()
{
    // The wait must come before the members go: a sweep still running would otherwise use a
    // destroyed mutex and list.
    m_timer->stopAndWait();
    delete m_timer;
}

IClient* CClientInstanceList::findClientInstance(const char* clsid, const Infra::CString& server)
{
    RecursiveGuard guard(m_mutex);
    for (IClient* client : m_clients) {
        SClientRecord* record = clientRecord(client);
        // State 2 is passed over because that client's log-in is no longer good; clients in state
        // 0 do match, so a result is not necessarily logged in.
        if (record != nullptr && record->state.load() != 2 && clientIsSameAs(client, clsid, server))
            return client;
    }
    return nullptr;
}

void CClientInstanceList::insertClientInstance(IClient* client)
{
    if (client == nullptr)
        return;
    RecursiveGuard guard(m_mutex);
    m_clients.push_back(client);
}

void CClientInstanceList::removeIdleClientInstance(unsigned long)
{
    // Idle clients are moved here under the mutex and finished after it is released, so that a
    // slow logout does not block other users of the list. Once erased, they can no longer be found
    // by a lookup.
    std::list<IClient*> taken;
    {
        RecursiveGuard guard(m_mutex);
        const uint64_t now = CTime::getCurrentMilliSecond();
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            SClientRecord* record = clientRecord(*it);
            // All four conditions must hold, so a client that has logged in once is not swept: its
            // state is then 1 or 2. The limit is exclusive: 300000 ms of inactivity keeps the
            // client, 300001 ms drops it.
            const bool idle = record != nullptr && record->state.load() == 0 && !record->wrapperMade &&
                              now - record->lastActivityMs.load() > kIdleMs && getRefCount(*it) < 2;
            if (idle) {
                taken.push_back(*it);
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (IClient* client : taken) {
        if (decreaseRefCount(client) == 0)
            finish(client);
    }
}

// The branch of the factory lookup for a named server.
IClient* loggedInClient(const char* iid, ClassID clsid, const Infra::CString& server)
{
    // Used only in the log lines, where %s needs a non-null text.
    const char* name = iid != nullptr ? iid : "";
    IClient* client = ClientFactory::getAndMakeClientInstance(clsid, server);
    if (client != nullptr) {
        SClientRecord* record = clientRecord(client);
        const uint32_t state = record->state.load();
        if (state == 0) {
            // On failure the reference taken by the lookup is given back, because a caller that
            // receives null has nothing to release. The other failing branches do the same.
            if (!clientLogin(client)) {
                CComponentHelper::release(client);
                INFRA_PRINT_TID(Infra::logLevelDebug, kSource, "iid=%s could not been got because login failed.\n",
                                name);
                return nullptr;
            }
        } else if (state == 1) {
            record->lastActivityMs.store(CTime::getCurrentMilliSecond());
            if (client->needRelogin()) {
                // Set before the log-in so that findClientInstance passes this client over in the
                // meantime. clientLogin returns it to 1 on success; after a failure it stays 2,
                // and a later lookup that finds it here takes the state 2 branch and tries again.
                record->state.store(2);
                if (!clientLogin(client)) {
                    CComponentHelper::release(client);
                    INFRA_PRINT_TID(Infra::logLevelDebug, kSource,
                                    "iid=%s could not been got because re-login failed.\n", name);
                    return nullptr;
                }
            }
        } else if (state == 2) {
            if (!clientLogin(client)) {
                CComponentHelper::release(client);
                INFRA_PRINT_TID(Infra::logLevelDebug, kSource, "iid=%s could not been got because log failed.\n", name);
                return nullptr;
            }
        } else {
            INFRA_PRINT_TID(Infra::logLevelError, kSource, "Infra.getComponentFactory(): client state is unknown!\n");
            CComponentHelper::release(client);
            return nullptr;
        }
        return client;
    }

    // Nothing listed matched. The creation step searches again under the creation mutex, so it may
    // return a client that another thread has listed since; that one is logged in here as well.
    client = ClientFactory::createAndMakeClientObject(clsid, server);
    if (client == nullptr) {
        INFRA_PRINT_TID(Infra::logLevelError, kSource,
                        "iid (%s) could not been got because clientInstance could not be created.\n", name);
        return nullptr;
    }
    if (!clientLogin(client)) {
        CComponentHelper::release(client);
        INFRA_PRINT_TID(Infra::logLevelDebug, kSource, "iid=%s could not been generated because log failed.\n", name);
        return nullptr;
    }
    return client;
}

}  // namespace Detail

IClient::IClient()
    : m_record(nullptr)
{}

IClient::~IClient()
{
    delete m_record;
}

bool IClient::checkAuthority(const std::string&)
{
    return notSupported();
}

bool IClient::getCurrentTime(CTime&)
{
    return notSupported();
}

bool IClient::setCurrentTime(const CTime&, int)
{
    return notSupported();
}

bool IClient::loginAgain(const Infra::CString&)
{
    return notSupported();
}

bool IClient::checkAuthorityString(const char*)
{
    return notSupported();
}

bool IClient::loginFirst()
{
    return notSupported();
}

bool IClient::getChallenge(ServerChallenge&)
{
    return notSupported();
}

bool IClient::attachStatusProc(const StatusProc& proc)
{
    // The record exists only after clientCreateInternal has run, so attaching from a derived
    // class's constructor returns false.
    return m_record != nullptr && m_record->status.attach(proc) > 0;
}

bool IClient::detachStatusProc(const StatusProc& proc)
{
    return m_record != nullptr && m_record->status.detach(proc, true) >= 0;
}

bool IClient::saveUserName(const Infra::CString&)
{
    return false;
}

bool IClient::getLoginTime(CTime& time)
{
    if (m_record == nullptr)
        return false;
    // clientLogin may be writing the time on another thread, so the copy is made under the same
    // mutex.
    Guard guard(m_record->loginTimeMutex);
    time = m_record->loginTime;
    return true;
}

void IClient::setCustomData(void* data)
{
    if (m_record != nullptr)
        m_record->customData.store(data);
}

void* IClient::getCustomData()
{
    return m_record != nullptr ? m_record->customData.load() : nullptr;
}

bool IClient::getServerURI(Infra::CString& server)
{
    if (m_record == nullptr)
        return false;
    // Needs no lock, since the record's server text is const from construction.
    server = m_record->server;
    return true;
}

bool IClient::abort(int reason)
{
    // Holds a reference across the status callbacks and the logout, so a callback that releases
    // its own reference does not destroy the object in mid-call.
    addRef();
    TComPtr<IClient> self(this, nullptr);
    if (m_record != nullptr)
        m_record->status(m_record->customData.load(), ClassID(m_record->classId.c_str()), self, statusAborted, reason);
    // Observers have been told before the logout starts. The result is kept in a local because the
    // object may be gone once self is reset.
    const bool result = logout();
    self.reset();
    return result;
}

int IClient::getCurrentUserID()
{
    void* value = nullptr;
    // Returns 0 when the thread has stored no user, which the caller cannot tell from a stored id
    // of 0.
    if (!currentUser().getValue(&value))
        return 0;
    return static_cast<int>(reinterpret_cast<intptr_t>(value));
}

IClient* IClient::IFactory::instance(int userId)
{
    const char* id = clsid();
    Detail::CClientInstanceList& list = Detail::CClientInstanceList::instance();
    RecursiveGuard guard(list.mutex());
    for (IClient* client : list.clients()) {
        // Compares the complete class id, not just its family. No reference is added for the
        // caller.
        if (clientIsSameAs(client, textOf(id).c_str(), userId))
            return client;
    }
    return nullptr;
}

CRecursiveMutex IClientFactoryWrap::m_clientMutex;

IClientFactoryWrap::IClientFactoryWrap(IClient::IFactory* factory)
    : m_factory(factory)
{}

const char* IClientFactoryWrap::clsid()
{
    return m_factory->clsid();
}

IClient* IClientFactoryWrap::create(const Infra::CString& server)
{
    const std::string id = textOf(m_factory->clsid());
    RecursiveGuard creation(m_clientMutex);
    Detail::CClientInstanceList& list = Detail::CClientInstanceList::instance();
    // Clients with the id "Local" are not shared: every call creates another one, though each is
    // still put in the list.
    if (id != kLocal) {
        if (IClient* listed = list.findClientInstance(id.c_str(), server)) {
            listed->addRef();
            return listed;
        }
    }
    IClient* client = m_factory->create(server);
    if (client == nullptr)
        return nullptr;
    // The record must be in place before the client is listed, as matching fails without one. The
    // last argument exempts the client from the idle sweep.
    clientCreateInternal(client, id.c_str(), server, true);
    // With the flag already 1, a later markClientUsing finds nothing to change and drops no
    // reference.
    clientRecord(client)->inUse.store(1);
    {
        RecursiveGuard guard(list.mutex());
        if (id != kLocal && listedAlready(id.c_str(), server, client))
            INFRA_PRINT_THIS(Infra::logLevelError, kSource, "remote client instance has been in CClientInstanceList\n");
        list.clients().push_back(client);
    }
    Detail::CComponentHelper::setAsCurrentUser(client);
    return client;
}

Detail::SClientRecord* clientRecord(IClient* client)
{
    return client != nullptr ? client->m_record : nullptr;
}

void clientCreateInternal(IClient* client, const char* clsid, const Infra::CString& server, bool wrapperMade)
{
    if (client == nullptr)
        return;
    // Replaces any earlier record, so its state, log-in time and attached status procedures are
    // lost. Call it before the client is shared.
    delete client->m_record;
    client->m_record = new Detail::SClientRecord(clsid, server, wrapperMade);
}

bool clientIsSameAs(IClient* client, const char* clsid, const Infra::CString& server)
{
    Detail::SClientRecord* record = clientRecord(client);
    if (record == nullptr || clsid == nullptr)
        return false;
    // Only the family is compared, as a prefix: asking for "Net.A" finds a client recorded as
    // "Net.B" if the server text is equal. An empty class id therefore matches on the server
    // alone.
    const std::string family = familyOf(clsid);
    return record->classId.compare(0, family.size(), family) == 0 && record->server == server;
}

bool clientIsSameAs(IClient* client, const char* clsid, int userId)
{
    Detail::SClientRecord* record = clientRecord(client);
    if (record == nullptr || clsid == nullptr || record->classId != clsid)
        return false;
    // If getUserID leaves the variable alone, the client matches only a search for -1.
    int id = -1;
    client->getUserID(id);
    return id == userId;
}

bool clientLogin(IClient* client)
{
    Detail::SClientRecord* record = clientRecord(client);
    if (record == nullptr)
        return false;
    // Stamped before the attempt, so even a failed log-in restarts the idle period.
    record->lastActivityMs.store(CTime::getCurrentMilliSecond());
    if (!client->login())
        return false;
    {
        Guard guard(record->loginTimeMutex);
        record->loginTime = CTime::getCurrentTime();
    }
    // Written after the time, so a thread that sees state 1 also finds the log-in time set. A
    // failed log-in returns earlier and leaves the state as it was.
    record->state.store(1);
    return true;
}

namespace ClientFactory {

IClient* getAndMakeClientInstance(ClassID clsid, const Infra::CString& server)
{
    Detail::CClientInstanceList& list = Detail::CClientInstanceList::instance();
    RecursiveGuard guard(list.mutex());
    for (IClient* client : list.clients()) {
        // Matches in any state, including 2, so that loggedInClient can repeat the log-in on the
        // existing client instead of creating a second one.
        if (clientIsSameAs(client, clsid.c_str(), server))
            return static_cast<IClient*>(Detail::CComponentHelper::makeComponentInstance(client));
    }
    return nullptr;
}

IClient* getAndMakeClientInstance(ClassID clsid, int userId)
{
    Detail::CClientInstanceList& list = Detail::CClientInstanceList::instance();
    RecursiveGuard guard(list.mutex());
    for (IClient* client : list.clients()) {
        if (clientIsSameAs(client, clsid.c_str(), userId))
            return static_cast<IClient*>(Detail::CComponentHelper::makeComponentInstance(client));
    }
    return nullptr;
}

IClient* createAndMakeClientObject(ClassID clsid, const Infra::CString& server)
{
    // The factory is looked up by family, "Net" for "Net.A", but the list search and the new
    // record below use the id that the factory itself reports.
    const std::string family = familyOf(textOf(clsid.c_str()).c_str());
    IClient* none = nullptr;
    IClientFactoryWrap* wrapper = dynamic_cast<IClientFactoryWrap*>(
        Detail::CComponentHelper::getComponentFactory("Client", ClassID(family.c_str()), Infra::CString(), none));
    if (wrapper == nullptr) {
        Infra::setLastError(kClientNotFound);
        return nullptr;
    }
    // Calls the inner factory directly, because the wrapper's create would record the client as
    // wrapper-made and so keep it out of the idle sweep.
    IClient::IFactory* factory = wrapper->wrapped();
    const std::string id = textOf(factory->clsid());
    RecursiveGuard creation(IClientFactoryWrap::m_clientMutex);
    Detail::CClientInstanceList& list = Detail::CClientInstanceList::instance();
    if (id != kLocal) {
        // Repeated under the creation mutex: two threads may both have missed in the first lookup,
        // and the second must find the client that the first has just listed.
        if (IClient* listed = list.findClientInstance(id.c_str(), server)) {
            listed->addRef();
            return listed;
        }
    }
    IClient* client = factory->create(server);
    if (client == nullptr) {
        Infra::setLastError(kClientNotExist);
        return nullptr;
    }
    clientCreateInternal(client, id.c_str(), server, false);
    Detail::CComponentHelper::makeComponentObject(client);
    client->addRef();
    {
        RecursiveGuard guard(list.mutex());
        if (id != kLocal && listedAlready(id.c_str(), server, client))
            INFRA_PRINT(Infra::logLevelError, kSource,
                        "[%s:%d] this:%p tid:%d, remote client has been in CClientInstanceList\n", kSource, __LINE__,
                        static_cast<const void*>(client), Infra::CThread::getCurrentThreadID());
        list.clients().push_back(client);
    }
    Detail::CComponentHelper::setAsCurrentUser(client);
    return client;
}

void markClientUsing(IClient* client)
{
    Detail::SClientRecord* record = clientRecord(client);
    if (record == nullptr)
        return;
    uintptr_t expected = 0;
    // Only the first call changes 0 to 1 and releases one reference; the exchange is atomic, so
    // concurrent calls cannot release twice. If that was the last reference, the client is
    // destroyed here.
    if (record->inUse.compare_exchange_strong(expected, 1))
        releaseClientObject(client);
}

IClientFactoryWrap* wrapClientFactory(IFactoryUnknown* factory)
{
    IClient::IFactory* clientFactory = dynamic_cast<IClient::IFactory*>(factory);
    if (clientFactory == nullptr)
        return nullptr;
    // Allocated once and not freed, so both remain usable while static objects are destroyed at
    // exit.
    static Infra::CMutex* s_mutex = new Infra::CMutex();
    static std::map<IFactoryUnknown*, IClientFactoryWrap*>* s_wrappers =
        new std::map<IFactoryUnknown*, IClientFactoryWrap*>();
    Guard guard(*s_mutex);
    // A new key starts with a null wrapper, which is filled in below; the same factory pointer
    // therefore gets the same wrapper each time.
    IClientFactoryWrap*& wrapper = (*s_wrappers)[factory];
    if (wrapper == nullptr)
        wrapper = new IClientFactoryWrap(clientFactory);
    return wrapper;
}

int releaseClientObject(IClient* client)
{
    if (client == nullptr)
        return 0;
    int count = 0;
    {
        Detail::CClientInstanceList& list = Detail::CClientInstanceList::instance();
        RecursiveGuard guard(list.mutex());
        // Counting down and unlisting happen under one lock, so a lookup that holds the list mutex
        // cannot pick up a client whose count has reached 0. From 2 references the call returns 1
        // and the client stays listed; from 1 it is removed and then finished outside the lock.
        count = decreaseRefCount(client);
        if (count == 0)
            list.clients().remove(client);
    }
    if (count == 0)
        finish(client);
    return count;
}

}  // namespace ClientFactory

}  // namespace Component
}  // namespace Vorna
