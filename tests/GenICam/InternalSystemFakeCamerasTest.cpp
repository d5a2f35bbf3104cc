// Fake cameras in the process-wide system: USB3 Vision ones through its discovery over a fixture host
// tree (this machine has no USB tree; a USB scan sends nothing on any network), and filed ones of the
// types no scan covers here. No GigE Vision scan runs in this program.
#include "GenICam/Src/InternalSystem.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCLInterfaceInfo.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalGenTLInterfaceInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "Support/FakeTransport.h"
#include "Support/UsbFixture.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CUsbFixture;
using Dadad::Test::deviceRecord;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::HostFs::CHostRoot;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::CTLInfo;

using CameraList = CInternalSystem::CameraList;

// The card ids enumeration gives the two controllers laid out below.
const char* const kHighSpeed = "[1d6b:0002]-[1:1]";
const char* const kSuperSpeed = "[1d6b:0003]-[2:1]";

std::vector<std::string> keys(const CameraList& cameras)
{
    std::vector<std::string> out;
    for (const TSharedPtr<CInternalCamera>& camera : cameras)
        out.push_back(camera ? camera->getKey().c_str() : "(null)");
    return out;
}

// Two USB host controllers in a fixture tree the system reads instead of "/"; the fake transport is
// registered after the system exists, which registers the real USB3 Vision factories over any other.
class CInternalSystemFixtureRootTest : public ::testing::Test
{
protected:
    CInternalSystemFixtureRootTest()
    {
        controller(1, "480", "0002");
        controller(2, "5000", "0003");
        m_network.clear();
        m_system.setHostRoot(m_tree.hostRoot());
    }
    ~CInternalSystemFixtureRootTest() override
    {
        // the registries let go of the fake devices while their factories still stand
        m_network.clear();
        scan();
        m_system.setHostRoot(CHostRoot());
    }

    void controller(unsigned bus, const std::string& speed, const std::string& product)
    {
        CUsbFixture::SRootHub hub;
        hub.bus = bus;
        hub.speed = speed;
        hub.idProduct = product;
        hub.product = "xHCI";
        m_tree.rootHub(hub);
    }
    void add(const char* card, const char* serial, const char* port)
    {
        m_network.addDevice(card, deviceRecord("Maker", serial, {{"Port ID", port}}));
    }
    CameraList scan()
    {
        CameraList cameras;
        EXPECT_TRUE(m_system.discovery(cameras, CInternalSystem::typeUsb3));
        return cameras;
    }

    CUsbFixture m_tree;
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_usb{"USB3Vision"};
    CFakeNetwork& m_network = CFakeNetwork::instance();
};

