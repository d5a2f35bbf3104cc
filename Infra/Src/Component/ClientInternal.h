// The client record, the process-wide client list and the lookup's client branch.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include <Infra/Component/Client.h>
#include <Infra/Mutex.h>
#include <Infra/Signal.h>
#include <Infra/String.h>
#include <Infra/Time.h>

namespace Vorna {
namespace Infra {
class CTimer;
}

namespace Component {
namespace Detail {

struct SClientRecord
{
    SClientRecord(const char* clsid, const Infra::CString& serverName, bool madeByWrapper);

    const std::string classId;
    const Infra::CString server;
    std::atomic<uint32_t> state{0};  // 0 created, 1 logged in, 2 log-in to be repeated
    Infra::CMutex loginTimeMutex;
    Infra::CTime loginTime;                // guarded by loginTimeMutex
    std::atomic<uint64_t> lastActivityMs;  // CTime::getCurrentMilliSecond
    const bool wrapperMade;
    std::atomic<uintptr_t> inUse{0};
    std::atomic<void*> customData{nullptr};
    Infra::TSignal5<void*, ClassID, TComPtr<IClient>, IClient::Status, int> status{8};
};

// The clients made through the client factory, in insertion order, and the timer "ClientCheck" that
// sweeps idle ones out every 60 ms.
// Owns:      the list (no references of its own) and the timer; from first use until exit, when the timer
//            is stopped and waited for first.
// Locks:     the recursive list mutex guards the list; logout and destroy run after it is released.
class CClientInstanceList
{
public:
    static CClientInstanceList& instance();

    Infra::CRecursiveMutex& mutex() { return m_mutex; }
    std::list<IClient*>& clients() { return m_clients; }  // only under mutex()

    // The first client whose state is not 2 and that matches by server; no reference added.
    IClient* findClientInstance(const char* clsid, const Infra::CString& server);
    // Null is ignored.
    void insertClientInstance(IClient* client);
    // The timer procedure: drops the clients that are unused (state 0, not made by a wrapper, inactive for
    // over 300000 ms, fewer than 2 references).
    void removeIdleClientInstance(unsigned long unused);

private:
    CClientInstanceList();
    ~CClientInstanceList();

    Infra::CRecursiveMutex m_mutex;
    std::list<IClient*> m_clients;  // guarded by m_mutex
    Infra::CTimer* m_timer;         // destroyed first
};

bool storeCurrentUser(int userId);
// The lookup's client branch for a non-empty server name: a listed client logged in (again) when it
// needs it, or a new one logged in; null when that fails. One reference for the caller.
IClient* loggedInClient(const char* iid, ClassID clsid, const Infra::CString& server);

}  // namespace Detail
}  // namespace Component
}  // namespace Vorna
