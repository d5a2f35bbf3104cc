// CSockAddrIPv4: an IPv4 endpoint (address and port) for the library's sockets.
#pragma once

#include <KXNet/SockAddr.h>

struct sockaddr_in;

namespace RQN {

// Owns one sockaddr_in record, allocated by each constructor and freed by the destructor; copies get
// their own. Everything at the interface is host order. Text that is not dotted IPv4 is resolved by
// the host-name resolver with a limit of 2000 ms, on the calling thread's time.
class CSockAddrIPv4 : public CSockAddr
{
public:
    // 0.0.0.0 port 0, family field 0 until a setter writes it.
    CSockAddrIPv4();
    CSockAddrIPv4(unsigned int ip, unsigned short port);
    // A text that cannot be resolved leaves 255.255.255.255 with port 0, which IsValid() rejects.
    CSockAddrIPv4(char const* ip, unsigned short port);
    explicit CSockAddrIPv4(sockaddr_in const& addr);
    CSockAddrIPv4(const CSockAddrIPv4& other);
    ~CSockAddrIPv4() override;

    CSockAddrIPv4& operator=(CSockAddrIPv4 const& other);
    // Both valid, same kind, address and port; an invalid address equals nothing, itself included.
    bool operator==(CSockAddrIPv4& other) const;

    // 0.
    int SetIp(unsigned int ip);
    // Null or empty text gives 0.0.0.0 and 0; a text that does not resolve gives 255.255.255.255 and -1.
    // The port is kept either way.
    int SetIp(char const* ip);
    int SetPort(unsigned short port);
    // -1 (port untouched) when the address part fails, else 0.
    int SetAddr(unsigned int ip, unsigned short port);
    int SetAddr(char const* ip, unsigned short port);
    int SetAddr(sockaddr_in const& addr);

    unsigned int GetIp() const;
    unsigned short GetPort() const override;
    sockaddr* GetAddr(sockaddr* storage) const override;
    // 16.
    int GetAddrLen() const override;
    // Null for a buffer shorter than 16 bytes.
    char* GetIpStr(char* buffer, unsigned int length) const override;
    // Any address but 255.255.255.255 is valid; that one only with a non-zero port.
    bool IsValid() const override;

private:
    sockaddr_in* m_addr;
};

}  // namespace RQN
