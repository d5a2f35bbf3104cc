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

// Bursts of jumbo datagrams over loopback fill several of the ring's blocks: each datagram is handed
// over once and whole, and the blocks the kernel closed full are told from one its time-out handed
// over (a last datagram alone in its block).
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
    constexpr uint32_t kLast = kDatagrams;
    constexpr size_t kBytes = 8972 - 28;
    constexpr int kMaxBursts = 10;
    uint16_t senderPort = 0;
    const CFd sender(boundUdp(senderPort));
    ASSERT_GE(sender.get(), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // made before sending: a burst must outrun the block time-out even in an unoptimised build
    std::vector<std::vector<uint8_t>> payloads(kDatagrams + 1, std::vector<uint8_t>(kBytes));
    for (uint32_t i = 0; i <= kDatagrams; ++i) {
        for (size_t at = 0; at < kBytes; ++at)
            payloads[i][at] = static_cast<uint8_t>(i + at);
        std::memcpy(payloads[i].data(), &i, sizeof(i));
    }
    std::vector<int> seen(kDatagrams + 1, 0);
    uint32_t handed = 0;
    uint32_t whole = 0;
    CGigeStreamRing::SPass total;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto send = [&](uint32_t index) {
        return ::sendto(sender.get(), payloads[index].data(), kBytes, 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof(to)) == static_cast<ssize_t>(kBytes);
    };
    auto collect = [&](uint32_t expected) {
        while (handed < expected && std::chrono::steady_clock::now() < deadline) {
            if (!ring.ready() && !ring.waitReady(100))
                continue;
            const CGigeStreamRing::SPass pass = ring.receive([&](const uint8_t* payload, size_t size) {
                ++handed;
                uint32_t index = 0;
                if (size != kBytes)
                    return;
                std::memcpy(&index, payload, sizeof(index));
                bool exact = index <= kDatagrams;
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
    };
    // a sender kept off its core lets time-outs close blocks early: bursts until two came full
    int bursts = 0;
    while (bursts < kMaxBursts && total.fullBlocks < 2 && std::chrono::steady_clock::now() < deadline) {
        for (uint32_t i = 0; i < kDatagrams; ++i)
            ASSERT_TRUE(send(i)) << i;
        ++bursts;
        collect(kDatagrams * uint32_t(bursts));
    }
    const uint32_t fullBeforeLast = total.fullBlocks;
    const uint32_t blocksBeforeLast = total.blocks;
    ASSERT_TRUE(send(kLast));
    collect(kDatagrams * uint32_t(bursts) + 1);
    EXPECT_EQ(handed, kDatagrams * uint32_t(bursts) + 1);
    EXPECT_EQ(whole, handed);
    EXPECT_EQ(std::count(seen.begin(), seen.begin() + kDatagrams, bursts), static_cast<std::ptrdiff_t>(kDatagrams));
    EXPECT_EQ(seen[kLast], 1);
    EXPECT_EQ(total.datagrams, static_cast<int>(handed));
    EXPECT_GE(total.fullBlocks, 2u) << bursts << " bursts";
    // the last datagram's block (or the rest of the last burst with it) came on its time-out
    EXPECT_GT(total.blocks, blocksBeforeLast);
    EXPECT_EQ(total.fullBlocks, fullBeforeLast);
}

}  // namespace

namespace {

// Datagrams the ring took before a drain, in a block handed over or in the one the kernel still fills
// (which it hands over on its time-out, after the drain), are never handed over: only those after it.
TEST(CGigeStreamRingTest, DatagramsTakenBeforeADrainAreNeverHandedOver)
{
    uint16_t port = 0;
    const CFd channel(boundUdp(port));
    ASSERT_GE(channel.get(), 0);
    CGigeStreamRing ring;
    if (!ring.open(channel.get(), htonl(INADDR_LOOPBACK), port, htonl(INADDR_LOOPBACK)))
        GTEST_SKIP() << "no packet ring here (needs CAP_NET_RAW)";
    uint16_t senderPort = 0;
    const CFd sender(boundUdp(senderPort));
    ASSERT_GE(sender.get(), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    auto send = [&](uint32_t tag) {
        return ::sendto(sender.get(), &tag, sizeof(tag), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(sizeof(tag));
    };
    constexpr uint32_t kOld = 1;
    constexpr uint32_t kNew = 2;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(send(kOld));
    ring.drain();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(send(kNew));
    std::vector<uint32_t> tags;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tags.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        if (!ring.ready() && !ring.waitReady(100))
            continue;
        ring.receive([&](const uint8_t* payload, size_t size) {
            uint32_t tag = 0;
            if (size == sizeof(tag))
                std::memcpy(&tag, payload, sizeof(tag));
            tags.push_back(tag);
        });
    }
    EXPECT_EQ(tags, (std::vector<uint32_t>{kNew, kNew, kNew}));
}

// The ring holds a few frames and what its link carries for a while, in whole blocks, within bounds.
TEST(CGigeStreamRingTest, TheRingIsSizedForItsStreamsFramesAndLink)
{
    constexpr size_t kBlock = CGigeStreamRing::kBlockBytes;
    struct SCase
    {
        const char* what;
        uint64_t frameBytes;
        uint32_t packetBytes;
        uint64_t linkBits;
        size_t leastBytes;
        size_t mostBytes;
    };
    const SCase cases[] = {
        {"1 GigE, 1.25 MiB frames", 1280 * 1024, 1372, 1000000000ull, 4u << 20, 6u << 20},
        {"10 GigE, jumbo 4 MiB frames", 2048 * 2048, 8944, 10000000000ull, 16u << 20, 32u << 20},
        {"unknown link: the fastest", 1280 * 1024, 1372, 0, 16u << 20, 32u << 20},
        {"tiny frames: the fewest blocks", 1000, 1372, 1000000ull, CGigeStreamRing::kMinBlocks * kBlock,
         CGigeStreamRing::kMinBlocks * kBlock},
        {"huge frames: the most blocks", 64u << 20, 8944, 10000000000ull, CGigeStreamRing::kMaxBlocks * kBlock,
         CGigeStreamRing::kMaxBlocks * kBlock},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t bytes = CGigeStreamRing::bytesFor(c.frameBytes, c.packetBytes, c.linkBits);
        EXPECT_EQ(bytes % kBlock, 0u);
        EXPECT_GE(bytes, c.leastBytes);
        EXPECT_LE(bytes, c.mostBytes);
    }
}

}  // namespace
