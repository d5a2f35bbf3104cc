#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GigEStack/Src/GigeStreamRing.h"

namespace {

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

}  // namespace
