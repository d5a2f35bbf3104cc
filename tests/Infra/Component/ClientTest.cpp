/*
 * Follows a client from its creation by a component lookup through login, sharing and abort to its
 * last release. Fake client factories stand in for the remote side: they are registered under
 * "Client", and a plain factory with the same class id serves the interface that is asked for. A
 * lookup with a server or user id needs both, and hands the client back through its last argument.
 * The tests check the reference count after the steps that change it, because the release that
 * reaches zero destroys the client. Factories live on the stack, so each test unregisters its own
 * before returning, and each uses a different class id.
 */
#include <Infra/Component/Client.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include <Infra/Component/Component.h>
#include <Infra/Error.h>

#include "Support/PrintCapture.h"

namespace {

using namespace Vorna::Component;
using Dadad::Test::CPrintCapture;
using Vorna::Infra::CString;
using Vorna::Infra::CTime;
using Vorna::Infra::CVersion;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;
using Helper = Vorna::Component::Detail::CComponentHelper;

// A client of a pretend remote server; its factory decides whether logins succeed.
class CTestClient : public IClient
{
public:
    // The counter belongs to the factory that made the client, so the factory has to outlive its
    // clients.
    CTestClient(int userId, bool loginWorks, std::atomic<int>* gone)
        : m_userId(userId)
        , m_loginWorks(loginWorks)
        , m_gone(gone)
    {}
    void destroy() override
    {
        // Counted before the delete, since m_gone is a member of the object being deleted.
        ++*m_gone;
        delete this;
    }
    CVersion getVersion() override { return CVersion("client", 1, 0, 0, "", __DATE__); }
    bool needRelogin() override { return false; }
    bool login() override
    {
        ++logins;
        return m_loginWorks;
    }
    bool logout() override
    {
        ++logouts;
        return true;
    }
    bool getUserID(int& userId) override
    {
        userId = m_userId;
        return true;
    }
    // Public so that tests can read them after a static_cast from IClient.
    int logins = 0;
    int logouts = 0;

private:
    int m_userId;
    bool m_loginWorks;
    std::atomic<int>* m_gone;
};

class CTestClientFactory : public IClient::IFactory
{
public:
    CTestClientFactory(const char* clsid, bool loginWorks)
        : m_clsid(clsid)
        , m_loginWorks(loginWorks)
    {}
    const char* clsid() override { return m_clsid; }
    // Ignores the server and gives each client the next user id: m_users starts at 500, so the
    // first client gets 501.
    IClient* create(const CString&) override { return new CTestClient(++m_users, m_loginWorks, &gone); }
    std::atomic<int> gone{0};

private:
    // Only the pointer is kept, so the text must outlive the factory; the tests pass string
    // literals.
    const char* m_clsid;
    bool m_loginWorks;
    int m_users = 500;
};

// Any factory a remote server could offer.
class CPlainFactory : public IFactoryUnknown
{
public:
    explicit CPlainFactory(const char* clsid)
        : m_clsid(clsid)
    {}
    const char* clsid() override { return m_clsid; }

private:
    const char* m_clsid;
};

TEST(IClientTest, LookupWithAServerLogsInAClientAndReusesIt)
{
    CTestClientFactory clients("RemoteA", true);
    CPlainFactory factory("RemoteA");
    clients.registerFactory("Client");
    factory.registerFactory("Remote::System");

    IClient* client = nullptr;
    // One call does the whole chain: it finds the client factory for "RemoteA", creates the
    // client, logs it in and returns the factory of the requested interface.
    ASSERT_EQ(Helper::getComponentFactory("Remote::System", "RemoteA", CString("server-1"), client), &factory);
    ASSERT_NE(client, nullptr);
    CTestClient* typed = static_cast<CTestClient*>(client);
    EXPECT_EQ(typed->logins, 1);
    EXPECT_EQ(getRefCount(client), 1);  // the creation reference went when it was first used
    CString server;
    ASSERT_TRUE(client->getServerURI(server));
    EXPECT_EQ(server, "server-1");
    int userId = -1;
    client->getUserID(userId);
    // The login has made this client's user the current one.
    EXPECT_EQ(IClient::getCurrentUserID(), userId);
    CTime loginTime;
    EXPECT_TRUE(client->getLoginTime(loginTime));
    EXPECT_NE(loginTime.year, 0);

    // the same server again: the listed client, one reference more, no new login
    IClient* again = nullptr;
    ASSERT_EQ(Helper::getComponentFactory("Remote::System", "RemoteA", CString("server-1"), again), &factory);
    EXPECT_EQ(again, client);
    EXPECT_EQ(getRefCount(client), 2);
    EXPECT_EQ(typed->logins, 1);

    // by user id: the listed client; an unknown id gives null without an error code
    IClient* byUser = nullptr;
    EXPECT_EQ(Helper::getComponentFactory("Remote::System", "RemoteA", userId, byUser), &factory);
    EXPECT_EQ(byUser, client);
    // 77 is an arbitrary marker. Finding it afterwards shows that the failed lookup neither set
    // nor cleared the error code.
    setLastError(77);
    IClient* nobody = nullptr;
    EXPECT_EQ(Helper::getComponentFactory("Remote::System", "RemoteA", 99999, nobody), nullptr);
    EXPECT_EQ(getLastError(), 77);
    EXPECT_EQ(clients.instance(userId), client);

    // a component pointer carries the client and releases it last
    {
        TComPtr<IClient> held(client, byUser);
        // At its end the pointer gives back two references on this object, one as the component
        // and one as its client. The addRef supplies the reference for the component role: 4
        // inside the scope, 2 after it.
        Helper::addRef(client);
        EXPECT_EQ(getRefCount(client), 4);
    }
    EXPECT_EQ(getRefCount(client), 2);
    EXPECT_EQ(Helper::release(again), 1);
    EXPECT_EQ(clients.gone, 0);
    EXPECT_EQ(Helper::release(client), 0);  // logout, then destroy
    EXPECT_EQ(clients.gone, 1);

    clients.unregisterFactory("Client");
    factory.unregisterFactory("Remote::System");
}

TEST(IClientTest, FailedLoginAndMissingClientFactoryGiveNoFactory)
{
    CTestClientFactory refusing("RemoteB", false);
    CPlainFactory factory("RemoteB");
    refusing.registerFactory("Client");
    factory.registerFactory("Remote::System");
    // Created before the lookup so that the message printed during the failed login is captured.
    CPrintCapture print;
    IClient* client = nullptr;
    EXPECT_EQ(Helper::getComponentFactory("Remote::System", "RemoteB", CString("server-2"), client), nullptr);
    // The caller gets no client to release, although the object itself still exists in the list.
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(print.count("iid=Remote::System could not been generated because log failed."), 1u);
    // the client stays listed, never used, with its creation reference, until the idle sweep takes it
    IClient* listed = ClientFactory::getAndMakeClientInstance("RemoteB", CString("server-2"));
    ASSERT_NE(listed, nullptr);
    // One creation reference plus the one this call added.
    EXPECT_EQ(getRefCount(listed), 2);
    Helper::release(listed);
    // Gives back the creation reference, which destroys the client now. Left to the idle sweep,
    // the client could outlive the factory on the stack whose counter it points to.
    EXPECT_EQ(Helper::release(listed), 0);
    EXPECT_EQ(refusing.gone, 1);

    setLastError(0);
    // No client factory is registered under this class id, so the lookup stops before any login,
    // with an error code and a message of its own.
    EXPECT_EQ(Helper::getComponentFactory("Remote::System", "NoSuchRemote", CString("server-2"), client), nullptr);
    EXPECT_EQ(getLastError(), 0x10030002);
    EXPECT_EQ(print.count("iid (Remote::System) could not been got because clientInstance could not be created."), 1u);
    refusing.unregisterFactory("Client");
    factory.unregisterFactory("Remote::System");
}

TEST(IClientTest, ClientFactoryWrapperAndDefaultOperations)
{
    CTestClientFactory clients("RemoteC.Sub", true);
    clients.registerFactory("Client");
    IClient* none = nullptr;
    IFactoryUnknown* found = Helper::getComponentFactory("Client", "RemoteC.Sub", CString("ignored"), none);
    EXPECT_EQ(none, nullptr);  // no client for the client interface itself
    // The lookup does not return the registered factory itself but a wrapper around it, hence the
    // cast to the wrapper's type.
    IClientFactoryWrap* wrapper = dynamic_cast<IClientFactoryWrap*>(found);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ClientFactory::wrapClientFactory(&clients), wrapper);  // one wrapper per factory
    EXPECT_STREQ(wrapper->clsid(), "RemoteC.Sub");
    CPlainFactory notAClientFactory("X");
    // Only a factory that makes clients can be wrapped; a plain one gives null, as does a null
    // pointer.
    EXPECT_EQ(ClientFactory::wrapClientFactory(&notAClientFactory), nullptr);
    EXPECT_EQ(ClientFactory::wrapClientFactory(nullptr), nullptr);

