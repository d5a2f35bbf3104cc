// The system object's unicast discovery against the in-process simulator in a network namespace of the
// test's own: nothing is sent outside it.
#include "GenICam/Src/InternalSystem.h"

#include <string>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Support/NamespaceSimulator.h"
#include "Support/SystemCameras.h"

namespace {

using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::findByUnicast;
using Dadad::Test::openDevice;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalGigECameraInfo;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;

// Built from the stored length and not up to the first zero, so a stray zero inside the value
// would make a comparison fail.
std::string text(const CString& value)
{
    return std::string(value.c_str(), value.length());
}

TEST(CInternalSystemUnicastTest, ASimulatorInANamespaceIsFoundByItsAddressAndOpens)
{
    // This simulator is a temporary that is expected to fail, and it is gone before the real one
    // is built.
    EXPECT_FALSE(CNamespaceSimulator("127.0.0.1").ok()) << "no card lists loopback";
    CNamespaceSimulator sim("10.77.0.1");
    // A machine that cannot provide the namespace skips the test instead of failing it.
    if (!sim.ok())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << sim.error();
    // The scope lasts to the end of the test, so the searches and the device opening below run
    // inside the namespace.
    CNamespaceScope inside(sim.namespaceName());
    ASSERT_TRUE(inside.entered());

    const TSharedPtr<CInternalCamera> camera = findByUnicast(sim.address());
    ASSERT_TRUE(camera);
    EXPECT_EQ(text(camera->getKey()), "Dadad:GVSIM0001");
    EXPECT_EQ(CInternalSystem::getInstance().getCameraPtr(camera->getKey()), camera);
    CString config;
    EXPECT_TRUE(CInternalGigECameraInfo(camera).getIpconfig(config));
    EXPECT_EQ(text(config), "Valid");
    EXPECT_FALSE(findByUnicast("10.77.0.9")) << "nobody answers there";

    const TSharedPtr<CTLDeviceWrap> device = camera->getImpl()->getTLDeviceWrapWptr().lock();
    ASSERT_TRUE(device);
    uint32_t length = 0;
    ASSERT_TRUE(openDevice(*device, &length));
    // Equal sizes show that the whole description was read, not just its beginning.
    EXPECT_EQ(length, sim.simulator().servedXml().size());
    EXPECT_TRUE(camera->isConnected(true));
    EXPECT_TRUE(device->disConnect());
    // This compares pointers: a second search must hand back the existing camera object, even
    // after its device was opened and closed.
    EXPECT_EQ(findByUnicast(sim.address()), camera) << "found again: the same object";
}

}  // namespace
