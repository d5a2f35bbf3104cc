// The public camera and node handle classes as an application reaches them: installed headers and
// libdadad.so only. An application's own camera derives from the exported interface.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <GenICam/Camera.h>
#include <GenICam/ParamerterNode.h>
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
    int getType() const override { return 0; }
    const char* getName() override { return "unknown"; }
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
    CUnknownCamera* unknown = new CUnknownCamera();
    const ICameraPtr camera(unknown);
    const CIntNode width(camera, "Width");
    EXPECT_GE(unknown->keyCalls, 1) << "the handle finds its camera by key";
    const CIntNode empty(ICameraPtr(), "Width");
    for (const CIntNode& node : {width, empty}) {
        EXPECT_FALSE(node.isValid());
        int64_t value = 42;
        EXPECT_FALSE(node.getValue(value));
        EXPECT_EQ(value, 42);
    }
    EXPECT_TRUE(CEnumNode(width).getEnumSymbolList().empty());
}

}  // namespace
