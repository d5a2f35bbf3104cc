/*
 * Runs the packet manager under its pool policy and checks how runs are split, handed out, refused
 * and merged back. A global environment configures the manager before the first test, and the
 * tests then share that one process-wide instance. Each test gives back what it took, so the next
 * one finds the whole pool free again. Results are checked two ways: by the free size the manager
 * reports and by the free lists it prints, which the helpers read back from captured log lines.
 */
#include "Infra/Src/Memory/PacketManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Infra/Src/Memory/Packet.h"
#include "Support/PrintCapture.h"

namespace {

using Vorna::Memory::CPacket;
using Vorna::Memory::CPacketManager;

// Changing either constant moves the highest order, so the twelve-entry vectors and the literal
// 2096128 further down depend on both.
constexpr unsigned long kPoolBytes = 2097152;
constexpr unsigned long kPageBytes = 1024;

// The pool policy with the default sizes, set before anything in this program uses the manager.
class CPoolPolicy : public ::testing::Environment
{
public:
    void SetUp() override
    {
        CPacketManager::PoolParameter parameter = {kPoolBytes, kPageBytes, 4};
        CPacketManager::config(CPacketManager::ePolicyPool, nullptr, &parameter);
    }
};
// GoogleTest owns the environment, so this new needs no delete. The variable exists only to make
// the registration run during static initialization.
const auto* const g_poolPolicy = ::testing::AddGlobalTestEnvironment(new CPoolPolicy);

// Free runs per order, from the node listing.
std::vector<int> freeRunsByOrder(const Dadad::Test::CPrintCapture& log)
{
    std::vector<int> runs(12, 0);
    for (const std::string& line : log.lines()) {
        // The number is read from where the marker starts, as a log line may carry a prefix. A
        // line with "bufflist(3)" adds one to runs[3]; an order outside 0 to 11 is skipped and
        // never used as an index.
        const size_t at = line.find("bufflist(");
        int order = -1;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "bufflist(%d)", &order) == 1 && order >= 0 &&
            order < 12)
            ++runs[size_t(order)];
    }
    return runs;
}

std::vector<int> dumpedRuns()
{
    // The capture must exist before the dump, because the listing reaches the test only as printed
    // lines.
    Dadad::Test::CPrintCapture log;
    CPacketManager::instance().dumpNodes();
    EXPECT_EQ(log.count("CPacketManager: dump FreeList"), 1u);
    return freeRunsByOrder(log);
}

TEST(CPacketManagerTest, FreshPoolIsOneRunOfTheHighestOrder)
{
    CPacketManager& manager = CPacketManager::instance();
    EXPECT_EQ(manager.getBufferSize(), kPoolBytes);
    EXPECT_EQ(manager.getFreeSize(), kPoolBytes);
    EXPECT_NE(manager.getPoolBuffer(), nullptr);
    std::vector<int> expected(12, 0);
    expected[11] = 1;  // 2048 pages, orders 0 to 11
    EXPECT_EQ(dumpedRuns(), expected);
}

