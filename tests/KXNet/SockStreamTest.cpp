#include <KXNet/SockStream.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <gtest/gtest.h>

#include <Infra/Time.h>
#include <KXNet/SockAcceptor.h>
#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockAddrIPv6.h>

#include "Support/Eventually.h"

namespace {

using RQN::CSockAcceptor;
using RQN::CSockAddrIPv4;
using RQN::CSockAddrIPv6;
using RQN::CSockStream;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned int kLoopback = 0x7F000001u;

long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

// Accepts within two seconds; -1 when no connection came.
int acceptWithin(CSockAcceptor& acceptor, CSockStream& stream, RQN::CSockAddr* peer = nullptr)
{
    pollfd entry{acceptor.GetHandle(), POLLIN, 0};
    if (::poll(&entry, 1, 2000) != 1)
        return -1;
    return acceptor.Accept(stream, peer);
}

// A listener on 127.0.0.1 and a client connected to it, both non-blocking.
class CSockStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSockAddrIPv4 any(kLoopback, 0);
        ASSERT_EQ(m_acceptor.Open(any), 0);
        ASSERT_EQ(m_acceptor.GetLocalAddr(&m_listening), 0);
        ASSERT_EQ(m_client.Connect(m_listening), 0);  // at once, still connecting or done
        ASSERT_EQ(acceptWithin(m_acceptor, m_server, &m_peer), 0);
        const auto start = Clock::now();
        while (m_client.GetConnectStatus() == -1 && msSince(start) < 2000)
            std::this_thread::sleep_for(milliseconds(1));
        ASSERT_EQ(m_client.GetConnectStatus(), 0);
    }

    CSockAcceptor m_acceptor;
    CSockAddrIPv4 m_listening;
    CSockStream m_client;
    CSockStream m_server;
    CSockAddrIPv4 m_peer;
};

TEST_F(CSockStreamTest, ConnectAcceptAndSingleTransfers)
{
    EXPECT_EQ(m_client.GetType(), 1u);
    EXPECT_EQ(m_acceptor.GetType(), 5u);
    CSockAddrIPv4 clientLocal;
    ASSERT_EQ(m_client.GetLocalAddr(&clientLocal), 0);
    EXPECT_TRUE(m_peer == clientLocal);
    EXPECT_NE(::fcntl(m_server.GetHandle(), F_GETFL) & O_NONBLOCK, 0);  // the stream's own flag

    char buffer[64] = {};
    EXPECT_EQ(m_server.Recv(buffer, sizeof(buffer)), 0);  // nothing yet: would block
    ASSERT_EQ(m_client.Send("hello", 5), 5);
    char part1[] = " wo";
    char part2[] = "rld";
    const iovec parts[] = {{part1, 3}, {part2, 3}};
    ASSERT_EQ(m_client.WriteV(parts, 2), 6);
    ASSERT_EQ(m_server.Recv_n(buffer, 11, 2000000), 11);
    EXPECT_EQ(std::string(buffer, 11), "hello world");
}

TEST_F(CSockStreamTest, CountedTransfersMoveEverythingThroughFullBuffers)
{
    ASSERT_EQ(m_client.SetSockSendBuf(65536), 0);
    ASSERT_EQ(m_server.SetSockRecvBuf(65536), 0);
    EXPECT_GE(m_client.GetSockSendBuf(), 65536);
    EXPECT_GE(m_server.GetSockRecvBuf(), 65536);
    EXPECT_EQ(m_client.SetSockNoDelay(true), 0);
    EXPECT_EQ(m_client.SetSockKeepAlive(true), 0);

    std::string data(8 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);
    std::string received(data.size(), '\0');
    int got = -2;
    std::thread reader([this, &received, &got] {
        got = m_server.Recv_n(&received[0], static_cast<unsigned int>(received.size()), 10000000);
    });
    EXPECT_EQ(m_client.Send_n(data.data(), static_cast<unsigned int>(data.size()), 10000000),
              static_cast<int>(data.size()));
    reader.join();
    EXPECT_EQ(got, static_cast<int>(data.size()));
    EXPECT_TRUE(received == data);
}

