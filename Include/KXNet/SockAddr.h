// CSockAddr: the abstract endpoint address that every socket of the library binds, connects and sends to.
#pragma once

struct sockaddr;

namespace RQN {

// One operating-system socket address of a given kind (1 IPv4, 2 IPv6). Ports and addresses at the
// interface are host order; the record inside keeps network order. No lock: one object per thread, or
// read-only sharing.
class CSockAddr
{
public:
    CSockAddr(const CSockAddr&) = delete;
    CSockAddr& operator=(const CSockAddr&) = delete;
    virtual ~CSockAddr();

    // 0 for the base, 1 IPv4, 2 IPv6.
    unsigned int GetType() const;

    // Copies the raw record into storage (at least GetAddrLen() bytes) and returns storage.
    virtual sockaddr* GetAddr(sockaddr* storage) const = 0;
    virtual int GetAddrLen() const = 0;
    // Numeric text of the address into buffer (length bytes, always terminated); null when the buffer
    // is null or shorter than the family's longest text plus terminator.
    virtual char* GetIpStr(char* buffer, unsigned int length) const = 0;
    virtual unsigned short GetPort() const = 0;
    virtual bool IsValid() const = 0;

    // True for an IPv4 address whose port is 1024 or below or one of the ports other services of
    // the camera world take (1900, 3800, 5000, 5050, 9999, 8090-8121, 37776-37778, 37780-37880, 39999).
    bool IsReserved();

protected:
    explicit CSockAddr(unsigned int type);
    void setType(unsigned int type);

private:
    unsigned int m_type;
};

}  // namespace RQN
