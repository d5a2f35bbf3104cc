/*
 * Checks the datagram socket class on one host: opening and binding, sending and receiving with
 * and without a default destination, refused arguments, handing descriptors in and out, and what
 * the multicast calls need beforehand. A typical exchange binds a receiver to a free port, reads
 * that port back, sends to it and waits with poll before receiving. Options and flags are read
 * straight from the system with getsockopt and fcntl, so the class's own return values are not the
 * only evidence. A log capture tells an empty receive from a real failure.
 */
#include <KXNet/SockDgram.h>

#include <cerrno>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockAddrIPv6.h>

#include "Log/KxLog.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CLogCapture;
using RQN::CSock;
using RQN::CSockAddrIPv4;
using RQN::CSockAddrIPv6;
using RQN::CSockDgram;

constexpr unsigned int kLoopback = 0x7F000001u;

// Needed between Send and Recv: the sockets do not block, so a receive made too early would return
// 0 instead of the datagram.
bool readable(const CSock& sock, int timeoutMs = 2000)
{
    pollfd entry{sock.GetHandle(), POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) == 1;
}

int intOption(int fd, int level, int name)
{
    // Stays -1 when the option cannot be read, so a failed call is not mistaken for an option that
    // is off (0) or on (1).
    int value = -1;
    socklen_t length = sizeof(value);
    return ::getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
}

// Opens a socket bound to 127.0.0.1 on a port of the system's choice and returns that port.
unsigned short openLoopback(CSockDgram& sock)
{
    CSockAddrIPv4 local(kLoopback, 0);
    if (sock.Open(&local) != 0)
        return 0;
    // Port 0 asked the system to choose, so the real number has to be read back. A bound socket
    // has a port other than 0, which leaves 0 free to mean failure.
    CSockAddrIPv4 bound;
    return sock.GetLocalAddr(&bound) == 0 ? bound.GetPort() : 0;
}

// Two [::1] ports that were free a moment ago.
bool freeIPv6Ports(sockaddr_in6& first, sockaddr_in6& second)
{
    // Both sockets are held open until both ports are known; closing the first one early could let
    // the system hand out the same port twice.
    int probes[2] = {::socket(AF_INET6, SOCK_DGRAM, 0), ::socket(AF_INET6, SOCK_DGRAM, 0)};
    sockaddr_in6* out[2] = {&first, &second};
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        *out[i] = sockaddr_in6{};
        out[i]->sin6_family = AF_INET6;
        out[i]->sin6_addr = in6addr_loopback;
        socklen_t length = sizeof(sockaddr_in6);
        // The record goes into bind with port 0, and getsockname writes the chosen port back into
        // it. Once one step fails, ok stays false and the later calls are skipped.
        ok = ok && probes[i] >= 0 && ::bind(probes[i], reinterpret_cast<sockaddr*>(out[i]), length) == 0 &&
             ::getsockname(probes[i], reinterpret_cast<sockaddr*>(out[i]), &length) == 0;
    }
    // Runs after a failure too, so a probe that was opened is closed whether or not the other one
    // worked.
    for (int fd : probes) {
        if (fd >= 0)
            ::close(fd);
    }
    return ok;
}

