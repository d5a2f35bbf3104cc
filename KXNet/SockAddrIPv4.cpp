#include <KXNet/SockAddrIPv4.h>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <KXNet/GetHostByName.h>

namespace RQN {

namespace {
constexpr unsigned int kResolveLimitMs = 2000;
constexpr unsigned int kBroadcast = 0xFFFFFFFFu;
}  // namespace

CSockAddrIPv4::CSockAddrIPv4()
    : CSockAddr(1)
    , m_addr(new sockaddr_in())
{}

CSockAddrIPv4::CSockAddrIPv4(unsigned int ip, unsigned short port)
    : CSockAddrIPv4()
{
    SetAddr(ip, port);
}

CSockAddrIPv4::CSockAddrIPv4(char const* ip, unsigned short port)
    : CSockAddrIPv4()
{
    // A constructor cannot return the result. After a failed lookup the port is still 0, so
    // IsValid gives false.
    SetAddr(ip, port);
}

CSockAddrIPv4::CSockAddrIPv4(sockaddr_in const& addr)
    : CSockAddrIPv4()
{
    std::memcpy(m_addr, &addr, sizeof(sockaddr_in));
}

CSockAddrIPv4::CSockAddrIPv4(const CSockAddrIPv4& other)
    : CSockAddrIPv4()
{
    // Copies the values into a separate record; a shared pointer would be deleted by both
    // destructors.
    SetIp(other.GetIp());
    SetPort(other.GetPort());
}

CSockAddrIPv4::~CSockAddrIPv4()
{
    delete m_addr;
}

CSockAddrIPv4& CSockAddrIPv4::operator=(CSockAddrIPv4 const& other)
{
    if (this != &other)
        SetAddr(other.GetIp(), other.GetPort());
    return *this;
}

bool CSockAddrIPv4::operator==(CSockAddrIPv4& other) const
{
    // An invalid address equals nothing, not even itself.
    return IsValid() && other.IsValid() && GetType() == other.GetType() && GetIp() == other.GetIp() &&
           GetPort() == other.GetPort();
}

int CSockAddrIPv4::SetIp(unsigned int ip)
{
    m_addr->sin_family = AF_INET;
    // For example, 0x7F000001 is stored as the bytes 127, 0, 0, 1.
    m_addr->sin_addr.s_addr = htonl(ip);
    return 0;
}

int CSockAddrIPv4::SetIp(char const* ip)
{
    m_addr->sin_family = AF_INET;
    if (ip == nullptr || ip[0] == '\0') {
        m_addr->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    // resolved into a scratch record: a resolver result carries port 0, and ours is kept
    sockaddr_in resolved{};
    if (!CGetHostByName::GetAddressInfo(ip, AF_INET, reinterpret_cast<sockaddr*>(&resolved), sizeof(resolved),
                                        kResolveLimitMs)) {
        m_addr->sin_addr.s_addr = htonl(kBroadcast);
        return -1;
    }
    m_addr->sin_addr = resolved.sin_addr;
    return 0;
}

int CSockAddrIPv4::SetPort(unsigned short port)
{
    m_addr->sin_port = htons(port);
    return 0;
}

int CSockAddrIPv4::SetAddr(unsigned int ip, unsigned short port)
{
    setType(1);
    if (SetIp(ip) < 0)
        return -1;
    return SetPort(port);
}

int CSockAddrIPv4::SetAddr(char const* ip, unsigned short port)
{
    setType(1);
    // A failed lookup leaves the old port in place.
    if (SetIp(ip) < 0)
        return -1;
    return SetPort(port);
}

int CSockAddrIPv4::SetAddr(sockaddr_in const& addr)
{
    std::memset(m_addr, 0, sizeof(sockaddr_in));
    setType(1);
    // Taken over as it stands, with address and port already in network order.
    std::memcpy(m_addr, &addr, sizeof(sockaddr_in));
    return 0;
}

unsigned int CSockAddrIPv4::GetIp() const
{
    return ntohl(m_addr->sin_addr.s_addr);
}

unsigned short CSockAddrIPv4::GetPort() const
{
    return ntohs(m_addr->sin_port);
}

sockaddr* CSockAddrIPv4::GetAddr(sockaddr* storage) const
{
    // The storage needs room for a whole sockaddr_in; null is accepted and returned.
    if (storage != nullptr)
        std::memcpy(storage, m_addr, sizeof(sockaddr_in));
    return storage;
}

int CSockAddrIPv4::GetAddrLen() const
{
    return static_cast<int>(sizeof(sockaddr_in));
}

char* CSockAddrIPv4::GetIpStr(char* buffer, unsigned int length) const
{
    if (buffer == nullptr || length < INET_ADDRSTRLEN)
        return nullptr;
    // the record is IPv4 whatever its family field says (a default object has 0 there)
    sockaddr_in record = *m_addr;
    record.sin_family = AF_INET;
    if (!CGetHostByName::GetAddrNameInfo(reinterpret_cast<const sockaddr*>(&record), sizeof(record), buffer,
                                         static_cast<int>(length), true))
        return nullptr;
    buffer[length - 1] = '\0';
    return buffer;
}

bool CSockAddrIPv4::IsValid() const
{
    return GetIp() != kBroadcast || GetPort() != 0;
}

}  // namespace RQN
