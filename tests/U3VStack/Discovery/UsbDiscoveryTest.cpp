// Discovery of USB3 Vision cameras end to end over the real transport: host enumeration, the USB3
// Vision interfaces and their scan of a fixture sysfs tree with emulated cameras, the camera system's
// registries, the public classes and the handle-based C interface; and with the machine's own settings,
// where there is no USB tree at all.
#include <GenICam/System.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/Camera.h>
#include <GenICam/PYXApi.h>
#include <GenICam/UsbCamera.h>
#include <GenICam/UsbCameraInterface.h>

#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeU3vModule.h"
#include "Support/LogCapture.h"
#include "Support/TestNamespace.h"
#include "Support/UsbFixture.h"
#include "u3vsim/Camera.h"

namespace {

using Dadad::Test::CFakeU3vModule;
using Dadad::Test::CLogCapture;
using Dadad::Test::CUsbFixture;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::SConfig;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IUsbCamera;
using Vorna::GenICam::IUsbInterface;
using CameraList = Vorna::Infra::TVector<ICameraPtr>;

// Returns what fn writes to stdout. A result that fn produces has to leave through a captured
// reference, and fn must not capture stdout itself, since GoogleTest allows one capturer at a
// time.
std::string printed(const std::function<void()>& fn)
{
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
}

// Building a std::string from a null pointer is undefined, so a getter that returns null shows up
// as a readable mismatch instead.
std::string text(const char* value)
{
    return value != nullptr ? value : "(null)";
}

// Root hubs of buses 2 and 3, the stand-in module, the system pointed at the tree; one camera on each
// bus, the one on bus 3 first.
class CUsbDiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.ok());
        for (unsigned bus : {2u, 3u}) {
            CUsbFixture::SRootHub hub;
            hub.bus = bus;
            m_tree.rootHub(hub);
        }
        m_tree.modules(false);
        // Attached in the reverse of the expected list order, and with the lower address, so that
        // a list in attachment or address order would fail the ordering test.
        m_onBus3 = camera(3, 5, "BUS3CAM");
        m_onBus2 = camera(2, 7, "BUS2CAM");
        m_internal.setHostRoot(m_tree.hostRoot());
    }
    void TearDown() override
    {
        // the registries let go of the devices while the tree still stands
        m_onBus2->unplug();
        // Both cameras have to be gone before the scan, because the scan is what makes the
        // singleton's registries drop them.
        m_onBus3->unplug();
        CameraList ignored;
        printed([this, &ignored] { m_system.discovery(ignored, CSystem::typeUsb3); });
        // The default root goes back in because the singleton outlives m_tree;
        // CUsbDiscoveryDefaultsTest relies on finding it so.
        m_internal.setHostRoot(Vorna::HostFs::CHostRoot());
    }

    std::shared_ptr<CCamera> camera(uint8_t bus, uint8_t address, const std::string& serial)
    {
        SConfig config;
        config.identity.bus = bus;
        config.identity.address = address;
        config.identity.serial = serial;
        auto made = std::make_shared<CCamera>(config);
        m_module.attachUsb(made);
        return made;
    }
    // Each call is a fresh scan, which also updates the registry behind getCameraPtr().
    CameraList discover()
    {
        CameraList list;
        printed([this, &list] { EXPECT_TRUE(m_system.discovery(list, CSystem::typeUsb3)); });
        return list;
    }

    CSystem& m_system = CSystem::getInstance();
    CInternalSystem& m_internal = CInternalSystem::getInstance();
    CUsbFixture m_tree;
    // Built from m_tree, so it has to be declared after it; members are destroyed in reverse
    // order, and the module goes before the tree.
    CFakeU3vModule m_module{m_tree};
    std::shared_ptr<CCamera> m_onBus3;
    std::shared_ptr<CCamera> m_onBus2;
};

TEST_F(CUsbDiscoveryTest, CamerasOfTwoControllersAreKeyedByVendorAndSerialInPortIdOrder)
{
    const CameraList list = discover();
    ASSERT_EQ(list.size(), 2u);
    // The Port ID holds bus and address, here [2:7] against [3:5]. The bus is compared first, so
    // address 7 on bus 2 comes before address 5 on bus 3.
    EXPECT_EQ(text(list[0]->getKey()), "Dadad:BUS2CAM") << "[1d6b:0003]-[2:1]-[2:7] sorts first";
    EXPECT_EQ(text(list[1]->getKey()), "Dadad:BUS3CAM");
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i]->getType(), CSystem::typeUsb3);
        EXPECT_EQ(text(list[i]->getModelName()), "U3VSimulator");
        EXPECT_EQ(text(list[i]->getVendorName()), "Dadad");
        EXPECT_EQ(text(list[i]->getInterfaceName()), "xHCI Host Controller [1d6b:0003]");
    }
    EXPECT_TRUE(m_system.getCameraPtr("Dadad:BUS3CAM"));
}

