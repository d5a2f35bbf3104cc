/*
 * Keeps one IPv6 socket address and its port in a heap sockaddr_in6 owned by the object, and
 * converts it to and from text. The record starts zeroed and has no family until a setter fills it
 * in. Text goes through CGetHostByName in both directions; the port is stored in network byte
 * order and handed out in host order. GetAddr copies the record out for the socket calls of
 * CSockDgram and CSockStream.
 */
#include <KXNet/SockAddrIPv6.h>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <KXNet/GetHostByName.h>

namespace RQN {

namespace {
constexpr unsigned int kResolveLimitMs = 2000;
// Eight groups of four hex digits and seven colons make 39 characters; the terminator is the 40th.
constexpr unsigned int kTextBytes = 40;
}  // namespace

CSockAddrIPv6::CSockAddrIPv6()
    : CSockAddr(2)
    , m_addr(new sockaddr_in6())
{}

CSockAddrIPv6::CSockAddrIPv6(char const* ip, unsigned short port)
    : CSockAddrIPv6()
{
    SetAddr(ip, port);
}

CSockAddrIPv6::CSockAddrIPv6(sockaddr_in6 const* addr)
    : CSockAddrIPv6()
{
    SetAddr(addr);
}

CSockAddrIPv6::CSockAddrIPv6(const CSockAddrIPv6& other)
    : CSockAddrIPv6()
{
    setType(other.GetType());
    sockaddr_in6 record{};
    other.GetAddr(reinterpret_cast<sockaddr*>(&record));
    SetAddr(&record);
}

CSockAddrIPv6::~CSockAddrIPv6()
{
    delete m_addr;
}

// The record is copied, never the pointer, since two destructors would otherwise delete the same
// memory.
CSockAddrIPv6& CSockAddrIPv6::operator=(CSockAddrIPv6 const& other)
{
    if (this != &other) {
        setType(other.GetType());
        if (other.m_addr->sin6_family == AF_INET6)
            std::memcpy(m_addr, other.m_addr, sizeof(sockaddr_in6));
    }
    return *this;
}

bool CSockAddrIPv6::operator==(CSockAddrIPv6& other) const
{
    return IsValid() && other.IsValid() && GetType() == other.GetType() &&
           m_addr->sin6_family == other.m_addr->sin6_family && m_addr->sin6_port == other.m_addr->sin6_port &&
           std::memcmp(&m_addr->sin6_addr, &other.m_addr->sin6_addr, sizeof(in6_addr)) == 0;
}

int CSockAddrIPv6::SetIp(char const* ip)
{
    if (ip == nullptr) {
        m_addr->sin6_family = AF_INET6;
        m_addr->sin6_addr = in6addr_any;
        return 0;
    }
    // The resolver gets the whole record to fill, so the port is saved here and put back
    // afterwards.
    const in_port_t port = m_addr->sin6_port;
    if (!CGetHostByName::GetAddressInfo(ip, AF_INET6, reinterpret_cast<sockaddr*>(m_addr), sizeof(sockaddr_in6),
                                        kResolveLimitMs))
        return -1;
    m_addr->sin6_family = AF_INET6;
    m_addr->sin6_port = port;
    return 0;
}

int CSockAddrIPv6::SetPort(unsigned short port)
{
    m_addr->sin6_family = AF_INET6;
    m_addr->sin6_port = htons(port);
    return 0;
}

int CSockAddrIPv6::SetAddr(char const* ip, unsigned short port)
{
    std::memset(m_addr, 0, sizeof(sockaddr_in6));
    if (SetIp(ip) < 0)
        return -1;
    return SetPort(port);
}

int CSockAddrIPv6::SetAddr(sockaddr_in6 const* addr)
{
    if (addr == nullptr || addr->sin6_family != AF_INET6)
        return -1;
    std::memcpy(m_addr, addr, sizeof(sockaddr_in6));
    return 0;
}

unsigned short CSockAddrIPv6::GetPort() const
{
    return ntohs(m_addr->sin6_port);
}

// storage must have room for a whole sockaddr_in6 (28 bytes), which a plain sockaddr does not
// have.
sockaddr* CSockAddrIPv6::GetAddr(sockaddr* storage) const
{
    if (storage != nullptr)
        std::memcpy(storage, m_addr, sizeof(sockaddr_in6));
    return storage;
}

int CSockAddrIPv6::GetAddrLen() const
{
    return static_cast<int>(sizeof(sockaddr_in6));
}

char* CSockAddrIPv6::GetIpStr(char* buffer, unsigned int length) const
{
    if (buffer == nullptr || length < kTextBytes)
        return nullptr;
    // The family is set on a copy, so an address still without one can be printed while this
    // object stays unchanged.
    sockaddr_in6 record = *m_addr;
    record.sin6_family = AF_INET6;
    if (!CGetHostByName::GetAddrNameInfo(reinterpret_cast<const sockaddr*>(&record), sizeof(record), buffer,
                                         static_cast<int>(length), true))
        return nullptr;
    buffer[length - 1] = '\0';
    return buffer;
}

bool CSockAddrIPv6::IsValid() const
{
    static const in6_addr any = IN6ADDR_ANY_INIT;
    return m_addr->sin6_port != 0 && std::memcmp(&m_addr->sin6_addr, &any, sizeof(in6_addr)) != 0;
}

}  // namespace RQN