TEST_F(CSockStreamTest, TimeOutsReturnWhatMovedSoFar)
{
    char buffer[16];
    auto start = Clock::now();
    EXPECT_EQ(m_server.Recv_n(buffer, sizeof(buffer), 0), 0);
    EXPECT_LT(msSince(start), 50);
    start = Clock::now();
    EXPECT_EQ(m_server.Recv_n(buffer, sizeof(buffer), 200000), 0);
    EXPECT_GE(msSince(start), 190);
    EXPECT_LT(msSince(start), 2000);
    ASSERT_EQ(m_client.Send("abcd", 4), 4);
    EXPECT_EQ(m_server.Recv_n(buffer, sizeof(buffer), 200000), 4);
    // time-out 0: only the first single send
    EXPECT_EQ(m_client.Send_n("xyz", 3, 0), 3);
    EXPECT_EQ(m_server.Recv_n(buffer, 3, 2000000), 3);
    EXPECT_EQ(m_server.Recv_n(nullptr, 3, 1000), -1);
}

// A clock that runs 5 ms ahead from its third reading on: the counted transfers read it at the start, and
// a thread that runs late after checking its time-out once found the time-out gone when it read the clock
// again for the wait, and waited for ever.
std::atomic<int> s_lateClockReadings{0};

unsigned long lateClock()
{
    const unsigned long now = Vorna::Infra::CTime::getCurrentMicroSecond();
    return s_lateClockReadings++ >= 2 ? now + 5000UL : now;
}

TEST_F(CSockStreamTest, CountedTransfersNeverWaitPastTheirTimeOutWhenTheThreadRunsLate)
{
    // the server never reads nor sends: the client's send buffer fills, so both its transfers must wait
    ASSERT_EQ(m_client.SetSockSendBuf(4096), 0);
    const std::string block(65536, 'x');
    for (int i = 0; i < 1000 && m_client.Send(block.data(), static_cast<unsigned int>(block.size())) > 0; ++i) {
    }
    struct SCase
    {
        const char* name;
        bool send;
    };
    for (const SCase& c : {SCase{"Recv_n", false}, SCase{"Send_n", true}}) {
        SCOPED_TRACE(c.name);
        s_lateClockReadings = 0;
        RQN::Detail::setStreamClockSeam(&lateClock);
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            char buffer[16];
            if (c.send)
                m_client.Send_n(block.data(), static_cast<unsigned int>(block.size()), 1000);
            else
                m_client.Recv_n(buffer, sizeof(buffer), 1000);
            returned = true;
        });
        EXPECT_TRUE(Dadad::Test::eventually([&returned] { return returned.load(); }));
        if (!returned.load())  // unblock the stuck wait so the test can end
            ::shutdown(m_client.GetHandle(), SHUT_RDWR);
        caller.join();
        RQN::Detail::setStreamClockSeam(nullptr);
    }
}

