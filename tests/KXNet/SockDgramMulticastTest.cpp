// Broadcast and multicast of CSockDgram, inside a network namespace of the test's own.
#include <KXNet/SockDgram.h>

#include <string>

#include <poll.h>

#include <gtest/gtest.h>

#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockAddrIPv6.h>

#include "Support/TestNamespace.h"

namespace {

using Dadad::Test::CNamespaceScope;
using Dadad::Test::CTestNamespace;
using RQN::CSock;
using RQN::CSockAddrIPv4;
using RQN::CSockAddrIPv6;
using RQN::CSockDgram;

// Host byte order, as the numeric constructor of CSockAddrIPv4 takes it: 0A is 10 and 4D is 77.
// The tests rely on the namespace having a card with this address.
constexpr unsigned int kCardIp = 0x0A4D0001u;           // 10.77.0.1 on v0
constexpr unsigned int kSubnetBroadcast = 0x0A4D00FFu;  // 10.77.0.255
constexpr unsigned int kGroup = 0xEF010203u;            // 239.1.2.3
constexpr unsigned int kOtherGroup = 0xEF010204u;       // 239.1.2.4

// One datagram within timeoutMs, or "" when none came.
std::string receiveWithin(CSockDgram& sock, int timeoutMs, RQN::CSockAddr* from = nullptr)
{
    // Sockets from Open do not block, so Recv alone could return before the datagram is there.
    // Poll bounds the wait and returns as soon as something arrives.
    pollfd entry{sock.GetHandle(), POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) != 1)
        return "";
    char buffer[256];
    const int n = sock.Recv(buffer, sizeof(buffer), from);
    // A failed or empty receive also gives "", so the tests send payloads of at least one byte to
    // tell arrival from silence.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

// Gives 0 on failure as well as for a socket not bound yet. A socket opened without an address has
// a port to report only after its first send.
unsigned short boundPort(CSock& sock)
{
    CSockAddrIPv4 local;
    return sock.GetLocalAddr(&local) == 0 ? local.GetPort() : 0;
}

class CSockDgramMulticastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, so m_scope stays empty; resetting it in TearDown
        // then does nothing.
        if (!m_net.ok())
            GTEST_SKIP() << "no test namespace: " << m_net.error();
        m_scope.reset(new CNamespaceScope(m_net.name()));
        ASSERT_TRUE(m_scope->entered());
    }
    void TearDown() override { m_scope.reset(); }

    // Declared before m_scope and so destroyed after it: the scope, which was built from this
    // namespace's name, goes first.
    CTestNamespace m_net;
    std::unique_ptr<CNamespaceScope> m_scope;
};

TEST_F(CSockDgramMulticastTest, BroadcastRemoteStaysUnconnectedAndReachesEveryone)
{
    CSockDgram receiver;
    CSockAddrIPv4 any(0u, 0);
    ASSERT_EQ(receiver.Open(&any), 0);
    const unsigned short port = boundPort(receiver);
    ASSERT_NE(port, 0);

    for (unsigned int target : {kSubnetBroadcast, 0xFFFFFFFFu}) {
        SCOPED_TRACE(target);
        CSockDgram sender;
        ASSERT_EQ(sender.Open(nullptr), 0);
        CSockAddrIPv4 remote(target, port);
        // Connecting would make the socket drop datagrams from everyone but the peer, while
        // answers to a broadcast come from the single hosts' addresses. SetRemote therefore only
        // remembers the target, and Send without an address uses it.
        ASSERT_EQ(sender.SetRemote(&remote), 0);
        CSockAddrIPv4 peer;
        EXPECT_EQ(sender.GetRemoteAddr(&peer), -1);  // not connected
        ASSERT_EQ(sender.Send("hello", 5), 5);
        CSockAddrIPv4 from;
        EXPECT_EQ(receiveWithin(receiver, 2000, &from), "hello");
        // The sender was not bound, so the system filled in the card's address as the source.
        EXPECT_EQ(from.GetIp(), kCardIp);
        // an unconnected socket hears any sender
        CSockDgram stranger;
        ASSERT_EQ(stranger.Open(nullptr), 0);
        // The sender's port exists only since its Send above, so this must come after it.
        CSockAddrIPv4 back(kCardIp, boundPort(sender));
        ASSERT_EQ(stranger.Send("reply", 5, &back), 5);
        EXPECT_EQ(receiveWithin(sender, 2000), "reply");
    }

    // without SO_BROADCAST the system refuses a broadcast destination
    CSockDgram plain;
    ASSERT_EQ(plain.Open(nullptr), 0);
    CSockAddrIPv4 broadcast(kSubnetBroadcast, port);
    EXPECT_EQ(plain.Send("x", 1, &broadcast), -1);
    // Send with an explicit address does not switch the option on, whereas SetRemote with a
    // broadcast address does. After this call the same Send goes through.
    EXPECT_EQ(plain.EnableSendBroadcast(), 0);
    EXPECT_EQ(plain.Send("x", 1, &broadcast), 1);
}

