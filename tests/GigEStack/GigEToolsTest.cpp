/*
 * Pins down the observable results of the CGigETools helpers: byte order, address and mask checks,
 * text splitting, elapsed time, a CRC and two counters. The tests reach the object through
 * getInstance() where a member needs one and call the rest as static functions. Table-driven cases
 * hold an input beside its expected result, so a new edge case is usually one more row. The tests
 * share no fixture, but the notification counters live on in the singleton between calls, so their
 * expected values depend on earlier calls in the process.
 */
#include "GigEStack/Src/GigETools.h"

#include <thread>
#include <vector>

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

using Vorna::QXGenTL::CGigETools;

TEST(CGigEToolsTest, BigEndianConversionsReverseBytesOnThisHostAndLittleEndianOnesDoNot)
{
    const CGigETools* t = CGigETools::getInstance();
    // An assertion rather than an expectation, because on a big-endian host every swapped value
    // below would be wrong and the failures would only be noise.
    ASSERT_EQ(htons(1), 0x0100) << "the expectations below are those of a little-endian host";
    EXPECT_EQ(t->mbe16toh(0x1234), 0x3412);
    EXPECT_EQ(t->mhtobe16(0x1234), 0x3412);
    EXPECT_EQ(t->mbe32toh(0x11223344u), 0x44332211u);
    EXPECT_EQ(t->mhtobe32(0x11223344u), 0x44332211u);
    EXPECT_EQ(t->mbe64toh(0x0102030405060708ul), 0x0807060504030201ul);
    EXPECT_EQ(t->mhtobe64(0x0102030405060708ul), 0x0807060504030201ul);
    EXPECT_EQ(t->mhtobe32(0xC0A80001u), htonl(0xC0A80001u));
    EXPECT_EQ(t->mle16toh(0x1234), 0x1234);
    EXPECT_EQ(t->mhtole16(0x1234), 0x1234);
    EXPECT_EQ(t->mle32toh(0x11223344u), 0x11223344u);
    EXPECT_EQ(t->mhtole32(0x11223344u), 0x11223344u);
    EXPECT_EQ(t->mle64toh(0x0102030405060708ul), 0x0102030405060708ul);
    EXPECT_EQ(t->mhtole64(0x0102030405060708ul), 0x0102030405060708ul);
}

TEST(CGigEToolsTest, NetMaskNeedsEightOrMoreContiguousLeadingOnes)
{
    const CGigETools* t = CGigETools::getInstance();
    const struct
    {
        const char* mask;
        bool valid;
    } cases[] = {
        {"255.255.255.0", true}, {"255.255.255.255", true}, {"255.0.0.0", true},    {"255.255.128.0", true},
        {"0.0.0.0", false},      {"254.0.0.0", false},      {"255.0.255.0", false}, {"255.255.0.255", false},
    };
    for (const auto& c : cases) {
        // Adds the row's text to a failure message, since the expectation line is the same for
        // every row.
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(t->isValidNetMask(inet_addr(c.mask)), c.valid);
    }
}

TEST(CGigEToolsTest, IpTextChecks)
{
    const struct
    {
        const char* text;
        bool zeroFirst;
        bool valid;
    } ips[] = {
        {"192.168.0.1", false, true}, {"0.1.2.3", false, false},   {"0.1.2.3", true, true},
        {"1.2.3", false, false},      {"1.2.3.4.5", false, false}, {"1.2.3.", false, false},
        {"1.2.3.256", false, false},  {"1.2.3.-1", false, false},  {"1x.2.3.4", false, true},
        {"", false, false},           {"a.b.c.d", false, false},   {"1.2.3.99999999999999999999", false, false},
    };
    for (const auto& c : ips) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CGigETools::isValidIP(c.text, c.zeroFirst), c.valid);
    }
    EXPECT_FALSE(CGigETools::isValidIP(nullptr, true));

    EXPECT_TRUE(CGigETools::isValidRange("223.1.1.1"));
    EXPECT_FALSE(CGigETools::isValidRange("224.0.0.1"));
    EXPECT_FALSE(CGigETools::isValidRange("192"));
    EXPECT_FALSE(CGigETools::isNotLookBackIP("127.0.0.1"));
    EXPECT_TRUE(CGigETools::isNotLookBackIP("128.0.0.1"));
    EXPECT_FALSE(CGigETools::isNotLookBackIP("localhost"));
}

