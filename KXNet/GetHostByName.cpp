/*
 * Resolves host names under a time limit by running the blocking lookup in a timer callback while
 * the caller waits on a semaphore. GetAddressInfo answers dotted IPv4 text itself; for other names
 * it counts itself as a user of the shared instance and claims one of a fixed set of request
 * slots. onTimer performs the lookup, stores the address in the slot and wakes the waiter, which
 * copies it out. A caller may give up early, so a slot is reused only after lookup, waiter and
 * callback have all ended. The instance lock covers lifetime and Impl::mutex covers the slots; the
 * two are never held together.
 */
#include <KXNet/GetHostByName.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <Infra/Function.h>
#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/Time.h>
#include <Infra/Timer.h>

#include "Infra/Src/PrintLogDetail.h"

namespace RQN {

using Vorna::Infra::CMutex;
using Vorna::Infra::CSemaphore;
using Vorna::Infra::CTime;
using Vorna::Infra::CTimer;
using Vorna::Infra::logLevelError;
using Vorna::Infra::logLevelWarn;
using Vorna::Infra::TFunction1;
using Guard = Vorna::Infra::Detail::TScopedLock<CMutex>;

namespace {

const char* const kSource = "KXNet/GetHostByName";
// The number of requests that can be open at once; one more fails immediately instead of queueing.
// A timed-out request still counts until its lookup ends.
constexpr unsigned int kSlots = 10;
// Room for the larger of the two address forms, so a sockaddr_in fits as well.
constexpr unsigned int kResultBytes = sizeof(sockaddr_in6);

// Atomic because timer callbacks load these while setAddrInfoSeam may store new ones.
std::atomic<Detail::GetAddrInfoFunction> g_getAddrInfo{&::getaddrinfo};
std::atomic<Detail::FreeAddrInfoFunction> g_freeAddrInfo{&::freeaddrinfo};

// Guards the instance pointer and the users of each instance; made at first use, kept until exit.
CMutex& instanceMutex()
{
    // Never deleted, so it remains usable for code that runs during static destruction.
    static CMutex* mutex = new CMutex();
    return *mutex;
}
CGetHostByName* g_instance = nullptr;  // guarded by instanceMutex()

// The first result of family with an address: up to kResultBytes of it into out; its length, 0 if none.
unsigned int firstOfFamily(const addrinfo* list, int family, unsigned char* out)
{
    for (const addrinfo* p = list; p != nullptr; p = p->ai_next) {
        if (p->ai_family != family || p->ai_addr == nullptr || p->ai_addrlen == 0)
            continue;
        const unsigned int bytes = p->ai_addrlen < kResultBytes ? p->ai_addrlen : kResultBytes;
        std::memcpy(out, p->ai_addr, bytes);
        return bytes;
    }
    return 0;
}

}  // namespace

// One request slot. Every field but the two objects is guarded by Impl::mutex.
struct CGetHostByName::Request
{
    std::string host;
    int family = 0;
    bool busy = false;     // its resolution has not ended
    bool waiting = false;  // its waiter has not returned
    bool done = false;
    bool ok = false;
    uint32_t length = 0;
    unsigned char result[kResultBytes] = {};
    CTimer* timer = nullptr;         // "GetHostByName", runs onTimer
    CSemaphore* finished = nullptr;  // posted by onTimer after done is set
};

struct CGetHostByName::Impl
{
    CMutex mutex;
    Request slots[kSlots];
    // Index of the slot handed out last; the next search begins behind it.
    unsigned int last = 0;  // guarded by mutex
    int users = 0;          // requests in progress; guarded by instanceMutex()
    bool detached = false;  // Destroy() ran while users remained; guarded by instanceMutex()
};

CGetHostByName::CGetHostByName()
    : m_impl(new Impl())
{
    for (Request& slot : m_impl->slots) {
        slot.timer = new CTimer("GetHostByName");
        // Starts at zero, so that a waiter sleeps until onTimer posts.
        slot.finished = new CSemaphore(0);
    }
}

CGetHostByName::~CGetHostByName()
{
    // the timers first: a running resolution is waited for
    for (Request& slot : m_impl->slots) {
        slot.timer->stopAndWait();
        delete slot.timer;
        slot.timer = nullptr;
    }
    // Only after every timer has stopped, because a callback's last step posts to its slot's
    // semaphore.
    for (Request& slot : m_impl->slots)
        delete slot.finished;
    delete m_impl;
}

// The returned pointer is not counted in users, so it may be used only until Destroy() is called.
CGetHostByName* CGetHostByName::Instance()
{
    Guard guard(instanceMutex());
    if (g_instance == nullptr)
        g_instance = new CGetHostByName();
    return g_instance;
}

void CGetHostByName::Destroy()
{
    CGetHostByName* gone = nullptr;
    {
        Guard guard(instanceMutex());
        if (g_instance == nullptr)
            return;
        // With requests in progress the instance is only marked; GetAddressInfo deletes it when
        // the count falls to zero. Clearing g_instance keeps new requests from joining it, and the
        // next one creates a fresh instance.
        if (g_instance->m_impl->users == 0)
            gone = g_instance;
        else
            g_instance->m_impl->detached = true;  // the last request in progress deletes it
        g_instance = nullptr;
    }
    // Deleted outside the lock, since the destructor waits for running lookups and would otherwise
    // block everyone who needs the instance.
    delete gone;
}

bool CGetHostByName::GetAddressInfo(char const* host, int family, sockaddr* storage, unsigned int storageBytes,
                                    unsigned int limitMs)
{
    // Only the two IP families have their buffer size checked here; getAddressInfoAsync compares
    // the length actually found for every family.
    if (host == nullptr || host[0] == '\0' || storage == nullptr ||
        (family == AF_INET6 && storageBytes < sizeof(sockaddr_in6)) ||
        (family == AF_INET && storageBytes < sizeof(sockaddr_in))) {
        INFRA_PRINT_TID(logLevelError, kSource,
                        "GetHostByName failed, bad name or buffer too small, family %d, size %u\n", family,
                        storageBytes);
        return false;
    }
    if (family == AF_INET) {
        const in_addr_t converted = ::inet_addr(host);
        if (converted != INADDR_NONE) {
            sockaddr_in* out = reinterpret_cast<sockaddr_in*>(storage);
            out->sin_family = AF_INET;
            out->sin_addr.s_addr = converted;
            return true;
        }
    }

    // the instance stays while this request uses it, even through a Destroy() meanwhile
    CGetHostByName* resolver = nullptr;
    {
        Guard guard(instanceMutex());
        if (g_instance == nullptr)
            g_instance = new CGetHostByName();
        resolver = g_instance;
        // Raised under the lock that Destroy() takes to read it, so the instance cannot be deleted
        // between being found and being counted.
        ++resolver->m_impl->users;
    }
    const bool ok = resolver->getAddressInfoAsync(host, family, storage, storageBytes, limitMs);
    bool last = false;
    {
        Guard guard(instanceMutex());
        // Both conditions are needed: an instance that is idle but not detached stays for later
        // requests. Once detached it gains no new users, so just one request sees the count reach
        // zero.
        last = --resolver->m_impl->users == 0 && resolver->m_impl->detached;
    }
    if (last)
        delete resolver;
    return ok;
}

bool CGetHostByName::GetAddrNameInfo(sockaddr const* addr, int addrBytes, char* buffer, int bufferBytes, bool numeric)
{
    if (addr == nullptr || buffer == nullptr || addrBytes <= 0 || bufferBytes <= 0)
        return false;
    // This runs in the caller's thread with no time limit. NI_NUMERICHOST formats the address
    // without a name lookup.
    return ::getnameinfo(addr, static_cast<socklen_t>(addrBytes), buffer, static_cast<socklen_t>(bufferBytes), nullptr,
                         0, numeric ? NI_NUMERICHOST : 0) == 0;
}

// Blocks the caller until the lookup ends or limitMs has passed; a limit of 0 waits for as long as
// the lookup takes.
bool CGetHostByName::getAddressInfoAsync(char const* host, int family, sockaddr* storage, unsigned int storageBytes,
                                         unsigned int limitMs)
{
    if (host == nullptr || storage == nullptr)
        return false;
    Request* slot = nullptr;
    unsigned int index = 0;
    {
        Guard guard(m_impl->mutex);
        // Goes round the ring from the slot after last and tries last itself at the end: with last
        // = 8 the order is 9, 0, 1 and so on up to 8.
        for (unsigned int k = 1; k <= kSlots && slot == nullptr; ++k) {
            const unsigned int i = (m_impl->last + k) % kSlots;
            Request& candidate = m_impl->slots[i];
            // free only when its resolution, its waiter and its timer's callback have all ended
            if (!candidate.busy && !candidate.waiting && !candidate.timer->isRunning()) {
                slot = &candidate;
                index = i;
            }
        }
        if (slot != nullptr) {
            // Claimed under the same lock as the test above, so two callers cannot take one slot.
            // done is cleared before the timer starts, or the wait loop could accept the previous
            // request's result.
            slot->busy = true;
            slot->waiting = true;
            slot->done = false;
            slot->ok = false;
            slot->host = host;
            slot->family = family;
            slot->length = 0;
            std::memset(slot->result, 0, sizeof(slot->result));
            m_impl->last = index;
            // Posts remain when an earlier waiter timed out or saw done without pending; left in
            // place they would end this request's waits early.
            while (slot->finished->tryPend() == 0) {
            }  // a post left over from the slot's previous request
        }
    }
    if (slot == nullptr) {
        INFRA_PRINT_TID(logLevelWarn, kSource, "getAddr [%s] failed, there is no more resource to deal the request!\n",
                        host);
        return false;
    }
    // index comes back as onTimer's argument. When the start fails no callback will clear busy, so
    // both flags are released here to keep the slot from being lost.
    if (!slot->timer->start(TFunction1<void, unsigned long>(&CGetHostByName::onTimer, this), 0, 0, index, 0)) {
        Guard guard(m_impl->mutex);
        slot->busy = false;
        slot->waiting = false;
        guard.unlock();
        INFRA_PRINT_TID(logLevelError, kSource, "getAddr [%s] failed, hostname can't resolved.", host);
        return false;
    }

    const unsigned long start = CTime::getCurrentMilliSecond();
    for (;;) {
        Guard guard(m_impl->mutex);
        // done is tested before the time limit, so a result that is already there is delivered
        // even when the limit has just passed.
        if (slot->done) {
            const bool ok = slot->ok;
            const uint32_t length = slot->length;
            // Copied out before waiting is cleared, because after the unlock the slot may go to
            // another request that wipes its result.
            unsigned char result[kResultBytes];
            std::memcpy(result, slot->result, sizeof(result));
            slot->waiting = false;
            guard.unlock();
            if (!ok) {
                INFRA_PRINT_TID(logLevelError, kSource, "getAddr [%s] failed, hostname can't resolved.", host);
                return false;
            }
            if (length > storageBytes) {
                INFRA_PRINT_TID(logLevelError, kSource,
                                "getAddr [%s] failed, the buffer too small, size %u, addr_len %u\n", host, storageBytes,
                                length);
                return false;
            }
            std::memcpy(storage, result, length);
            return true;
        }
        const unsigned long elapsed = CTime::getCurrentMilliSecond() - start;
        if (limitMs != 0 && elapsed >= limitMs) {
            slot->waiting = false;  // the resolution keeps the slot until it ends
            guard.unlock();
            INFRA_PRINT_TID(logLevelError, kSource, "getAddr [%s] failed, request timeout! timeout %u\n", host,
                            limitMs);
            return false;
        }
        guard.unlock();
        // woken by the resolution's end; the bound keeps the time limit checked at least every 10 ms
        slot->finished->pend(10);
    }
}

void CGetHostByName::onTimer(unsigned long slotIndex)
{
    if (slotIndex >= kSlots)
        return;
    Request& slot = m_impl->slots[slotIndex];
    // Working on copies lets the lookup, which may block for a long time, run without the mutex,
    // so other requests and this one's waiter can proceed.
    std::string host;
    int family = 0;
    {
        Guard guard(m_impl->mutex);
        host = slot.host;
        family = slot.family;
    }

    // Loaded once per request: a replacement installed during the lookup does not change which
    // function releases its list.
    const Detail::GetAddrInfoFunction lookup = g_getAddrInfo.load();
    const Detail::FreeAddrInfoFunction release = g_freeAddrInfo.load();
    unsigned char result[kResultBytes] = {};
    unsigned int length = 0;
    addrinfo hints{};
    hints.ai_family = family;
    // Fixing type and protocol avoids getting each address once for every socket type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int error = lookup(host.c_str(), nullptr, &hints, &found);
    if (error == 0) {
        // A successful lookup without an address of the wanted family leaves length at 0, which
        // the waiter sees as a failure. The IPv4 attempt below follows only a lookup that returned
        // an error.
        length = firstOfFamily(found, family, result);
    } else if (family == AF_INET6) {
        INFRA_PRINT_TID(logLevelError, kSource, "getaddrinfo failed for ipv6, try ipv4, host %s, err %d!\n",
                        host.c_str(), error);
        hints.ai_family = AF_INET;
        // Cleared because a failed lookup need not leave a usable pointer in found.
        found = nullptr;
        error = lookup(host.c_str(), nullptr, &hints, &found);
        if (error != 0) {
            INFRA_PRINT_TID(logLevelError, kSource, "getaddrinfo failed, host %s, err %d!\n", host.c_str(), error);
        } else {
            unsigned char ipv4[kResultBytes] = {};
            // A shorter entry would not hold the whole IPv4 address, so it is treated as no
            // result.
            if (firstOfFamily(found, AF_INET, ipv4) >= sizeof(sockaddr_in)) {
                // an IPv4-only name as the IPv4-mapped IPv6 address ::ffff:a.b.c.d
                sockaddr_in from{};
                std::memcpy(&from, ipv4, sizeof(from));
                sockaddr_in6 mapped{};
                mapped.sin6_family = AF_INET6;
                mapped.sin6_addr.s6_addr[10] = 0xFF;
                mapped.sin6_addr.s6_addr[11] = 0xFF;
                std::memcpy(&mapped.sin6_addr.s6_addr[12], &from.sin_addr.s_addr, 4);
                std::memcpy(result, &mapped, sizeof(mapped));
                length = sizeof(mapped);
            }
        }
    } else {
        INFRA_PRINT_TID(logLevelError, kSource, "getaddrinfo failed, host %s, err %d!\n", host.c_str(), error);
    }
    // error belongs to the lookup made last, so a list is released only when that one succeeded.
    if (error == 0 && found != nullptr)
        release(found);

    // Stopped while busy still holds the slot, so that this cannot hit a timer already started for
    // a later request.
    slot.timer->stop();
    {
        // The result and done change under one lock, so a waiter sees either nothing or the
        // complete answer. If it has timed out already, clearing busy is what makes the slot
        // available again.
        Guard guard(m_impl->mutex);
        std::memcpy(slot.result, result, sizeof(result));
        slot.length = length;
        slot.ok = length != 0;
        slot.done = true;
        slot.busy = false;
    }
    // Posted after the unlock, so that the woken waiter finds the mutex free. The semaphore
    // outlives this call because the destructor waits for the callback first.
    slot.finished->post();
}

namespace Detail {

// A null argument restores the system function. The two belong together, since lists made by the
// first are handed to the second.
void setAddrInfoSeam(GetAddrInfoFunction getAddrInfo, FreeAddrInfoFunction freeAddrInfo)
{
    g_getAddrInfo.store(getAddrInfo != nullptr ? getAddrInfo : &::getaddrinfo);
    g_freeAddrInfo.store(freeAddrInfo != nullptr ? freeAddrInfo : &::freeaddrinfo);
}

}  // namespace Detail

}  // namespace RQN
