#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GigEStack/Src/GigeStreamRing.h"

namespace {

using Vorna::QXGenTL::CGigeStreamRing;
using Vorna::QXGenTL::udpPayloadOf;

// An IPv4 header of 20 bytes and a UDP header announcing udpLength, then payload bytes 0, 1, 2, ...
std::vector<uint8_t> datagram(uint16_t udpLength, size_t payloadBytes)
{
    std::vector<uint8_t> bytes(20 + 8 + payloadBytes, 0);
    bytes[0] = 0x45;
    bytes[9] = 17;
    bytes[24] = static_cast<uint8_t>(udpLength >> 8);
    bytes[25] = static_cast<uint8_t>(udpLength);
    for (size_t i = 0; i < payloadBytes; ++i)
        bytes[28 + i] = static_cast<uint8_t>(i);
    return bytes;
}

TEST(UdpPayloadOfTest, TakesWholeDatagramsOnly)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool taken;
        size_t payload;
    };
    std::vector<Case> cases = {
        {"whole", datagram(8 + 100, 100), true, 100},
        {"padded capture: the datagram's own length counts", datagram(8 + 90, 100), true, 90},
        {"capture shorter than the datagram", datagram(8 + 100, 60), false, 0},
        {"UDP length below its header", datagram(4, 10), false, 0},
    };
    auto headerOnly = datagram(8, 0);
    headerOnly.resize(20);
    cases.push_back({"IP header only", headerOnly, false, 0});
    auto fragment = datagram(8 + 10, 10);
    fragment[6] = 0x20;  // more fragments
    cases.push_back({"fragment", fragment, false, 0});
    auto tcp = datagram(8 + 10, 10);
    tcp[9] = 6;
    cases.push_back({"not UDP", tcp, false, 0});

    for (const Case& c : cases) {
        const uint8_t* payload = nullptr;
        size_t bytes = 0;
        EXPECT_EQ(udpPayloadOf(c.bytes.data(), c.bytes.size(), payload, bytes), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(bytes, c.payload) << c.what;
            EXPECT_EQ(payload, c.bytes.data() + 28) << c.what;
        }
    }
}

class CFd
{
public:
    explicit CFd(int fd)
        : m_fd(fd)
    {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A UDP socket bound to loopback on a free port; its port in host order.
int boundUdp(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(at);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        return fd;
    port = ntohs(at.sin_port);
    return fd;
}

// A burst of jumbo datagrams over loopback fills several of the ring's blocks: each datagram is handed
// over once and whole, and the blocks the kernel closed full are told from the last one, which only
// its time-out hands over.
TEST(CGigeStreamRingTest, HandsOverEveryDatagramWholeAndTellsTheFullBlocks)
{
    uint16_t port = 0;
    const CFd channel(boundUdp(port));
    ASSERT_GE(channel.get(), 0);
    ASSERT_NE(port, 0);
    CGigeStreamRing ring;
    if (!ring.open(channel.get(), htonl(INADDR_LOOPBACK), port, htonl(INADDR_LOOPBACK)))
        GTEST_SKIP() << "no packet ring here (needs CAP_NET_RAW)";
    constexpr uint32_t kDatagrams = 400;  // some seven blocks' worth
    constexpr size_t kBytes = 8972 - 28;
    uint16_t senderPort = 0;
    const CFd sender(boundUdp(senderPort));
    ASSERT_GE(sender.get(), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    std::vector<uint8_t> bytes(kBytes);
    for (uint32_t i = 0; i < kDatagrams; ++i) {
        for (size_t at = 0; at < kBytes; ++at)
            bytes[at] = static_cast<uint8_t>(i + at);
        std::memcpy(bytes.data(), &i, sizeof(i));
        ASSERT_EQ(::sendto(sender.get(), bytes.data(), kBytes, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(kBytes));
    }
    std::vector<int> seen(kDatagrams, 0);
    uint32_t handed = 0;
    uint32_t whole = 0;
    CGigeStreamRing::SPass total;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (handed < kDatagrams && std::chrono::steady_clock::now() < deadline) {
        if (!ring.ready() && !ring.waitReady(100))
            continue;
        const CGigeStreamRing::SPass pass = ring.receive([&](const uint8_t* payload, size_t size) {
            ++handed;
            uint32_t index = 0;
            if (size != kBytes)
                return;
            std::memcpy(&index, payload, sizeof(index));
            bool exact = index < kDatagrams;
            for (size_t at = sizeof(index); exact && at < size; ++at)
                exact = payload[at] == static_cast<uint8_t>(index + at);
            if (exact) {
                ++seen[index];
                ++whole;
            }
        });
        total.datagrams += pass.datagrams;
        total.blocks += pass.blocks;
        total.fullBlocks += pass.fullBlocks;
    }
    EXPECT_EQ(handed, kDatagrams);
    EXPECT_EQ(whole, kDatagrams);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(kDatagrams));
    EXPECT_EQ(total.datagrams, static_cast<int>(kDatagrams));
    // a sender kept off its core for a while lets a time-out close a block early: not every block is full
    EXPECT_GE(total.fullBlocks, 2u);
    EXPECT_LT(total.fullBlocks, total.blocks);
}

}  // namespace