TEST(CGigEToolsTest, AddressTextAndNumberRoundTrip)
{
    EXPECT_EQ(CGigETools::ipToUint32("192.168.0.1"), 0xC0A80001u);
    EXPECT_EQ(CGigETools::ipToUint32("not an address"), 0xFFFFFFFFu);
    EXPECT_EQ(CGigETools::ipToUint32(nullptr), 0xFFFFFFFFu);

    // The longest dotted address has 15 characters, plus the terminator.
    char buffer[16];
    EXPECT_STREQ(CGigETools::netip_ntoa(0xC0A80001u, buffer, sizeof(buffer)), "192.168.0.1");
    EXPECT_STREQ(CGigETools::netip_ntoa(0xFFFFFFFFu, buffer, sizeof(buffer)), "255.255.255.255");
    char small[15] = "untouched";
    EXPECT_EQ(CGigETools::netip_ntoa(0xC0A80001u, small, sizeof(small)), nullptr);
    EXPECT_STREQ(small, "untouched");
    EXPECT_EQ(CGigETools::netip_ntoa(1, nullptr, 64), nullptr);
}

TEST(CGigEToolsTest, SplitKeepsEmptyPiecesAndAppends)
{
    const struct
    {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a..b", {"a", "", "b"}}, {"a.", {"a", ""}}, {"abc", {"abc"}}, {".", {"", ""}}, {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> pieces;
        CGigETools::splitStr(c.text, ".", pieces);
        EXPECT_EQ(pieces, c.pieces);
    }
    std::vector<std::string> pieces{"kept"};
    CGigETools::splitStr("1.2", ".", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "1", "2"}));
}

TEST(CGigEToolsTest, ElapsedTimeIsUnsignedDifference)
{
    const unsigned long a = 1000, b = 1500;
    EXPECT_EQ(CGigETools::timer_elapsed(&a, &a), 0u);
    EXPECT_EQ(CGigETools::timer_elapsed(&a, &b), 500u);
    // 1000 - 1500 wraps modulo the width of unsigned long, so swapped arguments give a huge value,
    // not a negative one.
    EXPECT_EQ(CGigETools::timer_elapsed(&b, &a), static_cast<unsigned long>(-500L));
    EXPECT_LT(CGigETools::timer_elapsed(nullptr, nullptr), 100000u);
}

// Not the IEEE checksum: register starts at 0 and is not inverted at the end.
TEST(CGigEToolsTest, Crc32HasItsOwnCheckValue)
{
    const CGigETools* t = CGigETools::getInstance();
    const unsigned char digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(t->gigeTools_CRC32(digits, sizeof(digits)), 0x2DFD2D88u);
    // With no bytes to process, the starting register value 0 comes back.
    EXPECT_EQ(t->gigeTools_CRC32(digits, 0), 0u);
    const unsigned char one = 1;
    EXPECT_EQ(t->gigeTools_CRC32(&one, 1), 0x77073096u);  // table entry 1
}

// The counters are process-wide and shared by every heartbeat thread.
TEST(CGigEToolsTest, NotificationCountersAreIndependentAndLoseNoNumber)
{
    CGigETools* t = CGigETools::getInstance();
    // Expects the first call in the process, so an earlier caller or a repeated run in the same
    // process would shift these numbers.
    EXPECT_EQ(t->offLineFrequency(), 1u);
    EXPECT_EQ(t->offLineFrequency(), 2u);
    EXPECT_EQ(t->onLineFrequency(), 1u);

    constexpr int kThreads = 4, kEach = 10000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([t] {
            for (int n = 0; n < kEach; ++n)
                t->onLineFrequency();
        });
    for (std::thread& th : threads)
        th.join();
    // One earlier call, 4 * 10000 from the threads and this call make 40002; a lost update would
    // give less.
    EXPECT_EQ(t->onLineFrequency(), 2u + kThreads * kEach);
    EXPECT_EQ(t->offLineFrequency(), 3u);
}

}  // namespace
