// The public camera and the register assistant over it, over the fake transport: every operation of a
// camera whose internal camera is gone, texts cut to the buffer with a warning, the key's stable buffer.
// Cameras are filed in the process-wide system; no scan runs in this program.
#include "GenICam/Src/Interface/Camera.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenICam/Src/InternalAssistantEx.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureCameras.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLogCapture;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalAssistantEx;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::IAssistant;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

// Returned by the configuration calls themselves, and left as the last error by each operation
// tried on a dead camera.
constexpr int kCameraOffline = 0x10000002;
constexpr uint64_t kWidthRegister = 0x104;  // Fixture.xml's WidthReg

// The system is a singleton that outlives each test, so cameras filed in it have to be removed
// again.
class CCameraTest : public ::testing::Test
{
protected:
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFixtureCameras m_fixture;
};

TEST_F(CCameraTest, ADeadCameraAnswersEveryOperationWithItsOfflineResultAndRecordsOffline)
{
    ICameraPtr camera;
    {
        // The test's own reference to the internal camera ends with this block. Once the fixture
        // removes the camera too, the public camera is left without it, which is the state the
        // table below needs.
        const TSharedPtr<CInternalCamera> internal = m_fixture.add("D1");
        ASSERT_TRUE(internal);
        camera = ICameraPtr(new CCamera(internal));
        // The key is read once while the camera lives, so the null expected later shows that an
        // already filled buffer is not handed out for a dead camera.
        ASSERT_NE(camera->getKey(), nullptr);
        ASSERT_TRUE(m_fixture.remove("D1"));
    }
    // An assistant can still be made over the dead camera; its operations are what fail.
    const TSharedPtr<IAssistant> assistant = CInternalAssistantEx::getInstance(camera);
    ASSERT_TRUE(assistant);
    unsigned long value = 0;
    uint8_t bytes[4] = {};
    TVector<CString> failed;
    // Each row returns true when the operation gave its answer for a dead camera. That answer
    // differs by kind: false for the actions, 255 for getType, 0 for getInterfaceType and for the
    // byte counts, null for texts, and the offline code itself for saving and loading a
    // configuration.
    const struct
    {
        const char* name;
        std::function<bool()> deadResult;
    } rows[] = {
        {"getType", [&] { return camera->getType() == 255; }},
        {"getInterfaceType", [&] { return camera->getInterfaceType() == 0; }},
        {"connect", [&] { return !camera->connect(ICamera::accessPermissionControl); }},
        {"disConnect", [&] { return !camera->disConnect(); }},
        {"isConnected", [&] { return !camera->isConnected(); }},
        {"downLoadGenICamXML", [&] { return !camera->downLoadGenICamXML("dead.xml"); }},
        {"saveDeviceCfg", [&] { return camera->saveDeviceCfg("dead.cfg") == kCameraOffline; }},
        {"loadDeviceCfg", [&] { return camera->loadDeviceCfg("dead.cfg", failed) == kCameraOffline; }},
        {"readUARTData", [&] { return camera->readUARTData(bytes, sizeof(bytes)) == 0; }},
        {"writeUARTData", [&] { return camera->writeUARTData(bytes, sizeof(bytes)) == 0; }},
        {"readUserPrivateData", [&] { return camera->readUserPrivateData(bytes, sizeof(bytes)) == 0; }},
        {"writeUserPrivateData", [&] { return camera->writeUserPrivateData(bytes, sizeof(bytes)) == 0; }},
        {"getName", [&] { return camera->getName() == nullptr; }},
        {"getKey", [&] { return camera->getKey() == nullptr; }},
        {"getInterfaceName", [&] { return camera->getInterfaceName() == nullptr; }},
        {"getVendorName", [&] { return camera->getVendorName() == nullptr; }},
        {"getModelName", [&] { return camera->getModelName() == nullptr; }},
        {"getSerialNumber", [&] { return camera->getSerialNumber() == nullptr; }},
        {"getDeviceVersion", [&] { return camera->getDeviceVersion() == nullptr; }},
        {"getManufactureInfo", [&] { return camera->getManufactureInfo() == nullptr; }},
        {"getInternalCamera", [&] { return static_cast<CCamera&>(*camera).getInternalCamera() == nullptr; }},
        {"readReg",
         [&] {
             // The length is passed by reference, and the row also checks that a failed read
             // leaves it at 4.
             uint32_t length = 4;
             return !assistant->readReg(kWidthRegister, &value, length) && length == 4;
         }},
        {"writeReg",
         [&] {
             uint32_t length = 4;
             return !assistant->writeReg(kWidthRegister, 1, length);
         }},
        {"readMemory",
         [&] {
             uint32_t length = sizeof(bytes);
             return !assistant->readMemory(0x800, bytes, length);
         }},
        {"writeMemory",
         [&] {
             uint32_t length = sizeof(bytes);
             return !assistant->writeMemory(0x800, bytes, length);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared before every row, so that an offline code left by the previous operation cannot
        // pass for this one's.
        Vorna::Infra::setLastError(0);
        EXPECT_TRUE(row.deadResult());
        EXPECT_EQ(Vorna::Infra::getLastError(), kCameraOffline);
    }
}

TEST_F(CCameraTest, TextsAreCopiedIntoStableBuffersAndALongTextIsCutWithAWarning)
{
    const std::string longText(300, 'm');
    // A camera's key is its vendor and serial number joined by a colon; the fake network's state
    // is looked up by the same text.
    const std::string key = std::string(CFixtureCameras::kVendor) + ":T1";
    // The answers of the fake device are set before the camera is filed under this key.
    const std::shared_ptr<Dadad::Test::SFakeDeviceState> device = Dadad::Test::CFakeNetwork::instance().state(key);
    device->answersType = true;
    device->type = Vorna::QXGenTL::ITLDevice::eCameraTypeGigE;
    Vorna::QXGenTL::CTLInfo host;
    host.addMeta("MAC", "02:00:00:00:0f:01");
    host.addMeta("IP Address", "10.77.0.254");
    host.addMeta("Subnet Mask", "255.255.255.0");
    // Filed directly in the system so that the device record can carry the 300-character text. The
    // fixture did not add this camera, so the test removes it itself at the end.
    const TSharedPtr<CInternalCamera> internal = m_system.fileCamera(
        CInternalSystem::typeGige, host,
        Dadad::Test::deviceRecord(CFixtureCameras::kVendor, "T1", {{"Manufacture Info", longText}}));
    ASSERT_TRUE(internal);
    CCamera camera(internal);

    const char* first = camera.getKey();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), key);
    // The same pointer must come back, not merely an equal text.
    EXPECT_EQ(camera.getKey(), first) << "the key's buffer is the object's own";
    EXPECT_EQ(std::string(camera.getVendorName()), CFixtureCameras::kVendor);
    EXPECT_EQ(std::string(camera.getSerialNumber()), "T1");

    // Capturing starts after the short texts were read, so the counts below cover the one call
    // that follows.
    CLogCapture log;
    const char* info = camera.getManufactureInfo();
    ASSERT_NE(info, nullptr);
    // The buffer of 256 bytes holds 255 characters and the terminating zero, so 45 of the 300
    // characters are lost.
    EXPECT_EQ(std::string(info), longText.substr(0, 255));
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_WARN, "getManufactureInfo length is longer than 256."), 1u) << log.dump();
    // The shorter pattern matches a length warning from any getter, so a count of 1 means that the
    // warning above is the sole one.
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_WARN, "length is longer"), 1u) << "only the long text warns";
    EXPECT_EQ(camera.getInternalCamera(), internal.get());
    EXPECT_TRUE(m_system.removeCamera(CString(key.c_str())));
}

