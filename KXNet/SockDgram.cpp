/*
 * Sends and receives UDP datagrams over IPv4 or IPv6, with optional multicast membership. Open
 * takes the address family from the local address, creates and binds the socket, and joins the
 * group when that address is a multicast one. SetRemote stores the destination that Send falls
 * back on and may also connect the socket to it. Impl holds the family flag, the destination and
 * the group; the multicast calls read the flag to choose between IPv4 and IPv6 socket options.
 * Closing an open socket clears all three, and Open closes first, so SetRemote has to be repeated
 * after each reopening.
 */
#include <KXNet/SockDgram.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <KXNet/GetHostByName.h>
#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockAddrIPv6.h>

#include "Log/KxLog.h"

namespace RQN {

namespace {

constexpr int kBufferBytes = 256000;
// Given as the IPv4 group, this value selects the group stored by Open instead of naming an
// address.
constexpr unsigned int kRememberedGroup = 0xFFFFFFFFu;
constexpr unsigned int kResolveLimitMs = 2000;
constexpr size_t kGroupTextBytes = 64;

bool isMulticastIPv4(unsigned int ip)
{
    return (ip & 0xF0000000u) == 0xE0000000u;
}

// An IPv6 multicast address begins with the byte 0xFF, as ff02::1 does. The byte is read from a
// copy made by GetAddr.
bool isMulticastIPv6(const CSockAddrIPv6& addr)
{
    sockaddr_in6 raw{};
    addr.GetAddr(reinterpret_cast<sockaddr*>(&raw));
    return raw.sin6_addr.s6_addr[0] == 0xFF;
}

// The scope id of the first IPv6 result for text; false when there is none.
bool scopeOf(const char* text, unsigned int& scope)
{
    // The zone part of the text supplies the scope: fe80::1%2 gives 2, while :: has no zone and
    // gives 0. The hints restrict the lookup to IPv6, so a dotted IPv4 text finds nothing.
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    const bool ok =
        found->ai_family == AF_INET6 && found->ai_addr != nullptr && found->ai_addrlen >= sizeof(sockaddr_in6);
    // scope is written only on success, so the caller's value survives a failure; the result list
    // is freed in both cases.
    if (ok)
        scope = reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_scope_id;
    ::freeaddrinfo(found);
    return ok;
}

}  // namespace

// Owns its own copies of both addresses, so callers may destroy theirs once Open or SetRemote has
// returned.
struct CSockDgram::Impl
{
    // Close returns early when no socket is open and then leaves the addresses alone, so whatever
    // is still held is freed here.
    ~Impl() { reset(); }
    void reset()
    {
        delete remote;
        remote = nullptr;
        delete group;
        group = nullptr;
        ipv4 = true;
    }

