// The C interface's register and memory functions against the in-process simulator in a namespace of
// the test's own, found by a unicast enumeration as a C caller finds it: what reaches the device is
// counted at the simulator.
#include <GenICam/PYXApi.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "Support/PYXSimulatorHandle.h"

namespace {

using Dadad::Test::CPYXSimulatorHandle;

constexpr uint64_t kDeviceMode = 0x0004;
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

}  // namespace
