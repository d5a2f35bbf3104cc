// The camera information objects of every interface type over one fake device.
#include "GenICam/Src/CameraInfoImpl.h"

#include <gtest/gtest.h>

#include "GenICam/Src/CLCfg.h"
#include "GenICam/Src/InternalCLCameraInfo.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGenTLCameraInfo.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalPCIeCameraInfo.h"
#include "GenICam/Src/InternalUsbCameraInfo.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Support/FakeTransport.h"

namespace {

using Dadad::Test::CFakeDevice;
using Dadad::Test::deviceRecord;
using Dadad::Test::SFakeDeviceState;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalCLCameraInfo;
using Vorna::GenICam::CInternalGenTLCameraInfo;
using Vorna::GenICam::CInternalGigECameraInfo;
using Vorna::GenICam::CInternalPCIeCameraInfo;
using Vorna::GenICam::CInternalUsbCameraInfo;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::Infra::CString;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;
using Vorna::QXGenTL::CTLInfo;

// A camera of the given type over a fake device with the record; the test holds the wrapper, as the
// system's registry does.
class CCameraInfoTest : public ::testing::Test
{
protected:
    // Builds the chain from the inside out: shared device state, fake device with the record,
    // wrapper, camera. The camera gets the wrapper as a weak pointer, so m_device is what keeps it
    // alive here and a test can take it away by resetting m_device.
    void makeCamera(int type, const CTLInfo& record)
    {
        m_state = std::make_shared<SFakeDeviceState>();
        m_device = TSharedPtr<CTLDeviceWrap>(
            new CTLDeviceWrap(TComPtr<Vorna::QXGenTL::ITLDevice>(new CFakeDevice(record, m_state), nullptr)));
        // The interface pointer stays null: the getters tested below give their answers without
        // one.
        m_camera = TSharedPtr<CInternalCamera>(new CInternalCamera(new CInternalCamera::Impl(
            type, TComPtr<Vorna::QXGenTL::ITLInterface>(), TWeakPtr<CTLDeviceWrap>(m_device))));
    }

