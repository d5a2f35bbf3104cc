/*
 * Exercises name and address resolution with a time limit, without depending on the machine's name
 * service. A fixture installs a lookup function and its matching free function for each test, and
 * removes them again once the outstanding lookups have been let go. The lookup function reaches
 * the fixture's state through a global pointer, because a plain function pointer carries no
 * object. Tests steer that state, for example by holding "slow" names back, and then check the
 * returned address, the printed lines, the number of lookups or the time taken.
 */
#include <KXNet/GetHostByName.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockAddrIPv6.h>

#include "Support/PrintCapture.h"

namespace {

using Dadad::Test::CPrintCapture;
using RQN::CGetHostByName;
using Clock = std::chrono::steady_clock;

// The resolver the tests put in place of the machine's: "localhost" and numeric text go to the real
// getaddrinfo, "hN" resolves to 10.0.N/256.N%256 after an optional delay, names starting with "slow"
// wait until released, everything else fails.
struct SFakeNames
{
    // Counts every lookup that reaches the name service, so a test can prove that some text was
    // converted or rejected without one. Atomic because lookups can run on other threads than the
    // test's own.
    std::atomic<int> calls{0};
    std::atomic<int> delayMs{0};
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;  // guarded by mutex
    int blocked = 0;    // guarded by mutex
};
SFakeNames* g_names = nullptr;

// Builds a one-entry list from an address in host byte order. Value initialisation leaves ai_next
// and ai_canonname null; the null ai_canonname is how fakeFree tells this list from a real one.
// Both allocations pass to the caller and are released by fakeFree.
addrinfo* makeResult(uint32_t ip)
{
    addrinfo* result = new addrinfo();
    sockaddr_in* address = new sockaddr_in();
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(ip);
    result->ai_family = AF_INET;
    result->ai_addr = reinterpret_cast<sockaddr*>(address);
    result->ai_addrlen = sizeof(sockaddr_in);
    return result;
}

int fakeLookup(const char* host, const char* service, const addrinfo* hints, addrinfo** result)
{
    ++g_names->calls;
    if (std::strcmp(host, "localhost") == 0 || host[0] == ':' || (host[0] >= '0' && host[0] <= '9')) {
        addrinfo numeric = *hints;
        if (std::strcmp(host, "localhost") != 0)
            numeric.ai_flags |= AI_NUMERICHOST;
        const int error = ::getaddrinfo(host, service, &numeric, result);
        if (error == 0)
            (*result)->ai_canonname = reinterpret_cast<char*>(1);  // marks a real list for the free below
        return error;
    }
    // The predicate makes the wait return at once if release() has already run. The 20 second cap
    // keeps a failed test from hanging forever; after it the lookup goes on and answers as if
    // released.
    if (std::strncmp(host, "slow", 4) == 0) {
        std::unique_lock<std::mutex> lock(g_names->mutex);
        ++g_names->blocked;
        g_names->released.wait_for(lock, std::chrono::seconds(20), [] { return g_names->open; });
        --g_names->blocked;
    }
    if (host[0] == 'h' && hints->ai_family == AF_INET) {
        if (g_names->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_names->delayMs));
        *result = makeResult(0x0A000000u | static_cast<uint32_t>(std::atoi(host + 1)));
        return 0;
    }
    if (std::strncmp(host, "slow", 4) == 0 && hints->ai_family == AF_INET) {
        *result = makeResult(0x0A0A0A0Au);
        return 0;
    }
    return EAI_NONAME;
}

// Releases a list in the way it was allocated. The marker has to be cleared first, because
// freeaddrinfo would otherwise try to free the address 1 as a string.
void fakeFree(addrinfo* result)
{
    if (result->ai_canonname == reinterpret_cast<char*>(1)) {
        result->ai_canonname = nullptr;
        ::freeaddrinfo(result);
        return;
    }
    delete reinterpret_cast<sockaddr_in*>(result->ai_addr);
    delete result;
}

