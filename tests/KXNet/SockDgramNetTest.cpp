// CSockDgram against an independent GigE Vision device: the fake cameras of the shared test network.
#include <KXNet/SockDgram.h>

#include <cstdint>
#include <string>

#include <poll.h>

#include <gtest/gtest.h>

#include <KXNet/SockAddrIPv4.h>

#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using RQN::CSockAddrIPv4;
using RQN::CSockDgram;

constexpr unsigned short kGvcpPort = 3956;
constexpr int kAckBytes = 256;

const char kDiscovery[8] = {
    0x42,        // key
    0x01,        // flags: acknowledge, sent back to the sender (no broadcast acknowledge)
    0x00, 0x02,  // DISCOVERY_CMD
    0x00, 0x00,  // payload length
    0x12, 0x34,  // request id
};

// Datagrams until timeoutMs passes or `most` arrived.
int receiveAcks(CSockDgram& sock, int most, int timeoutMs, std::string* firstSerialField = nullptr,
                CSockAddrIPv4* from = nullptr)
{
    int acks = 0;
    for (int round = 0; round < most * 4 && acks < most; ++round) {
        pollfd entry{sock.GetHandle(), POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) != 1)
            break;
        unsigned char ack[600];
        CSockAddrIPv4 sender;
        const int n = sock.Recv(reinterpret_cast<char*>(ack), sizeof(ack), &sender);
        if (n != kAckBytes)
            continue;
        // status 0, DISCOVERY_ACK, 248 bytes of payload, our request id
        EXPECT_EQ(ack[0] << 8 | ack[1], 0x0000);
        EXPECT_EQ(ack[2] << 8 | ack[3], 0x0003);
        EXPECT_EQ(ack[4] << 8 | ack[5], 248);
        EXPECT_EQ(ack[6] << 8 | ack[7], 0x1234);
        if (acks == 0 && firstSerialField != nullptr)
            *firstSerialField = std::string(reinterpret_cast<char*>(ack) + 8 + 0xD8, 16).c_str();
        if (acks == 0 && from != nullptr)
            *from = sender;
        ++acks;
    }
    return acks;
}

TEST(CSockDgramNetTest, UnicastDiscoveryOfAFakeCamera)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.cameraIps().empty());
    CSockDgram sock;
    ASSERT_EQ(sock.Open(nullptr), 0);
    CSockAddrIPv4 camera(net.cameraIps()[0].c_str(), kGvcpPort);
    ASSERT_TRUE(camera.IsValid());
    ASSERT_EQ(sock.SetRemote(&camera), 0);
    ASSERT_EQ(sock.Send(kDiscovery, sizeof(kDiscovery)), static_cast<int>(sizeof(kDiscovery)));
    std::string serial;
    CSockAddrIPv4 from;
    ASSERT_EQ(receiveAcks(sock, 1, 3000, &serial, &from), 1);
    EXPECT_EQ(serial, net.cameraSerials()[0]);
    EXPECT_TRUE(from == camera);
    EXPECT_TRUE(net.cameraAlive(0));
}

TEST(CSockDgramNetTest, BroadcastDiscoveryOnOneCardHearsItsCameras)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.hostIps().empty());
    // bound to the first card's address, so the broadcast leaves only there
    const std::string card = net.hostIps()[0];
    int expected = 0;
    for (size_t i = 0; i < net.cameraIps().size(); ++i)
        expected += net.hostIps()[i] == card ? 1 : 0;

    CSockDgram sock;
    CSockAddrIPv4 local(card.c_str(), 0);
    ASSERT_EQ(sock.Open(&local), 0);
    // the fake camera hears only the limited broadcast
    CSockAddrIPv4 everyone(0xFFFFFFFFu, kGvcpPort);
    ASSERT_EQ(sock.SetRemote(&everyone), 0);
    ASSERT_EQ(sock.Send(kDiscovery, sizeof(kDiscovery)), static_cast<int>(sizeof(kDiscovery)));
    EXPECT_EQ(receiveAcks(sock, expected, 2000), expected);
}

}  // namespace