    CSockAddr* remote = nullptr;  // default destination
    CSockAddr* group = nullptr;   // multicast group the socket was opened on
    bool ipv4 = true;
};

CSockDgram::CSockDgram()
    : CSock(2u)
    , m_impl(new Impl())
{}

CSockDgram::~CSockDgram()
{
    // Close still works on m_impl, so it has to run before the delete.
    CSockDgram::Close();
    delete m_impl;
}

int CSockDgram::Open(CSockAddr const* local)
{
    return Open(local, false);
}

// Returns 0 with an open socket, or -1. The previous socket is closed before the arguments are
// checked, so a rejected call closes it too. reuse requires a local address, and a given local
// address must pass IsValid. Without a local address the socket is IPv4.
int CSockDgram::Open(CSockAddr const* local, bool reuse)
{
    Close();
    if (reuse && local == nullptr)
        return -1;
    if (local != nullptr && !local->IsValid())
        return -1;

    m_impl->ipv4 = local == nullptr || local->GetType() == 1;
    const int handle = ::socket(m_impl->ipv4 ? AF_INET : AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    if (handle < 0) {
        KXLOG_ERROR("create socket failed! errornum:[%d]", errno);
        return -1;
    }
    // The handle is stored first because applyBlockOpt takes no descriptor and has to find it in
    // the object.
    setHandle(handle);
    if (applyBlockOpt() < 0)
        return -1;

    const int bufferBytes = kBufferBytes;
    // The buffer sizes are only a request: if the system refuses one, the failure is logged and
    // Open carries on with the size the socket already has.
    if (::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes)) < 0)
        KXLOG_ERROR("udp RCVBUF setsockopt failed! errornum:[%d]", errno);
    if (::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes)) < 0)
        KXLOG_ERROR("udp SNDBUF setsockopt failed! errornum:[%d]", errno);

    if (local == nullptr)
        return 0;  // bound by the system at the first send

    sockaddr_storage raw{};
    local->GetAddr(reinterpret_cast<sockaddr*>(&raw));
    // SO_REUSEADDR matters to the bind that follows, so it has to be set before it. It lets
    // several UDP sockets share one port, which receivers of the same multicast group on one host
    // need.
    if (reuse && local->GetPort() != 0) {
        const int on = 1;
        if (::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0) {
            KXLOG_ERROR("set reuseaddr failed! errornum:[%d]", errno);
            return -1;
        }
    }
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&raw), static_cast<socklen_t>(local->GetAddrLen())) < 0)
        return -1;

    // The group is stored before the join so that later calls can refer to it through
    // kRememberedGroup or a null text. Interface 0 leaves the choice of interface to the system.
    // The result of the join does not enter the result of Open; changeMembership logs a failed
    // setsockopt.
    if (m_impl->ipv4) {
        const CSockAddrIPv4& address = static_cast<const CSockAddrIPv4&>(*local);
        if (isMulticastIPv4(address.GetIp())) {
            m_impl->group = new CSockAddrIPv4(address);
            JoinMulticastGroup(0u, address.GetIp());
        }
    } else if (local->GetType() == 2) {
        const CSockAddrIPv6& address = static_cast<const CSockAddrIPv6&>(*local);
        if (isMulticastIPv6(address)) {
            m_impl->group = new CSockAddrIPv6(address);
            char text[kGroupTextBytes] = {};
            // The text :: has scope 0, so for IPv6 too the system picks the interface.
            if (address.GetIpStr(text, sizeof(text)) != nullptr)
                JoinMulticastGroup("::", text);
        }
    }
    return 0;
}

int CSockDgram::Close()
{
    if (GetHandle() < 0)
        return 0;
    CSock::Close();
    // The destination and the group belonged to the closed socket; the next one starts without
    // them.
    m_impl->reset();
    return 0;
}

