// CSockAddrIPv6: an IPv6 endpoint (address, port, flow information and scope id).
#pragma once

#include <KXNet/SockAddr.h>

struct sockaddr_in6;

namespace RQN {

// Owns one sockaddr_in6 record, allocated by each constructor and freed by the destructor. Text is
// resolved by the host-name resolver (limit 2000 ms); an IPv4-only name becomes ::ffff:a.b.c.d.
class CSockAddrIPv6 : public CSockAddr
{
public:
    CSockAddrIPv6();
    CSockAddrIPv6(char const* ip, unsigned short port);
    explicit CSockAddrIPv6(sockaddr_in6 const* addr);
    CSockAddrIPv6(const CSockAddrIPv6& other);
    ~CSockAddrIPv6() override;

    CSockAddrIPv6& operator=(CSockAddrIPv6 const& other);
    // Both valid, same kind, family, port and address bytes; flow information and scope id are ignored.
    bool operator==(CSockAddrIPv6& other) const;

    // Null text gives :: and 0; otherwise 0 when the text resolved, -1 (record untouched) when not.
    // The port is kept.
    int SetIp(char const* ip);
    int SetPort(unsigned short port);
    // Clears the record first; -1 when the text does not resolve.
    int SetAddr(char const* ip, unsigned short port);
    // -1 for null or a record of another family.
    int SetAddr(sockaddr_in6 const* addr);

    unsigned short GetPort() const override;
    sockaddr* GetAddr(sockaddr* storage) const override;
    // 28.
    int GetAddrLen() const override;
    // Null for a buffer shorter than 40 bytes, or when the text (with a scope name) does not fit.
    char* GetIpStr(char* buffer, unsigned int length) const override;
    // A non-zero port and an address other than ::.
    bool IsValid() const override;

private:
    sockaddr_in6* m_addr;
};

}  // namespace RQN
