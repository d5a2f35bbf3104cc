// IClient: a component reached through a logged-in connection to a named server; the client factory and
// the process-wide list of clients. No client class exists in this library and every lookup passes an
// empty server name, so this path stays idle; the release path and the lookup's client branch use it.
#pragma once

#include <cstdint>
#include <string>

#include <Infra/Component/ComPtr.h>
#include <Infra/Component/Component.h>
#include <Infra/Component/Unknown.h>
#include <Infra/Function.h>
#include <Infra/Mutex.h>
#include <Infra/String.h>
#include <Infra/Time.h>

namespace Vorna {
namespace Component {

namespace Detail {
struct SClientRecord;
}

// Filled by getChallenge; zeroed on construction.
struct ServerChallenge
{
    ServerChallenge();
    unsigned char data[64];
};

// A client is created with state 0 (created) and one reference, listed, logged in (state 1), possibly
// marked for a renewed login (state 2), and leaves the list when its count reaches 0; logout() then runs
// before destroy(). Counts are atomic; the record's state is read and written by the lookup's thread and
// the idle sweep's timer thread.
class IClient : public IUnknown
{
public:
    enum Status
    {
        statusNormal = 0,
        statusAborted = 2,  // emitted by abort()
    };
    using StatusProc = Infra::TFunction5<void, void*, ClassID, TComPtr<IClient>, Status, int>;

    class IFactory : public IFactoryUnknown
    {
    public:
        // A new client for the server (no reference taken over by anyone yet), or null.
        virtual IClient* create(const Infra::CString& server) = 0;
        // The first listed client of this factory's class id and that user id; no reference added.
        IClient* instance(int userId);
    };

    IClient();
    ~IClient() override;

    // Asked before a logged-in client is reused; true: log in again.
    virtual bool needRelogin() = 0;
    virtual bool login() = 0;
    // Called by abort() and when the last reference goes.
    virtual bool logout() = 0;
    // Fills the user id; callers preset -1.
    virtual bool getUserID(int& userId) = 0;
    // The defaults set last error 0x10030010 (not supported) and return false.
    virtual bool checkAuthority(const std::string& authority);
    virtual bool getCurrentTime(Infra::CTime& time);
    virtual bool setCurrentTime(const Infra::CTime& time, int toleranceSeconds);
    virtual bool loginAgain(const Infra::CString& password);
    virtual bool checkAuthorityString(const char* authority);
    virtual bool loginFirst();
    virtual bool getChallenge(ServerChallenge& challenge);
    // False for an empty procedure, one attached already, or when all 8 slots are taken.
    virtual bool attachStatusProc(const StatusProc& proc);
    // True when the procedure was attached.
    virtual bool detachStatusProc(const StatusProc& proc);

    // Stores nothing; false.
    bool saveUserName(const Infra::CString& name);
    bool getLoginTime(Infra::CTime& time);
    void setCustomData(void* data);
    void* getCustomData();
    bool getServerURI(Infra::CString& server);
    // Emits status 2 with the reason to the status procedures, then logs out; logout()'s result.
    bool abort(int reason);
    // The calling thread's current user id; 0 when never set.
    static int getCurrentUserID();

private:
    friend struct Detail::SClientRecord;
    friend Detail::SClientRecord* clientRecord(IClient* client);
    friend void clientCreateInternal(IClient* client, const char* clsid, const Infra::CString& server,
                                     bool wrapperMade);
    Detail::SClientRecord* m_record;  // null until the client factory fills it
};

// Wraps a registered client factory for lookups of interface "Client".
class IClientFactoryWrap : public IClient::IFactory
{
public:
    explicit IClientFactoryWrap(IClient::IFactory* factory);
    const char* clsid() override;
    // A client for the server made by the wrapped factory (in use at once), or the listed one of the same
    // class id and server with one reference more; null without an error code when none was made.
    IClient* create(const Infra::CString& server) override;
    IClient::IFactory* wrapped() const { return m_factory; }

    // Serialises client creation.
    static Infra::CRecursiveMutex m_clientMutex;

private:
    IClient::IFactory* m_factory;
};

// The record of a client; null before clientCreateInternal.
Detail::SClientRecord* clientRecord(IClient* client);
void clientCreateInternal(IClient* client, const char* clsid, const Infra::CString& server, bool wrapperMade);
// Class id beginning with the part of clsid before its first "." (all of it without one), same server.
bool clientIsSameAs(IClient* client, const char* clsid, const Infra::CString& server);
// Same class id, and getUserID gives userId.
bool clientIsSameAs(IClient* client, const char* clsid, int userId);
// Logs in: state 1 and the login time on success.
bool clientLogin(IClient* client);

namespace ClientFactory {
// The first listed client that matches, with one reference added; null when none.
IClient* getAndMakeClientInstance(ClassID clsid, const Infra::CString& server);
IClient* getAndMakeClientInstance(ClassID clsid, int userId);
// The listed client of the factory registered under "Client" for clsid and server (one reference added),
// or a new one (two references: creation and caller), listed and made the current user. Null with last
// error 0x10030002 when no client factory is registered and 0x10030003 when it made none.
IClient* createAndMakeClientObject(ClassID clsid, const Infra::CString& server);
// The first time for a client: marks it in use and drops its creation reference. Null is ignored.
void markClientUsing(IClient* client);
// The wrapper of a client factory (one per factory, kept until exit); null for null or a factory of
// another kind.
IClientFactoryWrap* wrapClientFactory(IFactoryUnknown* factory);
// Drops one reference; at 0 the client leaves the list, then logs out and is destroyed. The new count.
int releaseClientObject(IClient* client);
}  // namespace ClientFactory

}  // namespace Component
}  // namespace Vorna