TEST(CSockDgramTest, OpenWithoutAddressGivesUnboundNonBlockingSocket)
{
    CSockDgram sock;
    EXPECT_EQ(sock.GetType(), 2u);
    EXPECT_FALSE(sock.IsValid());
    // Reuse without an address is refused, and the plain open right after it still works.
    EXPECT_EQ(sock.Open(nullptr, true), -1);
    ASSERT_EQ(sock.Open(nullptr), 0);
    ASSERT_TRUE(sock.IsValid());
    EXPECT_NE(::fcntl(sock.GetHandle(), F_GETFL) & O_NONBLOCK, 0);
    // the kernel doubles what was asked; rmem_max and wmem_max allow 256000 here
    EXPECT_GE(intOption(sock.GetHandle(), SOL_SOCKET, SO_RCVBUF), 256000);
    EXPECT_GE(intOption(sock.GetHandle(), SOL_SOCKET, SO_SNDBUF), 256000);
    CSockAddrIPv4 local;
    ASSERT_EQ(sock.GetLocalAddr(&local), 0);
    EXPECT_EQ(local.GetPort(), 0);  // bound only at the first send

    sock.SetBlockOpt(true);
    EXPECT_EQ(::fcntl(sock.GetHandle(), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(sock.Open(nullptr), 0);  // a second open replaces the descriptor and keeps the flag
    EXPECT_EQ(::fcntl(sock.GetHandle(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(CSockDgramTest, OpenRefusesInvalidAddressAndSetsReuseOnlyWithAPort)
{
    CSockDgram sock;
    // All ones with port 0 is the one IPv4 pair that counts as invalid; with a port it would pass
    // as the broadcast address.
    CSockAddrIPv4 invalid(0xFFFFFFFFu, 0);
    EXPECT_EQ(sock.Open(&invalid), -1);
    EXPECT_FALSE(sock.IsValid());

    CSockAddrIPv4 anyPort(kLoopback, 0);
    ASSERT_EQ(sock.Open(&anyPort, true), 0);
    // Reuse was asked for, but with port 0 the system picks a free port and there is nothing to
    // share, so the option stays off.
    EXPECT_EQ(intOption(sock.GetHandle(), SOL_SOCKET, SO_REUSEADDR), 0);
    CSockAddrIPv4 bound;
    ASSERT_EQ(sock.GetLocalAddr(&bound), 0);
    ASSERT_NE(bound.GetPort(), 0);

    CSockDgram second;
    CSockAddrIPv4 samePort(kLoopback, bound.GetPort());
    EXPECT_EQ(second.Open(&samePort), -1);  // taken, and no reuse asked
    // Closing first is necessary: Linux lets UDP sockets share a port only if each of them has
    // SO_REUSEADDR, and this one was opened without it.
    sock.Close();
    ASSERT_EQ(second.Open(&samePort, true), 0);
    EXPECT_EQ(intOption(second.GetHandle(), SOL_SOCKET, SO_REUSEADDR), 1);
}

TEST(CSockDgramTest, SendAndReceiveOnLoopbackWithPeerAddress)
{
    CSockDgram receiver;
    CSockDgram sender;
    const unsigned short port = openLoopback(receiver);
    const unsigned short senderPort = openLoopback(sender);
    ASSERT_NE(port, 0);
    ASSERT_NE(senderPort, 0);

    CSockAddrIPv4 to(kLoopback, port);
    // sizeof counts the terminator, so 10 bytes travel and the received buffer can be compared as
    // a C string.
    const char datagram[] = "discovery";
    ASSERT_EQ(sender.Send(datagram, sizeof(datagram), &to), static_cast<int>(sizeof(datagram)));
    ASSERT_TRUE(readable(receiver));
    char buffer[64] = {};
    CSockAddrIPv4 from;
    ASSERT_EQ(receiver.Recv(buffer, sizeof(buffer), &from), static_cast<int>(sizeof(datagram)));
    EXPECT_STREQ(buffer, datagram);
    EXPECT_EQ(from.GetIp(), kLoopback);
    EXPECT_EQ(from.GetPort(), senderPort);

    // a connected default destination: Send without address, and WriteV
    ASSERT_EQ(sender.SetRemote(&to), 0);
    CSockAddrIPv4 peer;
    ASSERT_EQ(sender.GetRemoteAddr(&peer), 0);
    EXPECT_TRUE(peer == to);
    EXPECT_EQ(sender.Send("ab", 2), 2);
    char head[] = "cd";
    char tail[] = "ef";
    const iovec parts[] = {{head, 2}, {tail, 2}};
    // Both parts leave as one datagram: 2 + 2 bytes are sent, and a single receive below returns 4
    // bytes, "cdef". Two separate sends would need two receives.
    EXPECT_EQ(sender.WriteV(parts, 2), 4);
    ASSERT_TRUE(readable(receiver));
    EXPECT_EQ(receiver.Recv(buffer, sizeof(buffer)), 2);
    ASSERT_TRUE(readable(receiver));
    EXPECT_EQ(receiver.Recv(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");

    // a datagram longer than the buffer is cut to the buffer
    const std::string big(2000, 'x');
    ASSERT_EQ(sender.Send(big.data(), static_cast<unsigned int>(big.size())), 2000);
    ASSERT_TRUE(readable(receiver));
    // The result is the number of bytes stored, not the 2000 sent. The other 1990 are lost, since
    // UDP does not keep the rest of a datagram for the next call.
    EXPECT_EQ(receiver.Recv(buffer, 10), 10);
}

TEST(CSockDgramTest, EmptyNonBlockingReceiveIsZeroWithoutAnErrorLine)
{
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    CSockDgram sock;
    ASSERT_NE(openLoopback(sock), 0);
    char buffer[16];
    // A recognisable start value, so that a write to the object would show even though nothing was
    // received.
    CSockAddrIPv4 from(0x0A000001u, 7);
    // With nothing waiting the result is 0, while a failure gives -1. A polling caller can go on
    // after 0.
    EXPECT_EQ(sock.Recv(buffer, sizeof(buffer), &from), 0);
    EXPECT_EQ(from.GetIp(), 0x0A000001u);  // untouched
    EXPECT_EQ(log.count("recv from failed"), 0u) << log.dump();

    // real failures still are error lines
    CSockDgram closed;
    EXPECT_EQ(closed.Recv(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "m_sockfd is INVALID_SOCKET_HANDLE"), 1u) << log.dump();
}

// An address of no known kind.
class CStrangeAddr : public RQN::CSockAddr
{
public:
    // Type 7 is neither 1, which CSockAddrIPv4 reports, nor 2, which CSockAddrIPv6 reports.
    CStrangeAddr()
        : CSockAddr(7)
    {}
    sockaddr* GetAddr(sockaddr* storage) const override { return storage; }
    int GetAddrLen() const override { return 0; }
    char* GetIpStr(char*, unsigned int) const override { return nullptr; }
    unsigned short GetPort() const override { return 1; }
    // Claims to be valid, so a refusal must come from the unknown type and not from the validity
    // check.
    bool IsValid() const override { return true; }
};

TEST(CSockDgramTest, SendAndReceiveRefuseBadArguments)
{
    CSockDgram sock;
    char buffer[16];
    CSockAddrIPv4 to(kLoopback, 9);
    EXPECT_EQ(sock.Send("x", 1, &to), -1);  // not open
    ASSERT_NE(openLoopback(sock), 0);
    CSockAddrIPv4 invalid(0xFFFFFFFFu, 0);
    CStrangeAddr strange;
    EXPECT_EQ(sock.Send("x", 1), -1);  // no destination and no remote
    EXPECT_EQ(sock.Send("x", 1, &invalid), -1);
    // UDP itself allows empty datagrams, but this class treats a length of 0 as a bad argument.
    EXPECT_EQ(sock.Send("x", 0, &to), -1);
    EXPECT_EQ(sock.Send(nullptr, 1, &to), -1);
    EXPECT_EQ(sock.Recv(nullptr, 16), -1);
    EXPECT_EQ(sock.Recv(buffer, 0), -1);
    // Nothing is waiting on this socket, so an accepted call would return 0; the -1 shows that the
    // address object was refused.
    EXPECT_EQ(sock.Recv(buffer, sizeof(buffer), &strange), -1);
    EXPECT_EQ(sock.SetRemote(nullptr), -1);
    EXPECT_EQ(sock.SetRemote(&strange), -1);
    EXPECT_EQ(sock.WriteV(nullptr, 1), -1);
    char part[] = "x";
    const iovec one = {part, 1};
    // The buffers are fine here. WriteV takes no address, and both SetRemote calls above were
    // refused, so there is no destination.
    EXPECT_EQ(sock.WriteV(&one, 1), -1);  // no remote
}

TEST(CSockDgramTest, IPv6PairOnLoopback)
{
    // IPv6 addresses need a port to be valid: both ends take ports found free first
    sockaddr_in6 raw{};
    sockaddr_in6 senderRaw{};
    ASSERT_TRUE(freeIPv6Ports(raw, senderRaw));
    CSockAddrIPv6 local(&raw);
    CSockDgram receiver;
    ASSERT_EQ(receiver.Open(&local, true), 0);
    CSockAddrIPv6 bound;
    ASSERT_EQ(receiver.GetLocalAddr(&bound), 0);
    EXPECT_TRUE(bound == local);
    CSockAddrIPv4 wrongKind;
    // Asking for the local address fails when the object is of the other family. Recv is more
    // lenient: it still returns the count, as shown below.
    EXPECT_EQ(receiver.GetLocalAddr(&wrongKind), -1);
    EXPECT_EQ(receiver.EnableSendBroadcast(), -1);  // IPv4 only
    EXPECT_EQ(receiver.JoinMulticastGroup(0u, 0xE0000001u), -1);

    CSockDgram sender;
    CSockAddrIPv6 senderLocal(&senderRaw);
    ASSERT_EQ(sender.Open(&senderLocal), 0);
    ASSERT_EQ(sender.Send("six", 3, &local), 3);
    ASSERT_TRUE(readable(receiver));
    char buffer[16] = {};
    CSockAddrIPv6 from;
    ASSERT_EQ(receiver.Recv(buffer, sizeof(buffer), &from), 3);
    EXPECT_TRUE(from == senderLocal);

    // an IPv4 object cannot take an IPv6 sender: count returned, object untouched
    ASSERT_EQ(sender.Send("six", 3, &local), 3);
    ASSERT_TRUE(readable(receiver));
    CSockAddrIPv4 ipv4(0x0A000001u, 7);
    // The datagram is consumed all the same, so its payload counts but its sender cannot be learnt
    // afterwards.
    EXPECT_EQ(receiver.Recv(buffer, sizeof(buffer), &ipv4), 3);
    EXPECT_EQ(ipv4.GetIp(), 0x0A000001u);
    EXPECT_EQ(ipv4.GetPort(), 7);
}

TEST(CSockDgramTest, RemoteKindDecidesConnectOrBroadcast)
{
    struct SRow
    {
        unsigned int ip;
        bool connected;
        bool broadcast;
    };
    // nothing is sent: connecting a UDP socket only fixes its peer
    const SRow rows[] = {
        {0xFFFFFFFFu, false, true},   // 255.255.255.255
        {0x7F0000FFu, false, true},   // x.x.x.255
        {0x7F00000Fu, false, true},   // any address whose low four bits are all ones
        {0x7F000010u, true, false},   // 127.0.0.16
        {0xEF000001u, false, false},  // 239.0.0.1: remembered only
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.ip);
        CSockDgram sock;
        ASSERT_EQ(sock.Open(nullptr), 0);
        CSockAddrIPv4 remote(row.ip, 3956);
        ASSERT_EQ(sock.SetRemote(&remote), 0);
        CSockAddrIPv4 peer;
        // GetRemoteAddr succeeds only on a connected socket, which makes it the test for whether
        // SetRemote connected.
        EXPECT_EQ(sock.GetRemoteAddr(&peer) == 0, row.connected);
        EXPECT_EQ(intOption(sock.GetHandle(), SOL_SOCKET, SO_BROADCAST), row.broadcast ? 1 : 0);
    }
}

TEST(CSockDgramTest, AttachDetachAndClose)
{
    CSockDgram sock;
    ASSERT_EQ(sock.Open(nullptr), 0);
    // Saved now because the number is needed after Close to ask the system whether it was really
    // released.
    const int held = sock.GetHandle();
    EXPECT_EQ(sock.Attach(held + 100), -1);
    // A refused Attach must not disturb the descriptor already held, or that one would leak.
    EXPECT_EQ(sock.GetHandle(), held);
    EXPECT_EQ(sock.Close(), 0);
    EXPECT_EQ(sock.Close(), 0);  // closing a closed datagram socket is fine
    EXPECT_EQ(::fcntl(held, F_GETFD), -1);

    // descriptor 0 is stored as it is, without the blocking flag
    CSock plain;
    EXPECT_EQ(plain.GetType(), 6u);
    const int stdinFlags = ::fcntl(0, F_GETFL);
    ASSERT_EQ(plain.Attach(0), 0);
    EXPECT_EQ(plain.GetHandle(), 0);
    EXPECT_EQ(::fcntl(0, F_GETFL), stdinFlags);
    // Detach hands the number back without closing it. Descriptor 0 is the test process's own
    // standard input, so it has to leave the object before Close is called.
    EXPECT_EQ(plain.Detach(), 0);
    EXPECT_FALSE(plain.IsValid());
    EXPECT_EQ(plain.Close(), -1);  // the base reports a closed socket

    // an attached descriptor gets the non-blocking flag
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Greater than 0, not just non-negative: descriptor 0 takes the special path tested above and
    // would not get the flag.
    ASSERT_GT(fd, 0);
    CSock attached;
    ASSERT_EQ(attached.Attach(fd), 0);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

TEST(CSockDgramTest, MulticastCallsNeedADescriptorAndAGroup)
{
    CSockDgram sock;
    EXPECT_EQ(sock.JoinMulticastGroup(0u, 0xE0000001u), -1);
    EXPECT_EQ(sock.SetMulticastLoop(true), -1);
    EXPECT_EQ(sock.SetMulticastTTL(1), -1);
    EXPECT_EQ(sock.SetMulticastIF(0u), -1);
    ASSERT_EQ(sock.Open(nullptr), 0);
    // 0xFFFFFFFF, like a null group text, refers to the group given to Open. This socket was
    // opened without an address, so neither form has anything to refer to.
    EXPECT_EQ(sock.JoinMulticastGroup(0u, 0xFFFFFFFFu), -1);  // no group remembered
    EXPECT_EQ(sock.JoinMulticastGroup("0.0.0.0", nullptr), -1);
    // Null is allowed only as the group; a null interface text is refused even when the group is
    // good.
    EXPECT_EQ(sock.JoinMulticastGroup(nullptr, "239.1.1.1"), -1);
    EXPECT_EQ(sock.SetMulticastIF("not an address"), -1);
    // The cast makes it plain that the text form is meant, as SetMulticastIF also takes a number.
    EXPECT_EQ(sock.SetMulticastIF(static_cast<const char*>(nullptr)), -1);
}

}  // namespace
