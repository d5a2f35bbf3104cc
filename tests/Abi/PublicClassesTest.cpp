// The public camera and node handle classes as an application reaches them: installed headers and
// libdadad.so only. An application's own camera derives from the exported interface.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <GenICam/CLCamera.h>
#include <GenICam/CLCameraInterface.h>
#include <GenICam/Camera.h>
#include <GenICam/GenTLCamera.h>
#include <GenICam/GenTLCameraInterface.h>
#include <GenICam/GigECamera.h>
#include <GenICam/GigECameraInterface.h>
#include <GenICam/IntegratedCamera.h>
#include <GenICam/ParamerterNode.h>
#include <GenICam/System.h>
#include <GenICam/UsbCamera.h>
#include <GenICam/UsbCameraInterface.h>
#include <Infra/Error.h>

namespace {

using Vorna::GenICam::CEnumNode;
using Vorna::GenICam::CIntNode;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;

// A camera the library does not know: its key names no camera of the process.
class CUnknownCamera : public ICamera
{
public:
    // Going by the messages in the second test, type 0 lets the GigE wrapper get as far as the
    // key, while the USB wrapper already refuses the type.
    int getType() const override { return 0; }
    const char* getName() override { return "unknown"; }
    // Counts its calls so that a test can tell whether the library asked for the key at all.
    const char* getKey() override
    {
        ++keyCalls;
        return "Nobody:0";
    }
    bool connect(ECameraAccessPermission) override { return false; }
    bool disConnect() override { return false; }
    bool isConnected() override { return false; }
    const char* getInterfaceName() override { return ""; }
    int getInterfaceType() const override { return 0; }
    bool downLoadGenICamXML(const char*) override { return false; }
    size_t readUserPrivateData(void*, size_t) override { return 0; }
    size_t writeUserPrivateData(const void*, size_t) override { return 0; }
    const char* getVendorName() override { return ""; }
    const char* getModelName() override { return ""; }
    const char* getSerialNumber() override { return ""; }
    const char* getDeviceVersion() override { return ""; }
    size_t writeUARTData(const void*, size_t) override { return 0; }
    size_t readUARTData(void*, size_t) override { return 0; }
    const char* getManufactureInfo() override { return ""; }
    int saveDeviceCfg(const char*) override { return 0; }
    int loadDeviceCfg(const char*, TVector<CString>&) override { return 0; }

    int keyCalls = 0;
};

TEST(PublicClassesTest, HandlesOverAnEmptyOrUnknownCameraAreInvalidAndKeepTheCallersValue)
{
    // The raw pointer is kept only to read keyCalls; the shared pointer on the next line owns the
    // object and lives to the end of the test.
    CUnknownCamera* unknown = new CUnknownCamera();
    const ICameraPtr camera(unknown);
    const CIntNode width(camera, "Width");
    // At least one call is required, not an exact number, so the library may ask for the key
    // repeatedly.
    EXPECT_GE(unknown->keyCalls, 1) << "the handle finds its camera by key";
    const CIntNode empty(ICameraPtr(), "Width");
    // The braced list copies both handles, so the loop also shows that a copy of an invalid handle
    // stays invalid.
    for (const CIntNode& node : {width, empty}) {
        EXPECT_FALSE(node.isValid());
        // 42 is a marker: a getValue that failed but still stored a default would change it.
        int64_t value = 42;
        EXPECT_FALSE(node.getValue(value));
        EXPECT_EQ(value, 42);
    }
    // An enum handle made from the invalid integer handle must give an empty list, not an error.
    EXPECT_TRUE(CEnumNode(width).getEnumSymbolList().empty());
}

TEST(PublicClassesTest, TheSystemObjectAnswersForACameraItDoesNotKnow)
{
    using namespace Vorna::GenICam;
    CSystem& system = CSystem::getInstance();
    EXPECT_STREQ(system.getVersion(), "V2.3.2.194984");
    TVector<ICameraPtr> list;
    EXPECT_FALSE(system.discovery(list, CSystem::typeGenTL));
    // The same key that CUnknownCamera reports, looked up here directly in the system.
    EXPECT_FALSE(system.getCameraPtr("Nobody:0"));

    const ICameraPtr camera(new CUnknownCamera());
    EXPECT_FALSE(IGigECamera::getInstance(camera)) << "a key the system does not know";
    EXPECT_FALSE(IGigEInterface::getInstance(camera));
    EXPECT_FALSE(IUsbCamera::getInstance(camera)) << "another type";
    EXPECT_FALSE(IUsbInterface::getInstance(camera));
    EXPECT_FALSE(ICLCamera::getInstance(camera));
    EXPECT_FALSE(ICLInterface::getInstance(camera));
    EXPECT_FALSE(IGenTLCamera::getInstance(camera));
    EXPECT_FALSE(IGenTLInterface::getInstance(camera));

    // Unlike the getInstance calls above, the create functions return an object even for an
    // unknown camera; for the stream source, failure appears only when grabbing is started. The
    // ASSERT stops the test before a null pointer would be dereferenced.
    const IStreamSourcePtr source = system.createStreamSource(camera, 0);
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->startGrabbing(0, IStreamSource::grabStrategySequential));
    EXPECT_TRUE(system.createEventSubscribe(camera));
    EXPECT_TRUE(system.createUserSetControl(camera));
    const Vorna::Memory::TSharedPtr<CIntegratedCamera> integrated = CIntegratedCamera::getInstance(camera);
    ASSERT_TRUE(integrated);
    // A second request for the same camera must return the very same object while the first is
    // still held, so getInstance cannot simply build a new one per call.
    EXPECT_EQ(CIntegratedCamera::getInstance(camera), integrated);
    EXPECT_EQ(integrated->getCamera(), camera);
}

}  // namespace
