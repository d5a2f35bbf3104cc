// A discovered USB3 Vision camera connected through the camera core over either backend: its plain or
// zipped GenICam file becomes the node map, GenApi reaches its registers, and the handle-based C
// interface downloads the file and writes user data. The camera is an emulated one in a fixture tree,
// served by the kernel module's stand-in or by the libusb stand-in.
#include <GenICam/Camera.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <GenICam/PYXApi.h>
#include <GenICam/System.h>

#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeU3vModule.h"
#include "Support/UsbFixture.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "usbsim/UsbSim.h"

namespace {

using Dadad::Test::CFakeU3vModule;
using Dadad::Test::CUsbFixture;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::SConfig;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using CameraList = Vorna::Infra::TVector<ICameraPtr>;
namespace Map = Dadad::U3vsim::Map;
namespace UsbSim = Dadad::UsbSim;

struct SCase
{
    bool module;  // the kernel module listed: the device connects through it, else through libusb
    bool zipped;
};

// GoogleTest wants parameter names that are unique and free of spaces; the two flags give four of
// them, {true, false} becoming ModulePlain and {false, true} LibusbZipped.
std::string caseName(const ::testing::TestParamInfo<SCase>& info)
{
    return std::string(info.param.module ? "Module" : "Libusb") + (info.param.zipped ? "Zipped" : "Plain");
}

// Runs fn with stdout captured and returns the text, which the callers here drop. GoogleTest
// allows one stdout capturer at a time, so fn must not call quiet() itself; results leave fn
// through captured references.
std::string quiet(const std::function<void()>& fn)
{
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
}

class CUsbConnectTest : public ::testing::TestWithParam<SCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.ok());
        UsbSim::detachAll();
        UsbSim::reset();
        CUsbFixture::SRootHub hub;
        hub.bus = 2;
        m_tree.rootHub(hub);
        m_tree.modules(GetParam().module);
        SConfig config;
        config.identity.bus = 2;
        config.identity.address = 5;
        config.identity.serial = "CONN1";
        config.zipXml = GetParam().zipped;
        m_camera = std::make_shared<CCamera>(config);
        CUsbFixture::SAttach how;
        how.video = 0;
        m_module.attachUsb(m_camera, how);
        UsbSim::attach(m_camera);
        m_internal.setHostRoot(m_tree.hostRoot());
    }
    void TearDown() override
    {
        // the registries let go of the devices while the tree still stands
        m_camera->unplug();
        CameraList ignored;
        quiet([this, &ignored] { m_system.discovery(ignored, CSystem::typeUsb3); });
        // CInternalSystem is a singleton and m_tree dies with this fixture, so the default root
        // goes back in, but only after the scan that still needs the tree.
        m_internal.setHostRoot(Vorna::HostFs::CHostRoot());
        UsbSim::detachAll();
        UsbSim::reset();
    }
    ICameraPtr discovered()
    {
        CameraList list;
        quiet([this, &list] { EXPECT_TRUE(m_system.discovery(list, CSystem::typeUsb3)); });
        // Not an ASSERT, which can't be used in a function that returns a value; an empty list
        // gives a null pointer that the caller has to check.
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? ICameraPtr() : list[0];
    }

    CSystem& m_system = CSystem::getInstance();
    CInternalSystem& m_internal = CInternalSystem::getInstance();
    CUsbFixture m_tree;
    CFakeU3vModule m_module{m_tree};
    std::shared_ptr<CCamera> m_camera;
};

INSTANTIATE_TEST_SUITE_P(Backends, CUsbConnectTest,
                         ::testing::Values(SCase{true, false}, SCase{true, true}, SCase{false, false},
                                           SCase{false, true}),
                         caseName);

TEST_P(CUsbConnectTest, TheCoreConnectsAndGenApiReachesTheRegisters)
{
    const ICameraPtr camera = discovered();
    ASSERT_TRUE(camera);
    bool connected = false;
    quiet([&camera, &connected] { connected = camera->connect(Vorna::GenICam::ICamera::accessPermissionControl); });
    ASSERT_TRUE(connected) << Vorna::Infra::getLastError();
    EXPECT_TRUE(camera->isConnected());
    EXPECT_EQ(GetParam().module ? m_module.openDescriptors() : 1, 1);

    void* handle = nullptr;
    std::string key = camera->getKey();
    // The handle is made from the key of the camera connected above, so PYX_Open has to succeed on
    // a device that is already connected.
    ASSERT_EQ(PYX_CreateHandle(&handle, PYX_MODE_BY_CAMERA_KEY, key.data()), PYX_STATUS_OK);
    int32_t opened = -1;
    quiet([&handle, &opened] { opened = PYX_Open(handle); });
    ASSERT_EQ(opened, PYX_STATUS_OK);
    int64_t width = 0;
    ASSERT_EQ(PYX_GetIntFeatureValue(handle, "Width", &width), PYX_STATUS_OK);
    EXPECT_EQ(width, static_cast<int64_t>(m_camera->peek32(Map::Width)));
    ASSERT_EQ(PYX_SetIntFeatureValue(handle, "Width", 320), PYX_STATUS_OK);
    EXPECT_EQ(m_camera->peek32(Map::Width), 320u);

    char path[] = "/tmp/usbconnect-XXXXXX";
    // mkstemp fills in the X characters in place, hence the writable array, and creates the file;
    // only its name is needed after that, so the descriptor is closed at once.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(PYX_DownLoadGenICamXML(handle, path), PYX_STATUS_OK);
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, m_camera->servedXml()) << "byte for byte";
    std::remove(path);

    std::vector<uint8_t> data(40000, 0x5A);
    // Goes in as the 40000 bytes offered and comes back as 32768, so the last 7232 are left out;
    // the whole write ends in a single commit.
    uint32_t length = static_cast<uint32_t>(data.size());
    EXPECT_EQ(PYX_WriteUserPrivateData(handle, data.data(), &length), PYX_STATUS_OK);
    EXPECT_EQ(length, 32768u);
    EXPECT_EQ(m_camera->userDataCommits(), 1u);

    quiet([&handle] {
        PYX_Close(handle);
        PYX_DestroyHandle(handle);
    });
    // The connection was opened through the ICamera pointer and closed through the handle: both
    // stand for the same camera.
    EXPECT_FALSE(camera->isConnected());
    EXPECT_EQ(m_module.openDescriptors(), 0);
}

}  // namespace
