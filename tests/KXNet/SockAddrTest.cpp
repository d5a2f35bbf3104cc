/*
 * Checks the IPv4 and IPv6 address classes without opening a socket: construction from text,
 * numbers and raw records, validity, text output, reserved ports, equality and copying. The tests
 * share a fixture that puts a local lookup function in place of the system's before each test and
 * clears it afterwards, so results do not depend on a name server. Two helpers carry the data: one
 * builds raw IPv6 records to feed in, the other turns an address object back into a string to
 * compare with a literal.
 */
#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockAddrIPv6.h>

#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <KXNet/GetHostByName.h>

namespace {

using RQN::CSockAddrIPv4;
using RQN::CSockAddrIPv6;

// Every name but "localhost" fails at once, without the machine's name service.
int failingLookup(const char* host, const char* service, const addrinfo* hints, addrinfo** result)
{
    // The list made here comes from the real getaddrinfo, so it must be released by the real
    // freeaddrinfo, which SetUp installs beside this function.
    if (std::strcmp(host, "localhost") == 0)
        return ::getaddrinfo(host, service, hints, result);
    return EAI_NONAME;
}

class CSockAddrTest : public ::testing::Test
{
protected:
    void SetUp() override { RQN::Detail::setAddrInfoSeam(&failingLookup, &::freeaddrinfo); }
    // The seam is not held by the fixture object, so without this call the replacement would stay
    // in force for tests that run later.
    void TearDown() override { RQN::Detail::setAddrInfoSeam(nullptr, nullptr); }
};

sockaddr_in6 ipv6Record(const char* text, unsigned short port, uint32_t scope = 0)
{
    // Zeroed first, so the flow field is known when CopiesOwnTheirRecords compares whole records
    // byte by byte. The port is given in host order and converted here; the scope is stored as
    // given.
    sockaddr_in6 raw{};
    raw.sin6_family = AF_INET6;
    raw.sin6_port = htons(port);
    raw.sin6_scope_id = scope;
    inet_pton(AF_INET6, text, &raw.sin6_addr);
    return raw;
}

std::string text(const RQN::CSockAddr& addr)
{
    // 64 bytes are more than the 40 the longest IPv6 text needs, so a null result is not a matter
    // of room. It becomes "(null)" because a std::string must not be built from a null pointer.
    char buffer[64] = {};
    return addr.GetIpStr(buffer, sizeof(buffer)) != nullptr ? buffer : "(null)";
}

TEST_F(CSockAddrTest, IPv4FromTextAndNumbers)
{
    struct SRow
    {
        const char* ip;
        unsigned short port;
        const char* wantText;
        unsigned short wantPort;
        bool wantValid;
    };
    const SRow rows[] = {
        {"", 3956, "0.0.0.0", 3956, true},
        {nullptr, 3956, "0.0.0.0", 3956, true},
        {"192.168.1.10", 3956, "192.168.1.10", 3956, true},
        {"no-such-host.invalid", 3956, "255.255.255.255", 0, false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.ip != nullptr ? row.ip : "(null)");
        CSockAddrIPv4 addr(row.ip, row.port);
        EXPECT_EQ(addr.GetType(), 1u);
        EXPECT_EQ(text(addr), row.wantText);
        EXPECT_EQ(addr.GetPort(), row.wantPort);
        EXPECT_EQ(addr.IsValid(), row.wantValid);
        EXPECT_EQ(addr.GetAddrLen(), 16);
    }

    // Numbers are in host order: C0.A8.01.0A is 192.168.1.10. The raw record holds network order,
    // so address and port are compared through htonl and htons, and reading the record back must
    // give the first number again.
    CSockAddrIPv4 numeric(0xC0A8010Au, 80);
    EXPECT_EQ(text(numeric), "192.168.1.10");
    sockaddr_in raw{};
    numeric.GetAddr(reinterpret_cast<sockaddr*>(&raw));
    EXPECT_EQ(raw.sin_family, AF_INET);
    EXPECT_EQ(raw.sin_port, htons(80));
    EXPECT_EQ(raw.sin_addr.s_addr, htonl(0xC0A8010Au));
    EXPECT_EQ(CSockAddrIPv4(raw).GetIp(), 0xC0A8010Au);

    CSockAddrIPv4 blank;
    EXPECT_EQ(blank.GetIp(), 0u);
    EXPECT_EQ(text(blank), "0.0.0.0");
}

TEST_F(CSockAddrTest, IPv4TextSettersKeepThePort)
{
    CSockAddrIPv4 addr("10.0.0.1", 80);
    EXPECT_EQ(addr.SetIp("10.0.0.2"), 0);
    EXPECT_EQ(addr.GetPort(), 80);
    // a failed text leaves the all-ones address and, in SetAddr, the old port
    EXPECT_EQ(addr.SetAddr("no-such-host.invalid", 90), -1);
    EXPECT_EQ(addr.GetIp(), 0xFFFFFFFFu);
    // The constructor drops the port to 0 after a failed text, but SetAddr keeps 80. A caller
    // should therefore go by the -1, since all ones with a port can still count as valid.
    EXPECT_EQ(addr.GetPort(), 80);
}

TEST_F(CSockAddrTest, Validity)
{
    EXPECT_TRUE(CSockAddrIPv4(0xFFFFFFFFu, 3956).IsValid());
    EXPECT_FALSE(CSockAddrIPv4(0xFFFFFFFFu, 0).IsValid());
    EXPECT_TRUE(CSockAddrIPv4(0u, 0).IsValid());

    // IPv6 is stricter: a missing port or the any address "::" is enough on its own to make the
    // address invalid.
    const sockaddr_in6 loopbackNoPort = ipv6Record("::1", 0);
    const sockaddr_in6 anyWithPort = ipv6Record("::", 3956);
    const sockaddr_in6 loopback = ipv6Record("::1", 3956);
    EXPECT_FALSE(CSockAddrIPv6(&loopbackNoPort).IsValid());
    EXPECT_FALSE(CSockAddrIPv6(&anyWithPort).IsValid());
    EXPECT_TRUE(CSockAddrIPv6(&loopback).IsValid());
    EXPECT_FALSE(CSockAddrIPv6().IsValid());
}

TEST_F(CSockAddrTest, TextNeedsRoomForTheLongestAddress)
{
    char buffer[64];
    CSockAddrIPv4 ipv4(0xFFFFFFFFu, 1);
    EXPECT_EQ(ipv4.GetIpStr(buffer, 15), nullptr);
    EXPECT_EQ(ipv4.GetIpStr(nullptr, 16), nullptr);
    ASSERT_EQ(ipv4.GetIpStr(buffer, 16), buffer);
    EXPECT_STREQ(buffer, "255.255.255.255");

    // Eight groups of four digits and seven colons make 39 characters, 40 with the terminator. No
    // run of zeros can be shortened here.
    const sockaddr_in6 raw = ipv6Record("ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe", 1);
    CSockAddrIPv6 ipv6(&raw);
    EXPECT_EQ(ipv6.GetIpStr(buffer, 39), nullptr);
    ASSERT_EQ(ipv6.GetIpStr(buffer, 40), buffer);
    EXPECT_STREQ(buffer, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe");
    EXPECT_EQ(ipv6.GetAddrLen(), 28);
    EXPECT_EQ(ipv6.GetType(), 2u);
}

TEST_F(CSockAddrTest, ReservedPortsOfIPv4Only)
{
    const unsigned short reserved[] = {0,    1024, 1900,  3800,  5000,  5050,  8090,
                                       8121, 9999, 37776, 37778, 37780, 37880, 39999};
    // These sit right beside reserved ports to catch a bound that is off by one: 1025 follows
    // 1024, 8089 and 8122 enclose 8090 and 8121, and 37779 lies between 37778 and 37780.
    const unsigned short free[] = {1025, 3956, 8089, 8122, 37779, 37881, 40000};
    for (unsigned short port : reserved) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(CSockAddrIPv4(0x7F000001u, port).IsReserved());
        const sockaddr_in6 raw = ipv6Record("::1", port);
        EXPECT_FALSE(CSockAddrIPv6(&raw).IsReserved());
    }
    for (unsigned short port : free) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(CSockAddrIPv4(0x7F000001u, port).IsReserved());
    }
}