    std::shared_ptr<SFakeDeviceState> m_state;
    TSharedPtr<CTLDeviceWrap> m_device;
    TSharedPtr<CInternalCamera> m_camera;
};

using CInternalGigECameraInfoTest = CCameraInfoTest;
using CInternalUsbCameraInfoTest = CCameraInfoTest;
using CInternalGenTLCameraInfoTest = CCameraInfoTest;

// Runs the getters against one full record, then swaps the record to see what a missing or
// unreadable value does. Numbers and texts differ there: a number without its meta keeps the
// caller's value, while a text without its meta is emptied.
TEST_F(CInternalGigECameraInfoTest, GettersReadTheirMetasAndConvertNumbers)
{
    makeCamera(0, deviceRecord("Aravis", "GV01",
                               {{"IP Address", "10.0.0.2"},
                                {"Subnet Mask", "255.255.255.0"},
                                {"Default Gateway", "10.0.0.1"},
                                {"MAC", "00:11:22:33:44:55"},
                                {"IP Configuration", "Valid"},
                                {"Protocal Version", "2.0"},
                                {"Version", "1.2"},
                                {"Manufacture Info", "info"},
                                {"IP Config Current", "13"},
                                {"IP Config Options", "6"}}));
    const CInternalGigECameraInfo info(m_camera);
    const struct
    {
        // Pairing each getter with its text through a member pointer keeps the checks in one loop;
        // a new text getter needs one row here and its meta in the record above.
        const char* name;
        bool (CInternalGigECameraInfo::*getter)(CString&) const;
        const char* value;
    } rows[] = {{"ip", &CInternalGigECameraInfo::getIpAddress, "10.0.0.2"},
                {"mask", &CInternalGigECameraInfo::getSubnetMask, "255.255.255.0"},
                {"gateway", &CInternalGigECameraInfo::getGateway, "10.0.0.1"},
                {"mac", &CInternalGigECameraInfo::getMacAddress, "00:11:22:33:44:55"},
                {"ip config", &CInternalGigECameraInfo::getIpconfig, "Valid"},
                {"protocol", &CInternalGigECameraInfo::getProtocolVersion, "2.0"},
                {"serial", &CInternalGigECameraInfo::getSerialNum, "GV01"},
                {"version", &CInternalGigECameraInfo::getVersion, "1.2"},
                {"manufacture", &CInternalGigECameraInfo::getManufactureInfo, "info"},
                {"model", &CInternalGigECameraInfo::getModelName, "Fake"},
                {"vendor", &CInternalGigECameraInfo::getVenderName, "Aravis"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts with other text, so a getter that returns true without writing its result is
        // caught.
        CString value("old");
        EXPECT_TRUE((info.*row.getter)(value));
        EXPECT_STREQ(value.c_str(), row.value);
    }
    unsigned int number = 99;
    EXPECT_TRUE(info.getIpConfigCurrent(number));
    // The meta holds 13, binary 1101; the lowest three bits are 101, which is 5. The options value
    // 6 fits in three bits, so it comes back as it stands.
    EXPECT_EQ(number, 5u) << "13 & 7";
    EXPECT_TRUE(info.getIpConfigOptions(number));
    EXPECT_EQ(number, 6u);

    // The new record has no "IP Config Options" and no "IP Address", so the same info object,
    // built before the swap, must now fail on both. It holds no copy of the old values.
    m_device->setInformation(deviceRecord("Aravis", "GV01", {{"IP Config Current", "abc"}}));
    EXPECT_TRUE(info.getIpConfigCurrent(number));
    EXPECT_EQ(number, 0u) << "read afresh on every call, text without digits is 0";
    number = 42;
    EXPECT_FALSE(info.getIpConfigOptions(number));
    EXPECT_EQ(number, 42u);
    CString value("old");
    EXPECT_FALSE(info.getIpAddress(value));
    EXPECT_TRUE(value.empty()) << "a missing meta empties the text";

    // This getter differs from one whose meta is missing: it returns false but leaves the caller's
    // text alone, and it records no last error.
    value = "kept";
    setLastError(0);
    EXPECT_FALSE(info.getGenCPVersion(value));
    EXPECT_STREQ(value.c_str(), "kept");
    EXPECT_EQ(getLastError(), 0);

    // Starting from undefined shows that the getter sets the value. The test never connects the
    // camera, and control is still the answer.
    CInternalGigECameraInfo::ECameraAccessPermission permission =
        Vorna::GenICam::CCameraInfoImpl::accessPermissionUndefined;
    EXPECT_TRUE(info.getAccessPermission(permission));
    EXPECT_EQ(permission, Vorna::GenICam::CCameraInfoImpl::accessPermissionControl);
}

// With the wrapper gone the getters must return false, leave each output as it was and record no
// error. This is not the missing-meta case of the test above, where a text is emptied.
TEST_F(CInternalGigECameraInfoTest, EveryGetterFailsQuietlyOnceTheWrapperIsGone)
{
    makeCamera(0, deviceRecord("Aravis", "GV01", {{"IP Config Current", "1"}}));
    // All five information classes are built over the same camera of type 0, while the wrapper
    // still exists. The loss therefore happens during their lifetime and not before it.
    const CInternalGigECameraInfo gige(m_camera);
    const CInternalUsbCameraInfo usb(m_camera);
    const CInternalCLCameraInfo cameraLink(m_camera);
    const CInternalPCIeCameraInfo pcie(m_camera);
    const CInternalGenTLCameraInfo gentl(m_camera);
    m_device.reset();  // the registries dropped the wrapper; the camera still lives

    setLastError(0);
    // Each output starts at a value that a default write would change: "kept" and not empty, 3 and
    // 4 and not 0, true and not false. The checks at the end would show any such write.
    CString text("kept");
    unsigned int number = 3;
    int status = 4;
    bool flag = true;
    Vorna::Infra::TVector<CString> speeds;
    CInternalGigECameraInfo::ECameraAccessPermission permission = Vorna::GenICam::CCameraInfoImpl::accessPermissionOpen;
    EXPECT_FALSE(gige.getVenderName(text));
    EXPECT_FALSE(gige.getIpConfigCurrent(number));
    EXPECT_FALSE(gige.getAccessPermission(permission));
    EXPECT_FALSE(usb.getGuid(text));
    EXPECT_FALSE(usb.isSuperSpeedSupported(flag));
    EXPECT_FALSE(usb.getSpeedSupportType(speeds));
    EXPECT_FALSE(cameraLink.getModelName(text));
    EXPECT_FALSE(pcie.getSerialNum(text));
    EXPECT_FALSE(gentl.getAccessStatus(status));
    EXPECT_FALSE(gentl.getDisplayName(text));
    EXPECT_STREQ(text.c_str(), "kept");
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(status, 4);
    EXPECT_TRUE(flag);
    EXPECT_EQ(speeds.size(), 0u);
    EXPECT_EQ(permission, Vorna::GenICam::CCameraInfoImpl::accessPermissionOpen);
    EXPECT_EQ(getLastError(), 0);
}

// The four speed metas are read one by one as flags and together as a list. The comparison is
// exact: "true" in small letters for super speed counts as not supported.
TEST_F(CInternalUsbCameraInfoTest, SpeedFlagsAndTheSpeedList)
{
    makeCamera(1, deviceRecord("Maker", "U1",
                               {{"Low Speed Support", "False"},
                                {"Full Speed Support", "True"},
                                {"High Speed Support", "True"},
                                {"Super Speed Support", "true"},
                                {"Device GUID", "guid-1"},
                                {"Port ID", "p1"}}));
    const CInternalUsbCameraInfo info(m_camera);
    // Starts true, so the super speed check proves that false was really written and not merely
    // left over.
    bool flag = true;
    EXPECT_TRUE(info.isSuperSpeedSupported(flag));
    EXPECT_FALSE(flag) << "only \"True\" counts";
    EXPECT_TRUE(info.isHighSpeedSupported(flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(info.isLowSpeedSupported(flag));
    EXPECT_FALSE(flag);

    Vorna::Infra::TVector<CString> speeds;
    EXPECT_TRUE(info.getSpeedSupportType(speeds));
    // The second call on the same vector is deliberate: entries are appended in the order low,
    // full, high, super, with empty text for an unsupported speed. Two calls therefore give 8
    // entries, and a caller who wants one set passes an empty vector.
    EXPECT_TRUE(info.getSpeedSupportType(speeds));
    ASSERT_EQ(speeds.size(), 8u) << "never cleared: four entries per call";
    const char* expected[] = {"", "Full", "High", "", "", "Full", "High", ""};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_STREQ(speeds[i].c_str(), expected[i]) << i;

    // Both getters answer from the one "Device GUID" meta.
    CString guid;
    CString deviceGuid;
    EXPECT_TRUE(info.getGuid(guid));
    EXPECT_TRUE(info.getDeviceGuid(deviceGuid));
    EXPECT_STREQ(guid.c_str(), "guid-1");
    EXPECT_STREQ(deviceGuid.c_str(), "guid-1");

    m_device->setInformation(deviceRecord("Maker", "U1", {{"Full Speed Support", "True"}}));
    Vorna::Infra::TVector<CString> partial;
    // A false result does not mean an empty list: four entries are still added, with "Full" at
    // index 1 and empty text for the speeds whose metas are missing.
    EXPECT_FALSE(info.getSpeedSupportType(partial)) << "three speed metas missing";
    ASSERT_EQ(partial.size(), 4u);
    EXPECT_STREQ(partial[1].c_str(), "Full");
    EXPECT_TRUE(partial[0].empty());
}

// The status text "-1" must come back as -1 and not as a large unsigned number. The test also
// reads the same camera through the Camera Link class, whose getters work although the camera is
// of type 5.
TEST_F(CInternalGenTLCameraInfoTest, AccessStatusKeepsItsSign)
{
    makeCamera(
        5, deviceRecord("Maker", "T1",
                        {{"Access Status", "-1"}, {"Display Name", "cam"}, {"TL Type", "GEV"}, {"Device ID", "d1"}}));
    const CInternalGenTLCameraInfo info(m_camera);
    int status = 0;
    EXPECT_TRUE(info.getAccessStatus(status));
    EXPECT_EQ(status, -1);
    CString text;
    EXPECT_TRUE(info.getTLType(text));
    EXPECT_STREQ(text.c_str(), "GEV");
    EXPECT_TRUE(info.getDeviceID(text));
    EXPECT_STREQ(text.c_str(), "d1");
    const CInternalCLCameraInfo cameraLink(m_camera);
    EXPECT_TRUE(cameraLink.getVenderName(text));
    EXPECT_STREQ(text.c_str(), "Maker");
    // The record has no "Version", so the vendor text from the call before must be cleared.
    EXPECT_FALSE(cameraLink.getVersion(text));
    EXPECT_TRUE(text.empty());
}

// The return value and the flag say different things: true means the question was answered, and
// the answer in enabled is false. The flag starts true so that the call has to write it, whatever
// the port text, empty included.
TEST(CCLCfgTest, CameraLinkAndEveryPortAreDisabled)
{
    EXPECT_FALSE(CCLCfg::getInstance().isCameraLinkEnabled());
    for (const char* port : {"", "COM1", "any"}) {
        SCOPED_TRACE(port);
        bool enabled = true;
        EXPECT_TRUE(CCLCfg::getInstance().getPortEnable(enabled, port));
        EXPECT_FALSE(enabled);
    }
}

}  // namespace
