#include <KXNet/GetHostByName.h>

#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "Infra/Src/PrintLogDetail.h"

namespace RQN {

namespace {
const char* const kSource = "KXNet/GetHostByName";
}  // namespace

struct CGetHostByName::Request
{};

struct CGetHostByName::Impl
{};

CGetHostByName::CGetHostByName()
    : m_impl(new Impl())
{}

CGetHostByName::~CGetHostByName()
{
    delete m_impl;
}

CGetHostByName* CGetHostByName::Instance()
{
    static CGetHostByName instance;
    return &instance;
}

void CGetHostByName::Destroy()
{}

bool CGetHostByName::GetAddressInfo(char const* host, int family, sockaddr* storage, unsigned int storageBytes,
                                    unsigned int limitMs)
{
    if (host == nullptr || host[0] == '\0' || storage == nullptr ||
        (family == AF_INET6 && storageBytes < sizeof(sockaddr_in6)) ||
        (family == AF_INET && storageBytes < sizeof(sockaddr_in))) {
        INFRA_PRINT_TID(Vorna::Infra::logLevelError, kSource,
                        "GetHostByName failed, bad name or buffer too small, family %d, size %u\n", family,
                        storageBytes);
        return false;
    }
    if (family == AF_INET) {
        const in_addr_t converted = inet_addr(host);
        if (converted != INADDR_NONE) {
            sockaddr_in* out = reinterpret_cast<sockaddr_in*>(storage);
            out->sin_family = AF_INET;
            out->sin_addr.s_addr = converted;
            return true;
        }
    }
    return Instance()->getAddressInfoAsync(host, family, storage, storageBytes, limitMs);
}

bool CGetHostByName::GetAddrNameInfo(sockaddr const* addr, int addrBytes, char* buffer, int bufferBytes, bool numeric)
{
    if (addr == nullptr || buffer == nullptr || addrBytes <= 0 || bufferBytes <= 0)
        return false;
    return getnameinfo(addr, static_cast<socklen_t>(addrBytes), buffer, static_cast<socklen_t>(bufferBytes), nullptr, 0,
                       numeric ? NI_NUMERICHOST : 0) == 0;
}

// Names are not resolved yet: only dotted IPv4 text converts.
bool CGetHostByName::getAddressInfoAsync(char const* host, int, sockaddr*, unsigned int, unsigned int)
{
    INFRA_PRINT_TID(Vorna::Infra::logLevelError, kSource, "getAddr [%s] failed, hostname can't resolved.", host);
    return false;
}

void CGetHostByName::onTimer(unsigned long)
{}

namespace Detail {
void setAddrInfoSeam(GetAddrInfoFunction, FreeAddrInfoFunction)
{}
}  // namespace Detail

}  // namespace RQN