// Gives each test its own name state, with the gate for slow names closed and the counters at
// zero, and ties the installed functions to that state.
class CGetHostByNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the functions are installed, since fakeLookup dereferences it without a
        // check.
        g_names = &m_names;
        RQN::Detail::setAddrInfoSeam(&fakeLookup, &fakeFree);
    }
    void TearDown() override
    {
        // Comes first because a slow lookup still held back would otherwise go on for up to 20
        // seconds. The functions and g_names are taken away only after Destroy, as a running
        // lookup still uses them.
        release();
        CGetHostByName::Destroy();  // waits for resolutions still running
        RQN::Detail::setAddrInfoSeam(nullptr, nullptr);
        g_names = nullptr;
    }
    // Opens the gate for the rest of the test: slow names looked up later no longer wait. The flag
    // changes under the mutex so that a lookup between its check and its sleep cannot miss the
    // notification.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_names.mutex);
        m_names.open = true;
        m_names.released.notify_all();
    }
    // Number of lookups held at the gate right now. Tests poll it to know that a request has
    // really reached the name service before they go on.
    int blocked()
    {
        std::lock_guard<std::mutex> lock(m_names.mutex);
        return m_names.blocked;
    }

    SFakeNames m_names;
};

std::string ipv4Text(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return text;
}

std::string ipv6Text(const sockaddr_in6& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof(text));
    return text;
}

TEST_F(CGetHostByNameTest, DottedTextConvertsAtOnceAndKeepsThePort)
{
    sockaddr_in out{};
    // Set beforehand to show that resolving fills in the family and the address but leaves the
    // caller's port alone.
    out.sin_port = htons(3956);
    ASSERT_TRUE(
        CGetHostByName::GetAddressInfo("192.168.1.10", AF_INET, reinterpret_cast<sockaddr*>(&out), sizeof(out), 2000));
    EXPECT_EQ(out.sin_family, AF_INET);
    EXPECT_EQ(ipv4Text(out), "192.168.1.10");
    EXPECT_EQ(out.sin_port, htons(3956));
    // Plain dotted text is converted without any lookup.
    EXPECT_EQ(m_names.calls, 0);

    // all ones is what inet_addr answers for bad text, so that text goes to the name service
    ASSERT_TRUE(CGetHostByName::GetAddressInfo("255.255.255.255", AF_INET, reinterpret_cast<sockaddr*>(&out),
                                               sizeof(out), 2000));
    EXPECT_EQ(ipv4Text(out), "255.255.255.255");
    EXPECT_EQ(m_names.calls, 1);
}

TEST_F(CGetHostByNameTest, NamesResolveInTheRequestedFamily)
{
    sockaddr_in ipv4{};
    ASSERT_TRUE(
        CGetHostByName::GetAddressInfo("localhost", AF_INET, reinterpret_cast<sockaddr*>(&ipv4), sizeof(ipv4), 2000));
    EXPECT_EQ(ipv4Text(ipv4), "127.0.0.1");

    sockaddr_in6 ipv6{};
    ASSERT_TRUE(
        CGetHostByName::GetAddressInfo("::1", AF_INET6, reinterpret_cast<sockaddr*>(&ipv6), sizeof(ipv6), 2000));
    EXPECT_EQ(ipv6.sin6_family, AF_INET6);
    EXPECT_EQ(ipv6Text(ipv6), "::1");

    // an IPv4-only name asked for IPv6: the IPv4-mapped address, port 0
    CPrintCapture print;
    // Fills the structure with a non-zero pattern, so the zero port, flow info and scope id
    // checked below must have been written by the call and cannot be left over.
    std::memset(&ipv6, 0xAB, sizeof(ipv6));
    ASSERT_TRUE(
        CGetHostByName::GetAddressInfo("127.0.0.1", AF_INET6, reinterpret_cast<sockaddr*>(&ipv6), sizeof(ipv6), 2000));
    EXPECT_EQ(ipv6.sin6_family, AF_INET6);
    EXPECT_EQ(ipv6Text(ipv6), "::ffff:127.0.0.1");
    EXPECT_EQ(ipv6.sin6_port, 0);
    EXPECT_EQ(ipv6.sin6_flowinfo, 0u);
    EXPECT_EQ(ipv6.sin6_scope_id, 0u);
    EXPECT_EQ(print.count("getaddrinfo failed for ipv6, try ipv4, host 127.0.0.1"), 1u);

    sockaddr_in6 slow{};
    ASSERT_TRUE(CGetHostByName::GetAddressInfo("h7", AF_INET6, reinterpret_cast<sockaddr*>(&slow), sizeof(slow), 2000));
    EXPECT_EQ(ipv6Text(slow), "::ffff:10.0.0.7");
}