    IClient* client = wrapper->create(CString("server-3"));
    ASSERT_NE(client, nullptr);
    // The hand-out takes over the creation reference, so a new client arrives with a count of 1,
    // not 2.
    EXPECT_EQ(getRefCount(client), 1);
    // a class id matches by the part before its first "."
    EXPECT_TRUE(clientIsSameAs(client, "RemoteC.Other", CString("server-3")));
    // "RemoteC" agrees with "RemoteC.Sub" up to the first ".", so it is the different server that
    // makes this false.
    EXPECT_FALSE(clientIsSameAs(client, "RemoteC", CString("server-4")));
    // the same server again: the listed client with one reference more
    EXPECT_EQ(wrapper->create(CString("server-3")), client);
    EXPECT_EQ(getRefCount(client), 2);
    Helper::release(client);

    struct SCase
    {
        const char* name;
        bool result;
    };
    CTime time;
    Vorna::Component::ServerChallenge challenge;
    setLastError(0);
    // The initializer runs all eight calls, in order, before the loop looks at any result.
    // CTestClient overrides none of them, so these are the defaults of IClient.
    const SCase cases[] = {
        {"checkAuthority", client->checkAuthority("x")},
        {"getCurrentTime", client->getCurrentTime(time)},
        {"setCurrentTime", client->setCurrentTime(time, 0)},
        {"loginAgain", client->loginAgain(CString("x"))},
        {"checkAuthorityString", client->checkAuthorityString("x")},
        {"loginFirst", client->loginFirst()},
        {"getChallenge", client->getChallenge(challenge)},
        {"saveUserName", client->saveUserName(CString("x"))},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.result);
    }
    // Zero was set before the table was built, so the code comes from the calls in it.
    EXPECT_EQ(getLastError(), 0x10030010);
    EXPECT_EQ(challenge.data[0], 0);

    // The reference added by the second create() is already gone, so this is the last one and
    // destroys the client.
    Helper::release(client);
    EXPECT_EQ(clients.gone, 1);
    clients.unregisterFactory("Client");
}