TEST_F(CSockAddrTest, EqualityNeedsValidAddresses)
{
    CSockAddrIPv4 a(0x0A000001u, 3956);
    CSockAddrIPv4 b("10.0.0.1", 3956);
    CSockAddrIPv4 otherPort(0x0A000001u, 3957);
    CSockAddrIPv4 invalid(0xFFFFFFFFu, 0);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == otherPort);
    // Equality is not reflexive: an invalid address differs even from itself, so == cannot be used
    // to find one.
    EXPECT_FALSE(invalid == invalid);

    const sockaddr_in6 raw = ipv6Record("fe80::1", 3956, 0);
    const sockaddr_in6 scoped = ipv6Record("fe80::1", 3956, 7);
    const sockaddr_in6 raw2 = ipv6Record("fe80::2", 3956);
    CSockAddrIPv6 x(&raw);
    CSockAddrIPv6 y(&scoped);
    CSockAddrIPv6 z(&raw2);
    CSockAddrIPv6 blank;
    EXPECT_TRUE(x == y);  // the scope id is not compared
    EXPECT_FALSE(x == z);
    EXPECT_FALSE(blank == blank);
}

TEST_F(CSockAddrTest, CopiesOwnTheirRecords)
{
    CSockAddrIPv4 original(0x0A000001u, 3956);
    CSockAddrIPv4 copy(original);
    CSockAddrIPv4 assigned;
    assigned = original;
    // Changing the source after both copies were made would show through in them if they shared
    // its record.
    original.SetAddr(0x0A000002u, 1);
    EXPECT_EQ(copy.GetIp(), 0x0A000001u);
    EXPECT_EQ(assigned.GetIp(), 0x0A000001u);
    EXPECT_EQ(assigned.GetPort(), 3956);
    assigned = assigned;
    EXPECT_EQ(assigned.GetPort(), 3956);

    const sockaddr_in6 raw = ipv6Record("2001:db8::1", 3956, 3);
    CSockAddrIPv6 v6(&raw);
    CSockAddrIPv6 v6copy(v6);
    CSockAddrIPv6 v6assigned;
    v6assigned = v6;
    for (CSockAddrIPv6* addr : {&v6copy, &v6assigned}) {
        sockaddr_in6 out{};
        addr->GetAddr(reinterpret_cast<sockaddr*>(&out));
        // Comparing all 28 bytes also covers the scope id 3, which == would ignore.
        EXPECT_EQ(std::memcmp(&out, &raw, sizeof(raw)), 0);
    }
    // a record without the IPv6 family is not copied over a good one
    CSockAddrIPv6 blank;
    v6assigned = blank;
    EXPECT_EQ(v6assigned.GetPort(), 3956);
    EXPECT_EQ(v6assigned.SetAddr(nullptr), -1);
    // Only the family differs from a good record, so the refusal can come from nothing else. The
    // refused calls leave the object usable, as the port change below shows.
    sockaddr_in6 wrongFamily = raw;
    wrongFamily.sin6_family = AF_INET;
    EXPECT_EQ(v6assigned.SetAddr(&wrongFamily), -1);
    EXPECT_EQ(v6assigned.SetPort(4000), 0);
    EXPECT_EQ(v6assigned.GetPort(), 4000);
}

}  // namespace