TEST_F(CUsbDiscoveryTest, UsbInformationObjectsAnswerFromTheMetasAndTheControllerRecord)
{
    const CameraList list = discover();
    ASSERT_EQ(list.size(), 2u);
    const Vorna::Memory::TSharedPtr<IUsbCamera> usb = IUsbCamera::getInstance(list[0]);
    ASSERT_TRUE(usb);
    EXPECT_EQ(text(usb->getGenCPVersion()), "01.00");
    EXPECT_EQ(text(usb->getU3VVersion()), "01.00");
    EXPECT_EQ(text(usb->getDeviceGUID()), "7A1B2C3D00014E5F");
    EXPECT_EQ(text(usb->getFamilyName()), "U3VSim");
    EXPECT_EQ(text(usb->getU3VSerialNumber()), "BUS2CAM");
    EXPECT_EQ(text(usb->getConfigurationValid()), "");
    EXPECT_FALSE(usb->isLowSpeedSupported());
    EXPECT_FALSE(usb->isFullSpeedSupported());
    // These four answers match a speed mask of 0x0C: bits 2 and 3, high and super speed, are set,
    // and bits 0 and 1, low and full speed, are clear.
    EXPECT_TRUE(usb->isHighSpeedSupported());
    EXPECT_TRUE(usb->isSuperSpeedSupported());
    EXPECT_EQ(text(usb->getSpeed()), "Super");
    // The descriptor's raw value is 112, and USB counts it in units of 8 mA at SuperSpeed: 112 * 8
    // = 896.
    EXPECT_EQ(text(usb->getMaxPower()), "896 mA");
    EXPECT_FALSE(usb->isDriverInstalled());

    const Vorna::Memory::TSharedPtr<IUsbInterface> host = IUsbInterface::getInstance(list[0]);
    ASSERT_TRUE(host);
    EXPECT_EQ(text(host->getDescription()), "xHCI Host Controller [1d6b:0003]");
    EXPECT_EQ(text(host->getVendorID()), "0x1d6b");
    EXPECT_EQ(text(host->getDeviceID()), "0x0003");
    EXPECT_EQ(text(host->getSubsystemID()), "0x00000000");
    EXPECT_EQ(text(host->getRevision()), "0");
    EXPECT_EQ(text(host->getSpeed()), "Super");
}

TEST_F(CUsbDiscoveryTest, TheCInterfaceEnumeratesUsbCamerasWithTheirTransportRecords)
{
    _PYX_DeviceList devices{};
    int32_t result = -1;
    printed([&devices, &result] { result = PYX_EnumDevices(&devices, PYX_INTERFACE_TYPE_USB3); });
    ASSERT_EQ(result, PYX_STATUS_OK);
    // Fatal, because nDevNum drives the loop below and keys holds just two entries.
    ASSERT_EQ(devices.nDevNum, 2u);
    const char* const keys[] = {"Dadad:BUS2CAM", "Dadad:BUS3CAM"};
    for (uint32_t i = 0; i < devices.nDevNum; ++i) {
        SCOPED_TRACE(i);
        const _PYX_DeviceInfo& info = devices.pDevInfo[i];
        EXPECT_EQ(info.cameraType, uint32_t(PYX_CAMERA_TYPE_U3V));
        EXPECT_EQ(info.interfaceType, uint32_t(PYX_INTERFACE_TYPE_USB3));
        EXPECT_STREQ(info.cameraKey, keys[i]);
        EXPECT_STREQ(info.modelName, "U3VSimulator");
        EXPECT_STREQ(info.cameraInfo.usbCameraInfo.speed, "Super");
        EXPECT_STREQ(info.cameraInfo.usbCameraInfo.maxPower, "896 mA");
        EXPECT_STREQ(info.cameraInfo.usbCameraInfo.genCPVersion, "01.00");
        EXPECT_EQ(info.cameraInfo.usbCameraInfo.superSpeedSupported, 1);
        EXPECT_STREQ(info.interfaceInfo.usbInterfaceInfo.vendorID, "0x1d6b");
        EXPECT_STREQ(info.interfaceInfo.usbInterfaceInfo.speed, "Super");
    }
}

