// CGetHostByName: address text to socket address with a time limit, and socket address to numeric text.
#pragma once

#include <string>

struct sockaddr;
struct addrinfo;

namespace Vorna {
namespace Infra {
class CTimer;
}
}  // namespace Vorna

namespace RQN {

// Process-wide resolver with 10 request slots. Dotted IPv4 text is converted on the caller's thread;
// anything else is resolved with getaddrinfo on a timer thread while the caller waits, so a slow name
// service costs the caller at most its limit.
// Owns:      the slots, each with its timer "GetHostByName"; from Instance() until Destroy() or exit.
// Calls in:  GetAddressInfo and GetAddrNameInfo from any thread at once; Destroy() only when no request
//            is in progress (the socket library's environment tear-down).
// Calls out: nothing; failures go to the print log (library tag "DADAD").
// Locks:     one mutex guards every slot; it is never held across getaddrinfo or a wait.
// A slot is handed to a new request only when its resolution has ended and its waiter has returned,
// so a caller never reads another request's answer.
class CGetHostByName
{
public:
    static CGetHostByName* Instance();
    static void Destroy();

    // Fills storage (storageBytes long) with the address of host in family (AF_INET or AF_INET6) and
    // returns true. limitMs bounds the wait (0: none). Only the family and address fields are written by
    // the dotted IPv4 path (the port stays); a resolved address is copied whole. False when the text is
    // empty, the storage is too short for the family, all slots are busy, the limit passed or the name did
    // not resolve; storage is then untouched.
    static bool GetAddressInfo(char const* host, int family, sockaddr* storage, unsigned int storageBytes,
                               unsigned int limitMs);
    // getnameinfo into buffer (no service), numeric with the flag; true on success.
    static bool GetAddrNameInfo(sockaddr const* addr, int addrBytes, char* buffer, int bufferBytes, bool numeric);

    // The waiting half of GetAddressInfo for text that is not dotted IPv4.
    bool getAddressInfoAsync(char const* host, int family, sockaddr* storage, unsigned int storageBytes,
                             unsigned int limitMs);
    // A slot's timer callback: resolves the slot's request on a timer thread.
    void onTimer(unsigned long slot);

    struct Request;

private:
    CGetHostByName();
    ~CGetHostByName();
    CGetHostByName(const CGetHostByName&) = delete;
    CGetHostByName& operator=(const CGetHostByName&) = delete;

    struct Impl;
    Impl* m_impl;
};

namespace Detail {
// Seam for tests, which must not depend on the machine's name service: getaddrinfo's and freeaddrinfo's
// contracts. Null restores the real ones. Set only while no resolution runs.
using GetAddrInfoFunction = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
using FreeAddrInfoFunction = void (*)(addrinfo* result);
void setAddrInfoSeam(GetAddrInfoFunction getAddrInfo, FreeAddrInfoFunction freeAddrInfo);
}  // namespace Detail

}  // namespace RQN