int CSockDgram::SetRemote(CSockAddr const* remote)
{
    if (remote == nullptr) {
        KXLOG_ERROR("invalid remote addresst type!");
        return -1;
    }
    // The old destination is dropped before the new one is examined, so after an address of
    // unknown type there is no default left and Send needs an explicit one.
    delete m_impl->remote;
    m_impl->remote = nullptr;
    sockaddr_storage raw{};
    if (remote->GetAddr(reinterpret_cast<sockaddr*>(&raw)) == nullptr) {
        KXLOG_ERROR("invalid remote addresst type!");
        return -1;
    }

    bool unconnected = false;  // broadcast and multicast destinations are only remembered
    if (remote->GetType() == 1) {
        const CSockAddrIPv4& address = static_cast<const CSockAddrIPv4&>(*remote);
        m_impl->remote = new CSockAddrIPv4(address);
        if ((address.GetIp() & 0xFu) == 0xFu) {
            EnableSendBroadcast();
            unconnected = true;
        }
        unconnected = unconnected || isMulticastIPv4(address.GetIp());
    } else if (remote->GetType() == 2) {
        const CSockAddrIPv6& address = static_cast<const CSockAddrIPv6&>(*remote);
        m_impl->remote = new CSockAddrIPv6(address);
        unconnected = isMulticastIPv6(address);
    } else {
        KXLOG_ERROR("CSockDgram::SetRemote error!");
        return -1;
    }
    // A connected UDP socket accepts datagrams only from its peer address, and a group address is
    // never the sender of one. Left unconnected, the socket still reaches the stored destination
    // because Send passes it to sendto.
    if (unconnected)
        return 0;

    // For UDP, connect exchanges no packets. It fixes the peer in the kernel, which gives writev
    // its destination and filters incoming datagrams by sender.
    if (::connect(GetHandle(), reinterpret_cast<const sockaddr*>(&raw), static_cast<socklen_t>(remote->GetAddrLen())) <
            0 &&
        errno != EAGAIN && errno != EINPROGRESS) {
        KXLOG_ERROR("connect faield! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

int CSockDgram::EnableSendBroadcast()
{
    // IPv6 has no broadcast. On IPv4 the system refuses to send to a broadcast address until this
    // option is set.
    if (GetHandle() < 0 || !m_impl->ipv4)
        return -1;
    const int on = 1;
    return ::setsockopt(GetHandle(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0 ? -1 : 0;
}

// Returns the bytes sent, 0 when nothing went out but a retry may succeed (full buffer or
// interrupted call), or -1. An explicit destination applies to this call alone and does not
// replace the stored one.
int CSockDgram::Send(char const* data, unsigned int length, CSockAddr const* to)
{
    if (length == 0 || data == nullptr || GetHandle() < 0)
        return -1;
    const CSockAddr* destination = to != nullptr ? to : m_impl->remote;
    if (destination == nullptr || !destination->IsValid())
        return -1;
    sockaddr_storage raw;
    destination->GetAddr(reinterpret_cast<sockaddr*>(&raw));
    const ssize_t sent = ::sendto(GetHandle(), data, length, 0, reinterpret_cast<const sockaddr*>(&raw),
                                  static_cast<socklen_t>(destination->GetAddrLen()));
    if (sent >= 0)
        return static_cast<int>(sent);
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    KXLOG_ERROR("send to failed! errornum:[%d]", errno);
    return -1;
}

// Sends all pieces as one datagram. writev takes no address, so the destination is the peer that
// SetRemote connected the socket to. The return values follow those of Send.
int CSockDgram::WriteV(iovec const* vector, int count)
{
    if (vector == nullptr || m_impl->remote == nullptr || GetHandle() < 0)
        return -1;
    const ssize_t sent = ::writev(GetHandle(), vector, count);
    if (sent >= 0)
        return static_cast<int>(sent);
    if (errno == EINTR || errno == EAGAIN)
        return 0;
    if (errno == EPIPE)
        return -1;
    KXLOG_ERROR("send failed! errornum:[%d]", errno);
    return -1;
}

// Returns the size of the datagram, 0 when none was queued or the call was interrupted, or -1. A
// datagram longer than length is cut and its rest is lost. from is touched only when data arrived,
// and its type should match the family of the socket.
int CSockDgram::Recv(char* buffer, unsigned int length, CSockAddr* from)
{
    if (length == 0 || buffer == nullptr) {
        KXLOG_ERROR("buf == NULL || len <= 0");
        return -1;
    }
    if (from != nullptr && from->GetType() != 1 && from->GetType() != 2) {
        KXLOG_ERROR("remote error");
        return -1;
    }
    if (GetHandle() < 0) {
        KXLOG_ERROR("m_sockfd is INVALID_SOCKET_HANDLE");
        return -1;
    }
    sockaddr_storage sender;
    // recvfrom reads this as the room available and overwrites it with the size of the sender's
    // address.
    socklen_t senderBytes = sizeof(sender);
    const ssize_t received =
        ::recvfrom(GetHandle(), buffer, length, 0, reinterpret_cast<sockaddr*>(&sender), &senderBytes);
    if (received < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            // nothing queued on a non-blocking socket is the normal case of a polling receiver
            KXLOG_TRACE("recv from failed! SNET_ERRNO == SNET_EINTR || SNET_ERRNO == SNET_EWOULDBLOCK errornum:[%d]",
                        errno);
            return 0;
        }
        KXLOG_ERROR("recv from failed! errornum:[%d]", errno);
        return -1;
    }
    if (received > 0 && from != nullptr) {
        if (from->GetType() == 1) {
            if (sender.ss_family == AF_INET) {
                const sockaddr_in& ipv4 = reinterpret_cast<const sockaddr_in&>(sender);
                CSockAddrIPv4* out = static_cast<CSockAddrIPv4*>(from);
                // The kernel delivers address and port in network byte order; CSockAddrIPv4 is
                // given host order.
                out->SetIp(ntohl(ipv4.sin_addr.s_addr));
                out->SetPort(ntohs(ipv4.sin_port));
            } else {
                KXLOG_ERROR("a ipv6 address can not put into CSockAddrIPv4!");
            }
        } else {
            // SetAddr checks the family itself, so a sender that is not IPv6 leaves from unchanged
            // while the data is still returned.
            static_cast<CSockAddrIPv6*>(from)->SetAddr(reinterpret_cast<const sockaddr_in6*>(&sender));
        }
    }
    return static_cast<int>(received);
}

int CSockDgram::JoinMulticastGroup(unsigned int interfaceIp, unsigned int groupIp)
{
    return changeMembership(interfaceIp, groupIp, true);
}

int CSockDgram::LeaveMulticastGroup(unsigned int interfaceIp, unsigned int groupIp)
{
    return changeMembership(interfaceIp, groupIp, false);
}

int CSockDgram::JoinMulticastGroup(char const* interfaceIp, char const* groupIp)
{
    return changeMembership(interfaceIp, groupIp, true);
}

int CSockDgram::LeaveMulticastGroup(char const* interfaceIp, char const* groupIp)
{
    return changeMembership(interfaceIp, groupIp, false);
}

// Both addresses come in host byte order and are converted here. The stored group can stand in
// only if Open was given an IPv4 multicast address.
int CSockDgram::changeMembership(unsigned int interfaceIp, unsigned int groupIp, bool join)
{
    if (GetHandle() < 0 || !m_impl->ipv4)
        return -1;
    if (groupIp == kRememberedGroup) {
        if (m_impl->group == nullptr || m_impl->group->GetType() != 1)
            return -1;
        groupIp = static_cast<const CSockAddrIPv4*>(m_impl->group)->GetIp();
    }
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(groupIp);
    request.imr_interface.s_addr = htonl(interfaceIp);
    if (::setsockopt(GetHandle(), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                     sizeof(request)) < 0) {
        if (join)
            KXLOG_ERROR("IP_ADD_MEMBERSHIP failed! errornum:[%d]", errno);
        else
            KXLOG_ERROR("IP_DROP_MEMBERSHIP failed! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

// A null groupIp means the group stored by Open. On IPv4 the texts become numbers for the overload
// above. On IPv6 the kernel wants an interface index rather than an address, so the scope of
// interfaceIp supplies it.
int CSockDgram::changeMembership(char const* interfaceIp, char const* groupIp, bool join)
{
    if (GetHandle() < 0 || interfaceIp == nullptr)
        return -1;
    if (groupIp == nullptr && m_impl->group == nullptr)
        return -1;

    if (m_impl->ipv4) {
        unsigned int group = kRememberedGroup;
        if (groupIp == nullptr) {
            if (m_impl->group->GetType() != 1)
                return -1;
        } else {
            const in_addr_t converted = ::inet_addr(groupIp);
            // an unconvertible text must not stand for the remembered group
            if (converted == INADDR_NONE)
                return -1;
            group = ntohl(converted);
        }
        return changeMembership(ntohl(::inet_addr(interfaceIp)), group, join);
    }

    unsigned int scope = 0;
    if (!scopeOf(interfaceIp, scope))
        return -1;
    sockaddr_in6 group{};
    if (groupIp == nullptr) {
        if (m_impl->group->GetType() != 2)
            return -1;
        m_impl->group->GetAddr(reinterpret_cast<sockaddr*>(&group));
    } else if (!CGetHostByName::GetAddressInfo(groupIp, AF_INET6, reinterpret_cast<sockaddr*>(&group), sizeof(group),
                                               kResolveLimitMs)) {
        return -1;
    }
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = group.sin6_addr;
    // Index 0 leaves the choice of interface to the system.
    request.ipv6mr_interface = scope;
    if (::setsockopt(GetHandle(), IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &request,
                     sizeof(request)) < 0) {
        if (join)
            KXLOG_ERROR("IPV6_JOIN_GROUP failed! errornum:[%d]", errno);
        else
            KXLOG_ERROR("IPV6_LEAVE_GROUP failed! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

int CSockDgram::SetMulticastLoop(bool on)
{
    if (GetHandle() < 0)
        return -1;
    if (m_impl->ipv4) {
        // The IPv4 option is passed as a single byte and the IPv6 one below as an unsigned int,
        // the types their socket interfaces define.
        const unsigned char loop = on ? 1 : 0;
        if (::setsockopt(GetHandle(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop)) < 0) {
            KXLOG_ERROR("IP_MULTICAST_LOOP failed! errornum:[%d]", errno);
            return -1;
        }
        return 0;
    }
    const unsigned int loop = on ? 1 : 0;
    if (::setsockopt(GetHandle(), IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof(loop)) < 0) {
        KXLOG_ERROR("IPV6_MULTICAST_LOOP failed! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

int CSockDgram::SetMulticastTTL(int ttl)
{
    if (GetHandle() < 0)
        return -1;
    if (m_impl->ipv4) {
        const unsigned char hops = static_cast<unsigned char>(ttl);
        if (::setsockopt(GetHandle(), IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof(hops)) < 0) {
            KXLOG_ERROR("IP_MULTICAST_TTL failed! errornum:[%d]", errno);
            return -1;
        }
        return 0;
    }
    // The IPv6 hop limit is an int option, so ttl is passed on as it is.
    if (::setsockopt(GetHandle(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &ttl, sizeof(ttl)) < 0) {
        KXLOG_ERROR("IP_MULTICAST_HOPS failed! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

// interfaceIp is in host byte order. It selects the interface for outgoing multicast; the one for
// receiving is chosen when a group is joined.
int CSockDgram::SetMulticastIF(unsigned int interfaceIp)
{
    if (GetHandle() < 0)
        return -1;
    in_addr address{};
    address.s_addr = htonl(interfaceIp);
    if (::setsockopt(GetHandle(), IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) < 0) {
        KXLOG_ERROR("IP_MULTICAST_IF failed! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

int CSockDgram::SetMulticastIF(char const* interfaceIp)
{
    if (GetHandle() < 0 || interfaceIp == nullptr)
        return -1;
    if (m_impl->ipv4) {
        const in_addr_t converted = ::inet_addr(interfaceIp);
        if (converted == INADDR_NONE) {
            KXLOG_ERROR("inet_addr failed! errornum:[%d]", errno);
            return -1;
        }
        // inet_addr yields network byte order but the numeric overload expects host order and
        // converts back, so leaving out ntohl would reverse the bytes on a little-endian machine.
        return SetMulticastIF(ntohl(converted));
    }
    // IPv6 selects the interface by index, so only the zone of the text counts here: fe80::1%3
    // selects interface 3.
    unsigned int scope = 0;
    if (!scopeOf(interfaceIp, scope))
        return -1;
    const int index = static_cast<int>(scope);
    if (::setsockopt(GetHandle(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index)) < 0) {
        KXLOG_ERROR("IPV6_MULTICAST_IF faied! errornum:[%d]", errno);
        return -1;
    }
    return 0;
}

}  // namespace RQN
