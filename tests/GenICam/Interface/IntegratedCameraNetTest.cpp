// The integrated camera on the fake GigE Vision camera of the test network, found by unicast (from which
// alone it connects): the failures its description predicts, GigE Vision 1.x pixel names and a trigger
// source it lacks, and a configuration save that stops at its integer "GainRaw".
#include <GenICam/IntegratedCamera.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <GenICam/ParamerterNode.h>
#include <GenICam/System.h>
#include <Infra/Error.h>

#include "GenICam/Src/Interface/IntegratedCamera.h"
#include "Support/LogCapture.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CTestNet;
using Vorna::GenICam::CEnumNode;
using Vorna::GenICam::CIntegratedCamera;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using Vorna::Infra::CString;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

using Integrated = CIntegratedCamera;

// Opens the first camera of the test network and checks which calls it turns down and what stays
// unchanged afterwards. The fixture clears the registry of integrated cameras, discovers one
// address, opens the integrated camera for it and undoes this at the end. Tests set a marker as
// the last error before a call that should fail, then compare the error and read features back
// through plain nodes.
constexpr int kUnknownError = 0x10000000;
// Put in place as the last error before a failing call, so that an error left over from an earlier
// call cannot pass for the expected one.
constexpr int kUntouched = 0x4242;

std::string symbolOf(const ICameraPtr& camera, const char* feature)
{
    // The read's result is dropped: after a failure the string stays empty, which then differs
    // from the expected symbol.
    CString symbol;
    CEnumNode(camera, feature).getValueSymbol(symbol);
    return symbol.c_str();
}

class CIntegratedCameraNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        // The registry hands out an existing object for a known key, so one left by an earlier
        // test has to go first.
        Vorna::GenICam::Detail::forgetIntegratedCameras();
        CSystem::_DiscoveryModeInfo info = {};
        // A dotted IPv4 address has at most 15 characters. strncpy writes no terminator when it
        // copies the full 15, so the zeroed structure has to supply it.
        std::strncpy(info.data, m_net.cameraIps()[0].c_str(), 15);
        TVector<ICameraPtr> list;
        ASSERT_TRUE(CSystem::getInstance().discoveryEx(list, CSystem::eDiscoveryUnicast, info));
        ASSERT_EQ(list.size(), 1u);
        m_camera = CIntegratedCamera::getInstance(list[0]);
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->open(Integrated::accessPermissionControl));
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed or skipped, so the camera may be null
        // here.
        if (m_camera)
            m_camera->close();
        m_camera.reset();
        Vorna::GenICam::Detail::forgetIntegratedCameras();
        // Removing a file that was never written just fails, and the result is not needed.
        std::remove(m_path.c_str());
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0));
        }
    }

    const CTestNet& m_net = CTestNet::instance();
    TSharedPtr<CIntegratedCamera> m_camera;
    std::string m_path = "/tmp/dadad-integrated-net-" + std::to_string(::getpid()) + ".xml";
};

TEST_F(CIntegratedCameraNetTest, TheFakeCameraRefusesTheSymbolsItDoesNotName)
{
    EXPECT_STREQ(m_camera->getIpAddress(), m_net.cameraIps()[0].c_str());
    EXPECT_EQ(m_camera->getInterfaceType(), 1);
    const ICameraPtr plain = m_camera->getCamera();

    // its 0x02180014 is "RGB8", not the table's "RGB8Packed"
    const std::string format = symbolOf(plain, "PixelFormat");
    setLastError(kUntouched);
    EXPECT_FALSE(m_camera->setPixelFormat(0x02180014));
    EXPECT_EQ(getLastError(), kUnknownError);
    EXPECT_EQ(symbolOf(plain, "PixelFormat"), format);
    // A format the camera does name goes through, so the refusal above is about the symbol and not
    // about the setter.
    EXPECT_TRUE(m_camera->setPixelFormat(0x01080001));
    EXPECT_EQ(symbolOf(plain, "PixelFormat"), "Mono8");

    // its sources are "Line0" and "Software": the table's 1 is "Line1"
    setLastError(kUntouched);
    EXPECT_FALSE(m_camera->setTriggerSource(Integrated::triggerSourceLine1));
    EXPECT_EQ(getLastError(), kUnknownError);
    EXPECT_TRUE(m_camera->setTriggerSource(Integrated::triggerSourceSoftware));
    EXPECT_EQ(symbolOf(plain, "TriggerSource"), "Software");
}

TEST_F(CIntegratedCameraNetTest, SavingStopsAtTheIntegerGainAndWritesNoFile)
{
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    setLastError(kUntouched);
    EXPECT_FALSE(m_camera->saveConfigFile(m_path.c_str()));
    EXPECT_EQ(getLastError(), kUnknownError) << "the gain getter's";
    // Opening for reading does not create the file, so this check leaves no trace of its own.
    EXPECT_FALSE(std::ifstream(m_path).good());
    EXPECT_EQ(log.count(300, "getGain] unknow error"), 1u) << log.dump();
    // The exposure getter would leave its name in the log if it failed too; the save has to end at
    // the first failure.
    EXPECT_EQ(log.count("getExposureTime]"), 0u) << "nothing read past the gain: " << log.dump();
}

}  // namespace