TEST_F(CGetHostByNameTest, BadArgumentsAndUnknownNamesFailWithALine)
{
    CPrintCapture print;
    sockaddr_in6 out{};
    sockaddr* storage = reinterpret_cast<sockaddr*>(&out);
    const sockaddr_in6 before = out;
    // Four refusals before any lookup: empty name, null name, and two buffers that are too small.
    // A sockaddr_in takes 16 bytes, so 15 is one short, and 16 is too little for the 28 bytes of a
    // sockaddr_in6.
    EXPECT_FALSE(CGetHostByName::GetAddressInfo("", AF_INET, storage, 16, 2000));
    EXPECT_FALSE(CGetHostByName::GetAddressInfo(nullptr, AF_INET, storage, 16, 2000));
    EXPECT_FALSE(CGetHostByName::GetAddressInfo("::1", AF_INET6, storage, 16, 2000));
    EXPECT_FALSE(CGetHostByName::GetAddressInfo("1.2.3.4", AF_INET, storage, 15, 2000));
    EXPECT_EQ(print.count("GetHostByName failed, bad name or buffer too small"), 4u);
    // Only the "::1" request used AF_INET6, which is 10 on Linux, so the line with these values
    // appears once.
    EXPECT_EQ(print.count("family 10, size 16"), 1u);
    EXPECT_EQ(m_names.calls, 0);

    EXPECT_FALSE(CGetHostByName::GetAddressInfo("no-such-host.invalid", AF_INET, storage, sizeof(out), 2000));
    EXPECT_EQ(print.count("getAddr [no-such-host.invalid] failed, hostname can't resolved."), 1u);
    EXPECT_EQ(print.count("getaddrinfo failed, host no-such-host.invalid, err"), 1u);
    // a family neither IPv4 nor IPv6 passes the checks but matches no result
    EXPECT_FALSE(CGetHostByName::GetAddressInfo("localhost", AF_UNIX, storage, sizeof(out), 2000));
    EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);  // written only on success
}