TEST_F(CInternalSystemFixtureRootTest, FakeCamerasComeInPortOrderAcrossControllersAndAreFoundByKey)
{
    ASSERT_TRUE(m_tree.ok());
    add(kHighSpeed, "A", "p3");
    add(kSuperSpeed, "B", "p1");
    add(kHighSpeed, "C", "p2");
    const CameraList cameras = scan();
    ASSERT_EQ(keys(cameras), (std::vector<std::string>{"Maker:B", "Maker:C", "Maker:A"}));
    for (const TSharedPtr<CInternalCamera>& camera : cameras) {
        SCOPED_TRACE(camera->getKey().c_str());
        EXPECT_EQ(camera->getType(), CInternalSystem::typeUsb3);
        EXPECT_EQ(m_system.getCameraPtr(camera->getKey()), camera);
    }

    const CameraList again = scan();
    ASSERT_EQ(again.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(again[i], cameras[i]) << "reused by key, " << i;
    EXPECT_EQ(m_network.devicesCreated, 3) << "no new device either";
    EXPECT_FALSE(m_system.getCameraPtr(CString("Maker:D")));
}

TEST_F(CInternalSystemFixtureRootTest, ARemovedCameraIsGoneAfterTheNextScanUnlessConnected)
{
    ASSERT_TRUE(m_tree.ok());
    add(kHighSpeed, "K", "p1");
    add(kSuperSpeed, "L", "p2");
    const CameraList first = scan();
    ASSERT_EQ(keys(first), (std::vector<std::string>{"Maker:K", "Maker:L"}));
    m_network.state("Maker:K")->connected = true;
    m_network.removeDevice(kHighSpeed, "Maker:K");
    m_network.removeDevice(kSuperSpeed, "Maker:L");

    const CameraList second = scan();
    EXPECT_EQ(keys(second), (std::vector<std::string>{"Maker:K"})) << "the connected one stays";
    EXPECT_EQ(m_system.getCameraPtr(CString("Maker:K")), first[0]);
    EXPECT_FALSE(m_system.getCameraPtr(CString("Maker:L")));

    m_network.state("Maker:K")->connected = false;
    EXPECT_TRUE(scan().empty());
    EXPECT_FALSE(m_system.getCameraPtr(CString("Maker:K")));
}

CTLInfo record(const std::vector<std::pair<std::string, std::string>>& metas)
{
    CTLInfo info;
    for (const auto& [name, value] : metas)
        info.addMeta(name, value);
    return info;
}

// Whether the system has the information of the camera's host interface, of the camera's type.
bool hasInterfaceInfo(CInternalSystem& system, const TSharedPtr<CInternalCamera>& camera)
{
    switch (camera->getType()) {
    case CInternalSystem::typeGige:
        return static_cast<bool>(system.getGigEInterfaceInfoByCamera(camera));
    case CInternalSystem::typeCL:
        return static_cast<bool>(system.getCLInterfaceInfoByCamera(camera));
    case CInternalSystem::typeGenTL:
        return static_cast<bool>(system.getGenTLInterfaceInfoByCamera(camera));
    default:
        return false;
    }
}

// Registered after the system exists, which registers the real GigE Vision factories over any other;
// with the fake one standing no GigE Vision scan could send anything, and none runs here.
TEST(CInternalSystemFiledCameraTest, AFiledCameraIsFoundByKeyKeptThroughScansAndRemoved)
{
    CInternalSystem& system = CInternalSystem::getInstance();
    CFakeTransport gige("GigeVision");
    CFakeTransport cameraLink("CLVision");
    CFakeTransport genTL("GenTLVision");
    CFakeNetwork::instance().clear();
    const struct
    {
        CInternalSystem::EInterfaceType type;
        CTLInfo host;
        CTLInfo device;
        const char* key;  // the registry's key, which for GenTL has the interface device too
    } rows[] = {
        {CInternalSystem::typeCL, record({{"DriverKey", "cl0"}, {"board type", "base"}}), deviceRecord("Maker", "C1"),
         "Maker:C1"},
        {CInternalSystem::typeGenTL, record({{"DriverKey", "tl0"}}),
         deviceRecord("Maker", "T1", {{"Interface Device ID", "dev0"}}), "Maker:T1:dev0"},
        {CInternalSystem::typeGige,
         record({{"MAC", "02:00:00:00:00:01"},
                 {"IP Address", "10.9.0.254"},
                 {"Default Gateway", "0.0.0.0"},
                 {"Subnet Mask", "255.255.255.0"}}),
         deviceRecord("Maker", "G1", {{"IP Address", "10.9.0.1"}, {"IP Configuration", "Valid"}}), "Maker:G1"},
    };
    // scans that finish the Camera Link and GenTL registries and send nothing
    const int kindMask = (1 << CInternalSystem::typeCL) | (1 << CInternalSystem::typeGenTL);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const TSharedPtr<CInternalCamera> camera = system.fileCamera(row.type, row.host, row.device);
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->getType(), row.type);
        EXPECT_EQ(system.getCameraPtr(CString(row.key)), camera);
        EXPECT_TRUE(hasInterfaceInfo(system, camera));
        EXPECT_FALSE(system.fileCamera(row.type, row.host, row.device)) << "the key is taken";

        CameraList cameras;
        system.discovery(cameras, kindMask);
        EXPECT_TRUE(cameras.empty()) << "a filed camera is no scan's finding";
        EXPECT_EQ(system.getCameraPtr(CString(row.key)), camera) << "kept through the scan";
        EXPECT_TRUE(hasInterfaceInfo(system, camera));

        EXPECT_TRUE(system.removeCamera(CString(row.key)));
        EXPECT_FALSE(system.getCameraPtr(CString(row.key)));
        EXPECT_FALSE(hasInterfaceInfo(system, camera)) << "its host interface went with it";
        EXPECT_FALSE(system.removeCamera(CString(row.key)));
    }
    CFakeNetwork::instance().clear();
}

}  // namespace