TEST_F(CSockDgramMulticastTest, OpenOnAGroupJoinsItAndRemembersIt)
{
    CSockDgram member;
    // bound to the group's address and a port found free by an ordinary socket first
    CSockDgram probe;
    CSockAddrIPv4 any(0u, 0);
    ASSERT_EQ(probe.Open(&any), 0);
    const unsigned short port = boundPort(probe);
    // Must close before the member opens, or the port would still be taken. The port is settled
    // beforehand because the group address needs it for both the member and the sender.
    probe.Close();
    CSockAddrIPv4 group(kGroup, port);
    ASSERT_EQ(member.Open(&group, true), 0);

    CSockDgram sender;
    ASSERT_EQ(sender.Open(nullptr), 0);
    EXPECT_EQ(sender.SetMulticastIF("10.77.0.1"), 0);
    // A TTL of 1 keeps the datagrams on the local link.
    EXPECT_EQ(sender.SetMulticastTTL(1), 0);
    ASSERT_EQ(sender.SetRemote(&group), 0);  // multicast: remembered, not connected
    CSockAddrIPv4 peer;
    EXPECT_EQ(sender.GetRemoteAddr(&peer), -1);
    ASSERT_EQ(sender.Send("one", 3), 3);
    EXPECT_EQ(receiveWithin(member, 2000), "one");

    // the remembered group: left, nothing arrives; joined again, it arrives again
    ASSERT_EQ(member.LeaveMulticastGroup(0u, 0xFFFFFFFFu), 0);
    ASSERT_EQ(sender.Send("two", 3), 3);
    // Silence costs the full timeout, so it is kept short here; the 2000 ms waits end as soon as a
    // datagram arrives.
    EXPECT_EQ(receiveWithin(member, 300), "");
    // Interface 0 leaves the choice to the system, and 0xFFFFFFFF stands for the remembered group,
    // here 239.1.2.3. Leaving did not forget it, so the same arguments work again.
    ASSERT_EQ(member.JoinMulticastGroup(0u, 0xFFFFFFFFu), 0);
    EXPECT_EQ(member.JoinMulticastGroup(0u, 0xFFFFFFFFu), -1);  // a member already
    ASSERT_EQ(sender.Send("three", 5), 5);
    EXPECT_EQ(receiveWithin(member, 2000), "three");

    // the text forms, with the remembered group as null text
    ASSERT_EQ(member.LeaveMulticastGroup("0.0.0.0", nullptr), 0);
    ASSERT_EQ(member.JoinMulticastGroup("10.77.0.1", nullptr), 0);
    // A refused join leaves the existing membership alone: "four" still arrives.
    EXPECT_EQ(member.JoinMulticastGroup("0.0.0.0", "not a group"), -1);
    ASSERT_EQ(sender.Send("four", 4), 4);
    EXPECT_EQ(receiveWithin(member, 2000), "four");

    // with the sender's loop switched off its own host hears nothing
    ASSERT_EQ(sender.SetMulticastLoop(false), 0);
    // The send still succeeds with 4 bytes, as the option only stops the copy for the sending
    // host.
    ASSERT_EQ(sender.Send("five", 4), 4);
    EXPECT_EQ(receiveWithin(member, 300), "");

    member.Close();
    EXPECT_EQ(member.JoinMulticastGroup(0u, 0xFFFFFFFFu), -1);  // Close forgot the group
}

