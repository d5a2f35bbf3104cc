// Device records of the C interface filled from cameras of the fake transport, by camera type.
#include <GenICam/PYXApi.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "Support/FakeTransport.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::deviceRecord;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::ICameraPtr;
using Vorna::QXGenTL::CTLInfo;

CTLInfo record(const std::vector<std::pair<std::string, std::string>>& metas)
{
    CTLInfo info;
    for (const auto& [name, value] : metas)
        info.addMeta(name, value);
    return info;
}

// Tests the half-open byte range from..to, so a range ending at 3120 last reads byte 3119. Nothing
// checks the bounds against the size of the record; callers keep them inside it.
bool allZero(const _PYX_DeviceInfo& info, size_t from, size_t to)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    for (size_t i = from; i < to; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// The system is a singleton that outlives each test, so whatever a test files there has to be
// taken out again by key. The destructor does this for both keys, although each test files one
// camera; a new key used in a test belongs in that list too.
class CPYXDeviceRecordTest : public ::testing::Test
{
protected:
    CPYXDeviceRecordTest() { CFakeNetwork::instance().clear(); }
    ~CPYXDeviceRecordTest() override
    {
        for (const char* key : {"Maker:PYXU1", "Maker:PYXC1"})
            m_system.removeCamera(Vorna::Infra::CString(key));
        CFakeNetwork::instance().clear();
    }

    // Initialised before the two fake transports, so the system already exists when they are
    // constructed. The destructor body runs before members go, so cameras are removed while both
    // fakes still stand.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_usb{"USB3Vision"};
    CFakeTransport m_cameraLink{"CLVision"};
};

TEST_F(CPYXDeviceRecordTest, AUsb3VisionRecordHasItsFiveFlagsAsSingleBytes)
{
    const auto internal = m_system.fileCamera(
        CInternalSystem::typeUsb3,
        record({{"DriverKey", "usb-pyx"}, {"Description", "xHCI host"}, {"Vendor ID", "0x8086"}, {"Speed", "5000"}}),
        deviceRecord("Maker", "PYXU1",
                     {{"Low Speed Support", "True"},
                      {"Full Speed Support", "False"},
                      {"High Speed Support", "True"},
                      {"Super Speed Support", "True"},
                      {"Driver Installed", "true"},
                      {"Family Name", "PyxFamily"},
                      {"Port ID", "1"}}));
    ASSERT_TRUE(internal);
    // Zeroed because the allZero checks below rely on it: a non-zero byte there can then only come
    // from the filling.
    _PYX_DeviceInfo info = {};
    CPYXCCommon::getDevicesInfo(ICameraPtr(new CCamera(internal)), &info);

    EXPECT_EQ(info.cameraType, 1u);
    EXPECT_EQ(info.interfaceType, 2u);
    EXPECT_STREQ(info.serialNumber, "PYXU1");
    EXPECT_STREQ(info.cameraKey, "Maker:PYXU1");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    // Same order as the flag entries given above: True, False, True, True, true give 1, 0, 1, 1,
    // 0.
    const unsigned char flags[5] = {1, 0, 1, 1, 0};  // "true" is not "True"
    for (size_t i = 0; i < sizeof(flags); ++i) {
        SCOPED_TRACE(i);
        // Compared by raw offset, 3096 to 3100, so moving or widening a flag in the struct fails
        // here even if its value is right. The reserved bytes checked below start right after, at
        // 3101.
        EXPECT_EQ(bytes[3096 + i], flags[i]);
    }
    EXPECT_STREQ(info.cameraInfo.usbCameraInfo.familyName, "PyxFamily");
    EXPECT_STREQ(info.interfaceInfo.usbInterfaceInfo.description, "xHCI host");
    EXPECT_STREQ(info.interfaceInfo.usbInterfaceInfo.vendorID, "0x8086");
    EXPECT_STREQ(info.interfaceInfo.usbInterfaceInfo.speed, "5000");
    EXPECT_TRUE(allZero(info, 3101, 3120)) << "reserved";
}

TEST_F(CPYXDeviceRecordTest, ACameraLinkRecordHasOnlyTheCommonFields)
{
    const auto internal =
        m_system.fileCamera(CInternalSystem::typeCL, record({{"DriverKey", "cl-pyx"}, {"board type", "base"}}),
                            deviceRecord("Maker", "PYXC1"));
    ASSERT_TRUE(internal);
    _PYX_DeviceInfo info = {};
    CPYXCCommon::getDevicesInfo(ICameraPtr(new CCamera(internal)), &info);

    EXPECT_EQ(info.cameraType, 2u);
    EXPECT_EQ(info.interfaceType, 4u);
    EXPECT_STREQ(info.serialNumber, "PYXC1");
    EXPECT_STREQ(info.vendorName, "Maker");
    // Bytes 6192 to 6471 lie between the two checked ranges and are left out, as a Camera Link
    // record may fill them.
    EXPECT_TRUE(allZero(info, 1816, 6192)) << "no camera part";
    EXPECT_TRUE(allZero(info, 6472, sizeof(info))) << "no interface part";
}

}  // namespace