TEST_F(CUsbDiscoveryTest, ACameraUnpluggedIsGoneAfterTheNextScanAndBackAfterItsReturn)
{
    ASSERT_EQ(discover().size(), 2u);
    m_onBus2->unplug();
    CameraList list = discover();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(text(list[0]->getKey()), "Dadad:BUS3CAM");
    // The key stops resolving too, so the scan has taken the camera out of the registry and not
    // just left it off the list.
    EXPECT_FALSE(m_system.getCameraPtr("Dadad:BUS2CAM"));
    // The same identity returns, so the same key is expected, and first in the list again although
    // this camera is now the latest arrival.
    m_onBus2->replug();
    list = discover();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(text(list[0]->getKey()), "Dadad:BUS2CAM");
}

// Each configuration gives a record, so this device yields two with the same key; the list must
// hold it once, making three cameras and not four.
TEST_F(CUsbDiscoveryTest, TheRecordsOfATwoConfigurationDeviceShareAPortIdAndOneKey)
{
    SConfig config;
    config.identity.bus = 3;
    config.identity.port = "2";
    config.identity.address = 9;
    config.identity.serial = "TWOCONF";
    config.identity.configurations = 2;
    const auto twice = std::make_shared<CCamera>(config);
    m_module.attachUsb(twice);
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    const CameraList list = discover();
    // TearDown() unplugs just the two fixture cameras, so this one is unplugged here, ahead of the
    // checks; the scan in TearDown() can then drop it with the others.
    twice->unplug();
    // the second record's key is registered already: the scan drops it before its Port ID counts
    EXPECT_EQ(log.count("port-id repeat"), 0u) << log.dump();
    std::vector<std::string> keys;
    for (size_t i = 0; i < list.size(); ++i)
        keys.push_back(text(list[i]->getKey()));
    EXPECT_EQ(keys, (std::vector<std::string>{"Dadad:BUS2CAM", "Dadad:BUS3CAM", "Dadad:TWOCONF"}));
}

TEST_F(CUsbDiscoveryTest, DiscoveryOfEveryKindFindsTheUsbCamerasInANamespaceOfItsOwn)
{
    // every kind includes GigE Vision broadcasts: they stay inside the namespace
    Dadad::Test::CTestNamespace space;
    // The system may refuse a new namespace, for example for want of privilege; that skips the
    // test and doesn't fail it.
    if (!space.ok())
        GTEST_SKIP() << "no namespace of our own: " << space.error();
    Dadad::Test::CNamespaceScope inside(space.name());
    ASSERT_TRUE(inside.entered());
    // Both ways of asking for every kind have to give the same two keys. The second round scans
    // with the cameras already registered, so it also shows that a repeat adds no duplicates.
    for (const bool byMask : {true, false}) {
        SCOPED_TRACE(byMask ? "mask 0" : "type 255");
        CameraList list;
        printed([this, &list, byMask] {
            if (byMask)
                m_system.discoveryByAnyInterfaceType(list, 0);
            else
                m_system.discovery(list, CSystem::typeAll);
        });
        std::vector<std::string> keys;
        for (size_t i = 0; i < list.size(); ++i)
            keys.push_back(text(list[i]->getKey()));
        EXPECT_EQ(keys, (std::vector<std::string>{"Dadad:BUS2CAM", "Dadad:BUS3CAM"}));
    }
}

// A plain TEST, so no fixture tree is set: discovery reads the default host root, which earlier
// fixtures have to have restored in the singleton. The expectations hold on a machine without a
// USB tree.
TEST(CUsbDiscoveryDefaultsTest, WithTheMachinesOwnTreeThereIsNoControllerAndNoCamera)
{
    CSystem& system = CSystem::getInstance();
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    CameraList list;
    bool result = false;
    const std::string out = printed([&system, &list, &result] { result = system.discovery(list, CSystem::typeUsb3); });
    EXPECT_TRUE(list.empty());
    // errno 2 is ENOENT: the directory doesn't exist.
    EXPECT_NE(out.find("opendir devices failed errno=2\n"), std::string::npos) << out;
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_WARN, "Here is no usb interface, num is 0!"), 1u) << log.dump();
    (void)result;

    _PYX_DeviceList devices{};
    int32_t status = -1;
    printed([&devices, &status] { status = PYX_EnumDevices(&devices, PYX_INTERFACE_TYPE_USB3); });
    // Finding no device isn't an error for the C interface: the status is OK and the count 0.
    EXPECT_EQ(status, PYX_STATUS_OK);
    EXPECT_EQ(devices.nDevNum, 0u);
}

}  // namespace
