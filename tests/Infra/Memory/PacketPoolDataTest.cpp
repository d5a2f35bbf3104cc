#include "Infra/Src/Memory/PacketManager.h"

#include <cstring>

#include <gtest/gtest.h>

#include "Infra/Src/Memory/Packet.h"
#include "Support/PrintCapture.h"

namespace {

using Vorna::Memory::CPacket;
using Vorna::Memory::CPacketManager;

// Packet data from a pool of six pages (not a power of two: runs of four and two pages), the packets'
// bookkeeping from the system. The page size is not a power of two either and is taken down to 512.
class CPoolDataPolicy : public ::testing::Environment
{
public:
    void SetUp() override
    {
        CPacketManager::PoolParameter parameter = {6 * 512 + 100, 700, 16};
        CPacketManager::config(CPacketManager::ePolicyPoolData, nullptr, &parameter);
    }
};
const auto* const g_policy = ::testing::AddGlobalTestEnvironment(new CPoolDataPolicy);

TEST(CPacketManagerTest, OddPoolServesItsRuns)
{
    CPacketManager& manager = CPacketManager::instance();
    EXPECT_EQ(manager.getFreeSize(), 6u * 512);
    void* four = manager.malloc(4 * 512);
    ASSERT_NE(four, nullptr);
    void* two = manager.malloc(1024);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(manager.getFreeSize(), 0u);
    EXPECT_EQ(manager.malloc(1), nullptr);
    manager.free(two);
    manager.free(four);
    EXPECT_EQ(manager.getFreeSize(), 6u * 512);
    EXPECT_EQ(manager.malloc(6 * 512), nullptr);  // no run of eight pages exists

    Dadad::Test::CPrintCapture log;
    manager.dumpNodes();
    EXPECT_EQ(log.count("CPacketManager dump: SYS Policy"), 1u);
}

TEST(CPacketTest, DataFromThePoolBookkeepingFromTheSystem)
{
    CPacketManager& manager = CPacketManager::instance();
    {
        CPacket packet(100, 8);
        ASSERT_TRUE(packet.valid());
        EXPECT_EQ(packet.capacity(), 512u);  // the run the pool reported
        EXPECT_EQ(manager.getFreeSize(), 5u * 512);
        std::memset(packet.getBuffer(), 3, packet.capacity());
        std::memset(packet.getExtraData(), 4, 8);

        CPacket empty(0, 4);
        ASSERT_TRUE(empty.valid());
        EXPECT_EQ(empty.getBuffer(), nullptr);
        EXPECT_EQ(empty.capacity(), 0u);
        EXPECT_EQ(manager.getFreeSize(), 5u * 512);

        CPacket tooBig(4 * 512 + 1, 0);  // the two runs left are too small
        EXPECT_FALSE(tooBig.valid());
    }
    EXPECT_EQ(manager.getFreeSize(), 6u * 512);
}

}  // namespace