TEST_F(CCameraTest, AnAssistantIsMadeAnewForEveryCallAndNeedsALiveCamera)
{
    const TSharedPtr<CInternalCamera> internal = m_fixture.add("A1");
    ASSERT_TRUE(internal);
    const ICameraPtr camera(new CCamera(internal));
    // Both assistants are held at once, so different addresses prove two objects and not one
    // address used again.
    const TSharedPtr<IAssistant> first = CInternalAssistantEx::getInstance(camera);
    const TSharedPtr<IAssistant> second = CInternalAssistantEx::getInstance(camera);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());

    unsigned long value = 0;
    uint32_t length = 4;
    // The register can be read only after connecting, although the assistants were made before
    // that.
    ASSERT_TRUE(camera->connect(ICamera::accessPermissionControl));
    ASSERT_TRUE(first->readReg(kWidthRegister, &value, length));
    // The width 640 is 0x280, so the register's big-endian bytes are 00 00 02 80. They are
    // compared as memory because readReg leaves them in the order of the device.
    const uint8_t width640[4] = {0x00, 0x00, 0x02, 0x80};
    EXPECT_EQ(std::memcmp(&value, width640, sizeof(width640)), 0) << std::hex << value;
    EXPECT_TRUE(camera->disConnect());

    Vorna::Infra::setLastError(0);
    // An empty camera pointer still gives an assistant, so a caller learns of the missing camera
    // from the failing read and not from a null result.
    const TSharedPtr<IAssistant> none = CInternalAssistantEx::getInstance(ICameraPtr());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->readReg(kWidthRegister, &value, length));
    // This sets the case apart from a dead camera, where the same read records the offline code.
    EXPECT_EQ(Vorna::Infra::getLastError(), 0) << "without a camera nothing is recorded";
}

}  // namespace