TEST_F(CGetHostByNameTest, TimeLimitEndsTheWaitAndZeroWaitsForTheEnd)
{
    CPrintCapture print;
    sockaddr_in out{};
    const auto start = Clock::now();
    EXPECT_FALSE(CGetHostByName::GetAddressInfo("slow1", AF_INET, reinterpret_cast<sockaddr*>(&out), sizeof(out), 100));
    const auto waited = Clock::now() - start;
    // The lower bound leaves 10 ms for timer rounding. The upper one is far below the 20 seconds
    // for which the lookup itself may be held, so the caller must have left while its lookup was
    // still running.
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    EXPECT_EQ(print.count("getAddr [slow1] failed, request timeout! timeout 100"), 1u);

    // no limit: the caller waits until the name service answers
    std::atomic<bool> ok{false};
    std::thread waiter([&ok] {
        sockaddr_in address{};
        ok = CGetHostByName::GetAddressInfo("slow2", AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof(address),
                                            0) &&
             ipv4Text(address) == "10.10.10.10";
    });
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Waits for two, not one: the lookup of "slow1" is still held at the gate although its caller
    // gave up, and "slow2" comes on top of it.
    while (blocked() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Extra time in which a limit of zero, if taken as an immediate time-out, would already have
    // ended the waiter. The check after release() then shows that it got the real answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ok);
    release();
    waiter.join();
    EXPECT_TRUE(ok);
}

TEST_F(CGetHostByNameTest, TheEleventhConcurrentRequestFailsAtOnce)
{
    std::vector<std::thread> callers;
    std::atomic<int> succeeded{0};
    // Occupies ten requests at once with "slow0" to "slow9". Their limit of 10 seconds is longer
    // than the 5 seconds the test may spend waiting for all of them to be held.
    for (int i = 0; i < 10; ++i) {
        callers.emplace_back([&succeeded, i] {
            sockaddr_in address{};
            const std::string name = "slow" + std::to_string(i);
            if (CGetHostByName::GetAddressInfo(name.c_str(), AF_INET, reinterpret_cast<sockaddr*>(&address),
                                               sizeof(address), 10000))
                ++succeeded;
        });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (blocked() < 10 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(blocked(), 10);

    CPrintCapture print;
    sockaddr_in out{};
    const auto start = Clock::now();
    EXPECT_FALSE(
        CGetHostByName::GetAddressInfo("slow10", AF_INET, reinterpret_cast<sockaddr*>(&out), sizeof(out), 10000));
    // The refused request has a limit of 10 seconds as well, so a quick return shows that it did
    // not queue for a free place.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(print.count("getAddr [slow10] failed, there is no more resource to deal the request!"), 1u);
    release();
    for (std::thread& caller : callers)
        caller.join();
    // The refusal must not disturb the ten requests already under way.
    EXPECT_EQ(succeeded, 10);
}

TEST_F(CGetHostByNameTest, NoCallerReceivesAnotherRequestsAddress)
{
    // many short requests with slots handed on quickly, some given up by their waiter before the answer
    CPrintCapture quiet;  // the busy and time-out lines of the run
    // About as long as the shortest limit used below, so that some callers give up close to the
    // moment their answer arrives.
    m_names.delayMs = 1;
    std::atomic<int> wrong{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 16; ++t) {
        callers.emplace_back([&wrong, &answered, t] {
            for (int i = 0; i < 40; ++i) {
                const int n = t * 40 + i + 1;
                const std::string name = "h" + std::to_string(n);
                sockaddr_in address{};
                // Six of the 40 requests of each thread, at i = 0, 7, 14, 21, 28 and 35, get a
                // limit of only 1 ms.
                const unsigned int limit = (i % 7 == 0) ? 1 : 2000;
                // A failure is allowed here: the 16 threads can exceed the ten places, and short
                // limits can run out. Only a wrong address counts against the resolver.
                if (!CGetHostByName::GetAddressInfo(name.c_str(), AF_INET, reinterpret_cast<sockaddr*>(&address),
                                                    sizeof(address), limit))
                    continue;
                ++answered;
                if (ntohl(address.sin_addr.s_addr) != (0x0A000000u | static_cast<uint32_t>(n)))
                    ++wrong;
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
    // Keeps the test from passing with nearly all requests refused, in which case the address
    // check would prove little.
    EXPECT_GT(answered, 100);
}

TEST_F(CGetHostByNameTest, DestroyWhileARequestWaitsLetsItFinish)
{
    std::atomic<bool> ok{false};
    std::thread waiter([&ok] {
        sockaddr_in address{};
        ok = CGetHostByName::GetAddressInfo("slow3", AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof(address),
                                            5000);
    });
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (blocked() < 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CGetHostByName* first = CGetHostByName::Instance();
    // The gate opens only further down, so the waiter can succeed only if Destroy comes back
    // within its 5 second limit, while "slow3" is still held.
    CGetHostByName::Destroy();
    // a new instance serves new requests meanwhile
    sockaddr_in out{};
    EXPECT_TRUE(CGetHostByName::GetAddressInfo("h9", AF_INET, reinterpret_cast<sockaddr*>(&out), sizeof(out), 2000));
    EXPECT_NE(CGetHostByName::Instance(), nullptr);
    (void)first;
    release();
    waiter.join();
    EXPECT_TRUE(ok);
}

TEST_F(CGetHostByNameTest, AddressToNumericText)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x0A010203u);
    char text[32];
    ASSERT_TRUE(CGetHostByName::GetAddrNameInfo(reinterpret_cast<sockaddr*>(&address), sizeof(address), text,
                                                sizeof(text), true));
    EXPECT_STREQ(text, "10.1.2.3");
    EXPECT_FALSE(
        CGetHostByName::GetAddrNameInfo(reinterpret_cast<sockaddr*>(&address), sizeof(address), text, 4, true));
}

// The address classes resolve their text through the resolver.
TEST_F(CGetHostByNameTest, AddressClassesTakeNames)
{
    RQN::CSockAddrIPv4 ipv4("10.0.0.1", 80);
    // SetIp replaces only the address; the port given to the constructor stays.
    EXPECT_EQ(ipv4.SetIp("localhost"), 0);
    EXPECT_EQ(ipv4.GetIp(), 0x7F000001u);
    EXPECT_EQ(ipv4.GetPort(), 80);

    RQN::CSockAddrIPv6 ipv6("::1", 3956);
    char text[64];
    ASSERT_NE(ipv6.GetIpStr(text, sizeof(text)), nullptr);
    EXPECT_STREQ(text, "::1");
    EXPECT_EQ(ipv6.GetPort(), 3956);
    EXPECT_TRUE(ipv6.IsValid());
    EXPECT_EQ(ipv6.SetIp("h5"), 0);  // IPv4-only: mapped, port kept
    ASSERT_NE(ipv6.GetIpStr(text, sizeof(text)), nullptr);
    EXPECT_STREQ(text, "::ffff:10.0.0.5");
    EXPECT_EQ(ipv6.GetPort(), 3956);
    EXPECT_EQ(ipv6.SetAddr("no-such-host.invalid", 1), -1);
    // Without text the address stays unspecified, which counts as not valid, yet the port is taken
    // over.
    RQN::CSockAddrIPv6 any(nullptr, 3956);
    EXPECT_FALSE(any.IsValid());  // ::
    EXPECT_EQ(any.GetPort(), 3956);
}

}  // namespace
