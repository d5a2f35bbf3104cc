// The C interface's register and memory functions against the in-process simulator in a namespace of
// the test's own, found by a unicast enumeration as a C caller finds it: what reaches the device is
// counted at the simulator.
#include <GenICam/PYXApi.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Support/PYXSimulatorHandle.h"

namespace {

using Dadad::Test::CPYXSimulatorHandle;

constexpr uint64_t kDeviceMode = 0x0004;
constexpr uint64_t kUserName = 0x00E8;
constexpr uint64_t kFirstUrl = 0x0200;
// The heartbeat may slip a command in between; a refused access sends nothing on any attempt.
constexpr int kQuietAttempts = 5;

class CPYXInternalAssistantSimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_target.started())
            GTEST_SKIP() << "no simulator in a namespace of our own: " << m_target.error();
        m_handle = m_target.value();
        ASSERT_NE(m_handle, nullptr);
    }
    uint64_t commands() { return m_target.simulator().stats().commands; }

    CPYXSimulatorHandle m_target;
    void* m_handle = nullptr;
};

TEST_F(CPYXInternalAssistantSimulatorTest, ARefusedRegisterLengthSendsNothingAndKeepsTheCallersLength)
{
    uint64_t value = 0x77;
    uint32_t length = 4;
    EXPECT_EQ(PYX_InternalReadReg(m_handle, kDeviceMode, &value, &length), PYX_STATUS_FAILED) << "not opened";
    EXPECT_EQ(length, 4u);

    ASSERT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
    uint64_t sent = 1;
    for (int attempt = 0; attempt < kQuietAttempts && sent != 0; ++attempt) {
        const uint64_t before = commands();
        length = 16;
        EXPECT_EQ(PYX_InternalReadReg(m_handle, kDeviceMode, &value, &length), PYX_STATUS_FAILED);
        EXPECT_EQ(PYX_InternalWriteReg(m_handle, kDeviceMode, 0, &length), PYX_STATUS_FAILED);
        EXPECT_EQ(length, 16u);
        EXPECT_EQ(value, 0x77u);
        sent = commands() - before;
    }
    EXPECT_EQ(sent, 0u);

    const uint64_t before = commands();
    length = 4;
    ASSERT_EQ(PYX_InternalReadReg(m_handle, kDeviceMode, &value, &length), PYX_STATUS_OK);
    EXPECT_GE(commands() - before, 1u) << "an accepted length reaches the device";
    EXPECT_EQ(length, 4u);
}

TEST_F(CPYXInternalAssistantSimulatorTest, MemoryReadGivesTheDescriptionAddressTheDeviceServes)
{
    ASSERT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
    char url[7] = {};
    uint32_t length = 6;
    ASSERT_EQ(PYX_InternalReadMemory(m_handle, kFirstUrl, url, &length), PYX_STATUS_OK);
    EXPECT_STREQ(url, "Local:");
    EXPECT_EQ(length, 6u);
}

// GigE Vision carries 32-bit addresses: an access at or across 2^32 fails without reaching the device,
// where a cut address would reach the register its low bits name (0x1000000E8 is the user name at
// 0xE8). Up to the last byte below 2^32 the access goes out (and the device refuses what it lacks).
TEST_F(CPYXInternalAssistantSimulatorTest, AddressesAtOrAcross4GiBFailWithoutReachingTheDevice)
{
    ASSERT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
    char name[16] = "before";
    uint32_t length = sizeof(name);
    ASSERT_EQ(PYX_InternalWriteMemory(m_handle, kUserName, name, &length), PYX_STATUS_OK);

    enum EFunction
    {
        kReadReg,
        kWriteReg,
        kReadMemory,
        kWriteMemory
    };
    const char* const names[] = {"PYX_InternalReadReg", "PYX_InternalWriteReg", "PYX_InternalReadMemory",
                                 "PYX_InternalWriteMemory"};
    const struct
    {
        EFunction function;
        uint64_t address;
        uint32_t length;
        bool reaches;
    } rows[] = {
        {kReadReg, 0xFFFFFFFCull, 4, true},           {kReadReg, 0xFFFFFFFEull, 4, false},
        {kReadReg, 0x100000000ull, 4, false},         {kReadReg, 0x1000000E8ull, 4, false},
        {kWriteReg, 0xFFFFFFFCull, 4, true},          {kWriteReg, 0x1000000E8ull, 4, false},
        {kWriteReg, 0xFFFFFFFF000000E8ull, 4, false}, {kReadMemory, 0xFFFFFFF0ull, 16, true},
        {kReadMemory, 0xFFFFFFF8ull, 16, false},      {kReadMemory, 0x1000000E8ull, 16, false},
        {kWriteMemory, 0xFFFFFFF0ull, 16, true},      {kWriteMemory, 0xFFFFFFFCull, 8, false},
        {kWriteMemory, 0x1000000E8ull, 16, false},    {kWriteMemory, ~0ull - 15, 16, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << names[row.function] << " 0x" << std::hex << row.address);
        // the heartbeat may slip a command in between: a refused access sends nothing on any attempt
        uint64_t sent = 1;
        for (int attempt = 0; attempt < (row.reaches ? 1 : kQuietAttempts) && sent != 0; ++attempt) {
            char bytes[16] = "after";
            uint64_t value = 0;
            length = row.length;
            const uint64_t before = commands();
            int32_t status = PYX_STATUS_OK;
            switch (row.function) {
            case kReadReg:
                status = PYX_InternalReadReg(m_handle, row.address, &value, &length);
                break;
            case kWriteReg:
                status = PYX_InternalWriteReg(m_handle, row.address, 0x61, &length);
                break;
            case kReadMemory:
                status = PYX_InternalReadMemory(m_handle, row.address, bytes, &length);
                break;
            case kWriteMemory:
                status = PYX_InternalWriteMemory(m_handle, row.address, bytes, &length);
                break;
            }
            sent = commands() - before;
            EXPECT_EQ(status, PYX_STATUS_FAILED) << "the simulator has nothing up there either";
            EXPECT_EQ(length, row.length);
        }
        if (row.reaches) {
            EXPECT_GE(sent, 1u);
        } else {
            EXPECT_EQ(sent, 0u);
        }
    }

    char back[16] = {};
    length = sizeof(back);
    ASSERT_EQ(PYX_InternalReadMemory(m_handle, kUserName, back, &length), PYX_STATUS_OK);
    EXPECT_EQ(std::string(back), "before");
}

}  // namespace