// Keeps the arguments of the latest status call and counts the calls. Its method is bound into a
// StatusProc, so the signature has to fit that delegate.
struct SStatusLog
{
    void onStatus(void* data, ClassID clsid, TComPtr<IClient> client, IClient::Status status, int reason)
    {
        ++calls;
        lastData = data;
        // Copied into a string, so the text stays readable after the argument is gone.
        lastClass = clsid.c_str();
        // A bare pointer without a reference, so the log does not disturb the count checked after
        // the abort.
        lastClient = client.get();
        lastStatus = status;
        lastReason = reason;
    }
    int calls = 0;
    void* lastData = nullptr;
    std::string lastClass;
    IClient* lastClient = nullptr;
    int lastStatus = -1;
    int lastReason = 0;
};

TEST(IClientTest, AbortTellsTheStatusProceduresThenLogsOut)
{
    CTestClientFactory clients("RemoteD", true);
    clients.registerFactory("Client");
    IClient* none = nullptr;
    IClientFactoryWrap* wrapper =
        dynamic_cast<IClientFactoryWrap*>(Helper::getComponentFactory("Client", "RemoteD", CString(), none));
    ASSERT_NE(wrapper, nullptr);
    IClient* client = wrapper->create(CString("server-5"));
    ASSERT_NE(client, nullptr);

    SStatusLog log;
    // The same delegate value is used for attaching and detaching, as it is what identifies the
    // entry.
    const IClient::StatusProc proc(&SStatusLog::onStatus, &log);
    EXPECT_TRUE(client->attachStatusProc(proc));
    EXPECT_FALSE(client->attachStatusProc(proc));  // attached already
    // An empty delegate is refused, so there is nothing to detach for it.
    EXPECT_FALSE(client->attachStatusProc(IClient::StatusProc()));
    int marker = 0;
    // The custom data comes back as the first argument of the status call.
    client->setCustomData(&marker);
    EXPECT_EQ(client->getCustomData(), &marker);

    // Aborting makes one status call with the given reason and one logout, but takes no reference
    // away: the count stays 1 and the caller still has to release the client.
    EXPECT_TRUE(client->abort(9));
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.lastData, &marker);
    EXPECT_EQ(log.lastClass, "RemoteD");
    EXPECT_EQ(log.lastClient, client);
    EXPECT_EQ(log.lastStatus, IClient::statusAborted);
    EXPECT_EQ(log.lastReason, 9);
    EXPECT_EQ(static_cast<CTestClient*>(client)->logouts, 1);
    EXPECT_EQ(getRefCount(client), 1);

    EXPECT_TRUE(client->detachStatusProc(proc));
    // The entry went with the first detach, so a second one finds nothing.
    EXPECT_FALSE(client->detachStatusProc(proc));
    Helper::release(client);
    EXPECT_EQ(clients.gone, 1);
    clients.unregisterFactory("Client");
}

}  // namespace