TEST_F(CSockStreamTest, PeerClosedIsAResetConnection)
{
    ASSERT_EQ(m_client.Send("ab", 2), 2);
    m_client.Close();
    char buffer[16];
    EXPECT_EQ(m_server.Recv_n(buffer, sizeof(buffer), 2000000), 2);  // what came before the close
    errno = 0;
    EXPECT_EQ(m_server.Recv(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_EQ(m_server.Recv_n(buffer, sizeof(buffer), 200000), -1);  // none arrived
    // sending to a closed peer fails quietly, without SIGPIPE
    int result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i)
        result = m_server.Send("x", 1);
    EXPECT_EQ(result, -1);
}

TEST_F(CSockStreamTest, AcceptRefusesAStreamThatHoldsADescriptor)
{
    CSockStream second;
    ASSERT_EQ(second.Connect(m_listening), 0);
    pollfd entry{m_acceptor.GetHandle(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 2000), 1);
    EXPECT_EQ(m_acceptor.Accept(m_server), -1);  // m_server is connected already
    // the waiting connection is still there for the next Accept
    CSockStream* accepted = m_acceptor.Accept(static_cast<RQN::CSockAddr*>(nullptr));
    ASSERT_NE(accepted, nullptr);
    EXPECT_TRUE(accepted->IsValid());
    delete accepted;
    EXPECT_EQ(m_acceptor.Accept(static_cast<RQN::CSockAddr*>(nullptr)), nullptr);  // none waiting
}

TEST_F(CSockStreamTest, RefusedConnectAndArgumentChecks)
{
    // a port that was free a moment ago
    CSockAcceptor probe;
    ASSERT_EQ(probe.Open(CSockAddrIPv4(kLoopback, 0)), 0);
    CSockAddrIPv4 closedPort;
    probe.GetLocalAddr(&closedPort);
    probe.Close();

    CSockStream stream;
    EXPECT_EQ(stream.GetConnectStatus(), -2);
    const int connected = stream.Connect(closedPort);
    if (connected == 0) {
        const auto start = Clock::now();
        while (stream.GetConnectStatus() == -1 && msSince(start) < 2000)
            std::this_thread::sleep_for(milliseconds(1));
        EXPECT_EQ(stream.GetConnectStatus(), -2);
        EXPECT_EQ(stream.GetConnectStatus(), -2);  // still failed when asked again
    } else {
        EXPECT_FALSE(stream.IsValid());  // a failed connect closes the descriptor
    }

    CSockAddrIPv6 local("::1", 0);
    EXPECT_EQ(stream.Connect(closedPort, &local), -1);  // IPv4 remote, IPv6 local
    char buffer[4];
    CSockStream closed;
    EXPECT_EQ(closed.Send("x", 1), -1);
    EXPECT_EQ(closed.Recv(buffer, 4), -1);
    EXPECT_EQ(closed.WriteV(nullptr, 0), -1);
    EXPECT_EQ(closed.Recv_n(buffer, 4, 1000), -1);
    EXPECT_EQ(closed.SetSockNoDelay(true), -1);
    EXPECT_EQ(closed.GetSockRecvBuf(), -1);
    EXPECT_EQ(closed.Close(), -1);
    CSockAcceptor acceptor;
    EXPECT_EQ(acceptor.Close(), -1);
}

TEST(CSockAcceptorTest, IPv6ListenerAndPeerAddresses)
{
    CSockAcceptor acceptor;
    CSockAddrIPv6 any("::1", 0);
    ASSERT_EQ(acceptor.Open(any), 0);
    CSockAddrIPv6 listening;
    ASSERT_EQ(acceptor.GetLocalAddr(&listening), 0);
    ASSERT_NE(listening.GetPort(), 0);

    CSockStream client;
    ASSERT_EQ(client.Connect(listening), 0);
    CSockStream server;
    CSockAddrIPv6 peer;
    ASSERT_EQ(acceptWithin(acceptor, server, &peer), 0);
    CSockAddrIPv6 clientLocal;
    ASSERT_EQ(client.GetLocalAddr(&clientLocal), 0);
    EXPECT_TRUE(peer == clientLocal);

    // an IPv4 object cannot take the IPv6 peer: a warning, the object untouched
    CSockStream another;
    ASSERT_EQ(another.Connect(listening), 0);
    CSockStream anotherServer;
    CSockAddrIPv4 ipv4(0x0A000001u, 7);
    ASSERT_EQ(acceptWithin(acceptor, anotherServer, &ipv4), 0);
    EXPECT_EQ(ipv4.GetIp(), 0x0A000001u);

    ASSERT_EQ(client.Send("v6", 2), 2);
    char buffer[4];
    EXPECT_EQ(server.Recv_n(buffer, 2, 2000000), 2);
}

}  // namespace
