// The register and memory assistant against the fake camera in the test network: bootstrap and
// feature registers in the device's byte order, and every operation of a camera that is not connected.
#include "GenICam/Src/InternalAssistant.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "Support/AssistantCalls.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::findByUnicast;
using Vorna::GenICam::CInternalAssistant;
using Vorna::GenICam::CInternalCamera;
using Vorna::Memory::TSharedPtr;

constexpr uint64_t kSerialNumberRegister = 0xD8;  // bootstrap: 16 bytes of text
constexpr auto kPermission = CInternalCamera::accessPermissionControl;

// The 4-byte register value whose bytes in memory are the big-endian number's.
unsigned long deviceOrder32(uint32_t number)
{
    // Eight bytes are laid out so that the copy stays inside the array whether unsigned long has 4
    // or 8 bytes. For 256 they begin 00 00 01 00, which a little-endian host reads as 0x00010000.
    const uint8_t bytes[8] = {static_cast<uint8_t>(number >> 24),
                              static_cast<uint8_t>(number >> 16),
                              static_cast<uint8_t>(number >> 8),
                              static_cast<uint8_t>(number),
                              0,
                              0,
                              0,
                              0};
    unsigned long value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// Finds the first camera of the test network and its assistant but does not connect, because one
// test needs the camera unconnected.
class CInternalAssistantNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        m_camera = findByUnicast(m_net.cameraIps()[0]);
        ASSERT_TRUE(m_camera);
        // Taken before any connection exists; the tests connect afterwards and go on using the
        // same assistant.
        m_assistant = CInternalAssistant::getInstance(m_camera);
        ASSERT_TRUE(m_assistant);
    }
    // GoogleTest runs this even when SetUp stopped early, so the camera may be null and the
    // network absent. Disconnecting here lets the next test start from a closed camera.
    void TearDown() override
    {
        if (m_camera)
            m_camera->disConnect();
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0)) << "the fake camera crashes on reads past its description";
        }
    }

    const CTestNet& m_net = CTestNet::instance();
    TSharedPtr<CInternalCamera> m_camera;
    TSharedPtr<CInternalAssistant> m_assistant;
};

TEST_F(CInternalAssistantNetTest, TheSerialNumberRegisterReadsAsTheTextsFirstBytes)
{
    ASSERT_TRUE(m_camera->connect(kPermission));
    const std::string serial = m_net.cameraSerials()[0];
    // The comparison below reads four characters of the serial number, so a shorter one must stop
    // the test here.
    ASSERT_GE(serial.size(), 4u);
    unsigned long value = 0;
    uint32_t length = 4;
    ASSERT_TRUE(m_assistant->readReg(kSerialNumberRegister, &value, length));
    // Compared as memory and not as a number, so the host's byte order plays no part.
    EXPECT_EQ(std::memcmp(&value, serial.data(), 4), 0) << std::hex << value;
    EXPECT_EQ(length, 4u);

    char text[16] = {};
    length = sizeof(text);
    ASSERT_TRUE(m_assistant->readMemory(kSerialNumberRegister, reinterpret_cast<uint8_t*>(text), length));
    // A serial number that fills all 16 bytes has no terminating zero, so the search for the end
    // is limited to the buffer.
    EXPECT_EQ(std::string(text, strnlen(text, sizeof(text))), serial);
}

TEST_F(CInternalAssistantNetTest, AWidthWrittenInDeviceOrderReadsBackAndThroughTheFeature)
{
    ASSERT_TRUE(m_camera->connect(kPermission));
    const TSharedPtr<GenApi::CNodeMapRef> nodeMap = m_camera->getImpl()->getNodeMap();
    ASSERT_TRUE(nodeMap);
    GenApi::CRegisterPtr widthRegister = nodeMap->_GetNode("WidthRegister");
    GenApi::CIntegerPtr width = nodeMap->_GetNode("Width");
    ASSERT_TRUE(widthRegister);
    ASSERT_TRUE(width);
    // The address comes from the camera's own description, so the test does not depend on where
    // the width is placed.
    const uint64_t address = static_cast<uint64_t>(widthRegister->GetAddress());
    unsigned long saved = 0;
    uint32_t length = 4;
    ASSERT_TRUE(m_assistant->readReg(address, &saved, length));

    ASSERT_TRUE(m_assistant->writeReg(address, deviceOrder32(256), length));
    unsigned long value = 0;
    ASSERT_TRUE(m_assistant->readReg(address, &value, length));
    EXPECT_EQ(value, deviceOrder32(256));
    // The write went past the node map, so the second argument makes the node ignore its cache and
    // read the device again.
    EXPECT_EQ(width->GetValue(false, true), 256);
    EXPECT_EQ(length, 4u);
    // The saved value goes back without conversion, since reading and writing use the same byte
    // layout.
    EXPECT_TRUE(m_assistant->writeReg(address, saved, length));
}

TEST_F(CInternalAssistantNetTest, NotConnectedEveryOperationFailsWithAnExceptionText)
{
    // A connection left open by an earlier test would let the operations succeed, so its absence
    // is checked first.
    ASSERT_FALSE(m_camera->isConnected(false));
    Dadad::Test::expectEveryOperationFailsInThePort(*m_assistant, kSerialNumberRegister, kSerialNumberRegister);
}

}  // namespace