TEST(CPacketManagerTest, RequestsTakeTheSmallestRunThatHoldsThem)
{
    CPacketManager& manager = CPacketManager::instance();
    const struct
    {
        // The page count is rounded up to a power of two, not just to whole pages: 2049 bytes need
        // three pages and take four, 4097 need five and take eight. Half the pool plus one byte
        // therefore takes all 2048.
        unsigned long bytes;
        unsigned long pages;
    } cases[] = {
        {1, 1},
        {1023, 1},
        {1024, 1},
        {1025, 2},
        {2048, 2},
        {2049, 4},
        {4097, 8},
        {kPoolBytes / 2 + 1, 2048},
        {kPoolBytes, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        void* p = manager.malloc(c.bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kPageBytes, 0u);
        EXPECT_EQ(manager.getFreeSize(), kPoolBytes - c.pages * kPageBytes);
        std::memset(p, 0x5A, c.bytes);
        manager.free(p);
        EXPECT_EQ(manager.getFreeSize(), kPoolBytes);
    }
    std::vector<int> expected(12, 0);
    expected[11] = 1;  // every split merged back
    EXPECT_EQ(dumpedRuns(), expected);
}

TEST(CPacketManagerTest, OnePageSplitsTheRunIntoOneOfEachOrder)
{
    CPacketManager& manager = CPacketManager::instance();
    void* p = manager.malloc(1);
    ASSERT_NE(p, nullptr);
    // 2097152 - 1024 = 2096128.
    EXPECT_EQ(manager.getFreeSize(), 2096128u);
    // taken from the upper end: the pool's last page
    const auto* base = static_cast<unsigned char*>(manager.getPoolBuffer());
    EXPECT_GE(static_cast<unsigned char*>(p), base + kPoolBytes - kPageBytes);
    // Each split keeps one half free: 1024 pages, then 512, down to 1. That is one run in each of
    // the orders 10 to 0, together 2047 pages, while order 11 is used up.
    std::vector<int> expected(12, 1);
    expected[11] = 0;
    EXPECT_EQ(dumpedRuns(), expected);
    manager.free(p);
    EXPECT_EQ(manager.getFreeSize(), kPoolBytes);
}

TEST(CPacketManagerTest, ImpossibleRequestsAnswerNull)
{
    Dadad::Test::CPrintCapture log;
    CPacketManager& manager = CPacketManager::instance();
    // The largest value guards the rounding: adding 1023 to it before dividing by the page size
    // would wrap to a small number and look like a request that fits.
    for (unsigned long bytes : {0ul, kPoolBytes + 1, ~0ul}) {
        SCOPED_TRACE(bytes);
        log.clear();
        EXPECT_EQ(manager.malloc(bytes), nullptr);
        EXPECT_EQ(log.count("CPacket No Free Space"), 1u);
    }
    void* all = manager.malloc(kPoolBytes);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(manager.malloc(1), nullptr);  // nothing left
    manager.free(all);
    EXPECT_EQ(manager.getFreeSize(), kPoolBytes);
}

// What was not handed out, or was given back already, must not reach the free lists.
TEST(CPacketManagerTest, ForeignAndRepeatedFreesAreRefused)
{
    Dadad::Test::CPrintCapture log;
    CPacketManager& manager = CPacketManager::instance();
    auto* p = static_cast<unsigned char*>(manager.malloc(4096));
    ASSERT_NE(p, nullptr);
    const unsigned long freeWhileHeld = manager.getFreeSize();
    int local = 0;
    std::vector<unsigned char> heap(64);
    // In order: inside a page, on a page boundary within the live run but not at its start, on the
    // stack, on the heap, and one byte before the pool.
    void* refused[] = {p + 1, p + kPageBytes, &local, heap.data(),
                       static_cast<unsigned char*>(manager.getPoolBuffer()) - 1};
    for (void* bad : refused) {
        manager.free(bad);
        EXPECT_EQ(manager.getFreeSize(), freeWhileHeld);
    }
    EXPECT_EQ(log.count("refused"), 5u);
    manager.free(p);
    EXPECT_EQ(manager.getFreeSize(), kPoolBytes);
    // The address still lies on a page boundary of the pool, so only the manager's own record can
    // tell that the run is no longer held.
    manager.free(p);  // a second time
    EXPECT_EQ(log.count("refused"), 6u);
    EXPECT_EQ(manager.getFreeSize(), kPoolBytes);
    manager.free(nullptr);
    std::vector<int> expected(12, 0);
    expected[11] = 1;
    EXPECT_EQ(dumpedRuns(), expected);
}

// Random requests and frees: live runs never overlap, the free size always adds up, and freeing
// everything merges the pool back into one run.
TEST(CPacketManagerTest, RandomUseKeepsTheBooksBalanced)
{
    CPacketManager& manager = CPacketManager::instance();
    // The fixed seed repeats the same sequence on each run of a build, so a failing step number
    // can be reached again.
    std::mt19937 rng(108);
    std::vector<std::pair<unsigned char*, unsigned long>> live;  // address, bytes of its run
    unsigned long used = 0;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 2 == 0) {
            const unsigned long bytes = 1 + rng() % (rng() % 8 == 0 ? 200000 : 6000);
            auto* p = static_cast<unsigned char*>(manager.malloc(bytes));
            // Null is a valid answer here: the pool may be too full or too fragmented for the
            // request. Nothing is added to the books then.
            if (p == nullptr)
                continue;
            // Repeats the manager's rounding independently: 3000 bytes go from 1 to 2 to 4 pages,
            // so 4096 bytes are booked.
            unsigned long pages = 1;
            while (pages * kPageBytes < bytes)
                pages *= 2;
            p[0] = p[bytes - 1] = 1;
            live.emplace_back(p, pages * kPageBytes);
            used += pages * kPageBytes;
        } else {
            const size_t i = rng() % live.size();
            manager.free(live[i].first);
            used -= live[i].second;
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_EQ(manager.getFreeSize(), kPoolBytes - used) << "step " << step;
    }
    // Once sorted by address, comparing each run with its neighbour is enough to rule out any
    // overlap.
    std::sort(live.begin(), live.end());
    for (size_t i = 1; i < live.size(); ++i)
        ASSERT_LE(live[i - 1].first + live[i - 1].second, live[i].first);
    for (const auto& run : live)
        manager.free(run.first);
    EXPECT_EQ(manager.getFreeSize(), kPoolBytes);
    std::vector<int> expected(12, 0);
    expected[11] = 1;
    EXPECT_EQ(dumpedRuns(), expected);
}

TEST(CPacketTest, PoolPacketsLiveInOneRun)
{
    CPacketManager& manager = CPacketManager::instance();
    {
        // 1000 + 16 = 1016 bytes would fit one page. The second page is taken because the
        // bookkeeping sits in the same run.
        CPacket packet(1000, 16);
        ASSERT_TRUE(packet.valid());
        EXPECT_EQ(manager.getFreeSize(), kPoolBytes - 2 * kPageBytes);  // data, extra area and bookkeeping
        EXPECT_GE(packet.capacity(), 1000u);
        EXPECT_LT(packet.capacity(), 2 * kPageBytes);
        std::memset(packet.getBuffer(), 1, packet.capacity());
        std::memset(packet.getExtraData(), 2, 16);
        // A window of 20 bytes that starts 10 bytes into the parent's buffer and shares its
        // memory, so the bytes copied below are the ones set to 1 above.
        CPacket copy(packet, 10, 20, 0);
        EXPECT_EQ(static_cast<unsigned char*>(copy.getBuffer()), static_cast<unsigned char*>(packet.getBuffer()) + 10);
        unsigned char into[8] = {};
        manager.memcpy(into, copy.getBuffer(), sizeof(into));  // one side outside the pool
        EXPECT_EQ(into[7], 1);
    }
    EXPECT_EQ(manager.getFreeSize(), kPoolBytes);
}

}  // namespace