TEST_F(CSockDgramMulticastTest, AnyOpenSocketJoinsFurtherGroups)
{
    CSockDgram member;
    // Not bound to a group address, so datagrams for a group joined later can reach this socket on
    // its port.
    CSockAddrIPv4 any(0u, 0);
    ASSERT_EQ(member.Open(&any), 0);
    const unsigned short port = boundPort(member);
    ASSERT_EQ(member.JoinMulticastGroup("0.0.0.0", "239.1.2.4"), 0);

    CSockDgram sender;
    ASSERT_EQ(sender.Open(nullptr), 0);
    CSockAddrIPv4 other(kOtherGroup, port);
    ASSERT_EQ(sender.Send("g", 1, &other), 1);
    EXPECT_EQ(receiveWithin(member, 2000), "g");
    ASSERT_EQ(member.LeaveMulticastGroup(0u, kOtherGroup), 0);
    // The membership is gone after the first leave, so a second one is an error and not a silent
    // success.
    EXPECT_EQ(member.LeaveMulticastGroup(0u, kOtherGroup), -1);
}

TEST_F(CSockDgramMulticastTest, IPv6GroupJoinedOnOpenAndByText)
{
    // a fresh namespace: fixed ports are free
    CSockAddrIPv6 group("ff15::7", 40003);
    ASSERT_TRUE(group.IsValid());
    CSockDgram member;
    ASSERT_EQ(member.Open(&group, true), 0);

    // A fixed port instead of 0, because an IPv6 address with port 0 is invalid. Knowing both
    // parts also lets the test compare the whole source address at the receiver.
    CSockAddrIPv6 senderAddress("fd77::1", 40004);
    CSockDgram sender;
    ASSERT_EQ(sender.Open(&senderAddress), 0);
    EXPECT_EQ(sender.SetMulticastTTL(1), 0);
    EXPECT_EQ(sender.SetMulticastIF("::"), 0);
    ASSERT_EQ(sender.SetRemote(&group), 0);  // multicast: not connected
    CSockAddrIPv6 peer;
    EXPECT_EQ(sender.GetRemoteAddr(&peer), -1);
    ASSERT_EQ(sender.Send("six", 3), 3);
    CSockAddrIPv6 from;
    EXPECT_EQ(receiveWithin(member, 2000, &from), "six");
    EXPECT_TRUE(from == senderAddress);

    EXPECT_EQ(member.JoinMulticastGroup(0u, 0xFFFFFFFFu), -1);  // the numeric forms are IPv4 only
    // As in the IPv4 text form, a null group means the one remembered from Open, here ff15::7.
    ASSERT_EQ(member.LeaveMulticastGroup("::", nullptr), 0);
    ASSERT_EQ(sender.Send("gone", 4), 4);
    EXPECT_EQ(receiveWithin(member, 300), "");
    ASSERT_EQ(member.JoinMulticastGroup("::", "ff15::7"), 0);
    ASSERT_EQ(sender.Send("back", 4), 4);
    EXPECT_EQ(receiveWithin(member, 2000), "back");
    // Set on the sender, not the member: the member is still joined when "quiet" fails to arrive.
    ASSERT_EQ(sender.SetMulticastLoop(false), 0);
    ASSERT_EQ(sender.Send("quiet", 5), 5);
    EXPECT_EQ(receiveWithin(member, 300), "");
}

}  // namespace
