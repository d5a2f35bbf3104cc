// The internal camera's connection to real GigE Vision peers in the test network: the node map of the
// fake camera reads as an independent client does, across connects and after a broadcast scan, and
// an open while another client holds control fails with the reason the device gave.
#include "GenICam/Src/InternalCamera.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "Support/GvcpTestClient.h"
#include "Support/LogCapture.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CGvcpTestClient;
using Dadad::Test::CLogCapture;
using Dadad::Test::CTestNet;
using Dadad::Test::findByUnicast;
using Dadad::Test::runCommand;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CStreamSourceManager;
using Vorna::GenICam::CTLStreamWrap;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;

using NodeMapPtr = TSharedPtr<GenApi::CNodeMapRef>;

constexpr auto kPermission = CInternalCamera::accessPermissionControl;

// The Width arv-tool reads from the camera ("Width = 512 ..."); -1 when it does not answer.
int64_t widthByArvTool(const std::string& ip)
{
    const auto run = runCommand({"arv-tool-0.8", "-a", ip, "control", "Width"}, 60);
    const size_t at = run.output.find("Width = ");
    if (run.status != 0 || at == std::string::npos)
        return -1;
    // The 8 is the length of "Width = ", so strtoll starts at the digits and stops at the first
    // character after them: "Width = 512 ..." gives 512.
    return std::strtoll(run.output.c_str() + at + 8, nullptr, 10);
}

int64_t width(const NodeMapPtr& nodeMap)
{
    // A missing node map and a missing node both end as -1, the value widthByArvTool gives on
    // failure too, so a caller must know that the expected width is positive before comparing the
    // two.
    GenApi::CIntegerPtr node = nodeMap ? nodeMap->_GetNode("Width") : nullptr;
    return node ? node->GetValue() : -1;
}

class CInternalCameraNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        ASSERT_FALSE(m_net.simIps().empty());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp ended early, so the presence of the network is
        // checked again before the camera is asked. Index 0 is the camera these tests use.
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0)) << "the fake camera crashes on reads past its description";
        }
    }

    const CTestNet& m_net = CTestNet::instance();
};

TEST_F(CInternalCameraNetTest, AConnectedFakeCameraReadsAsAnIndependentClientDoesAcrossConnects)
{
    const std::string ip = m_net.cameraIps()[0];
    // Read by the other client before this camera connects, so the reference value does not come
    // from the code under test and the two do not compete for the device.
    const int64_t expected = widthByArvTool(ip);
    ASSERT_GT(expected, 0);
    const TSharedPtr<CInternalCamera> camera = findByUnicast(ip);
    ASSERT_TRUE(camera);
    CInternalCamera::Impl& impl = *camera->getImpl();

    ASSERT_TRUE(camera->connect(kPermission));
    // This pointer has to stay held: while it lives, a later node map cannot get the same address,
    // so the inequality with second below proves that a new map was built.
    const NodeMapPtr first = impl.getNodeMap();
    EXPECT_EQ(width(first), expected);
    EXPECT_TRUE(camera->connect(kPermission));
    EXPECT_EQ(impl.getNodeMap(), first) << "an open camera keeps its node map";

    ASSERT_TRUE(camera->disConnect());
    EXPECT_FALSE(camera->isConnected(false));
    EXPECT_FALSE(impl.getNodeMap());
    ASSERT_TRUE(camera->connect(kPermission));
    const NodeMapPtr second = impl.getNodeMap();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(width(second), expected);
    EXPECT_TRUE(camera->disConnect());
}

TEST_F(CInternalCameraNetTest, AfterABroadcastScanFiledItsTwinUnderTheKeyItStillConnectsOnItsOwnStream)
{
    const std::string ip = m_net.cameraIps()[0];
    // This must come before the scan: the test needs the object found by unicast and then a
    // different one that the scan files under the same key.
    const TSharedPtr<CInternalCamera> camera = findByUnicast(ip);
    ASSERT_TRUE(camera);
    CInternalSystem& system = CInternalSystem::getInstance();
    CInternalSystem::CameraList cameras;
    ASSERT_TRUE(system.discovery(cameras, CInternalSystem::typeGige));
    const TSharedPtr<CInternalCamera> twin = system.getCameraPtr(camera->getKey());
    ASSERT_TRUE(twin);
    ASSERT_NE(twin, camera) << "the broadcast's entry, which this host cannot open";

    ASSERT_TRUE(camera->connect(kPermission));
    EXPECT_TRUE(camera->isConnected(true));
    // A weak pointer, so the test itself does not keep the stream open. After disConnect, lock
    // fails only if nobody else holds the stream either.
    TWeakPtr<CTLStreamWrap> stream;
    {
        // The capture begins after connect, so the one message counted comes from the getTLStream
        // call below, which finds the stream already there.
        CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
        EXPECT_TRUE(CStreamSourceManager::getInstance().getTLStream(camera, stream, 0));
        EXPECT_EQ(log.count("TLStream has already been created!"), 1u) << "connect opened it: " << log.dump();
        TWeakPtr<CTLStreamWrap> other;
        // The twin was found under the camera's own key, so a success here would mean that the key
        // alone leads to the open stream.
        EXPECT_FALSE(CStreamSourceManager::getInstance().getTLStream(twin, other, 0)) << "the twin has none";
    }
    EXPECT_TRUE(stream.lock());
    EXPECT_TRUE(camera->disConnect());
    EXPECT_FALSE(stream.lock()) << "closed with the device";
    // the key names the valid entry again for whatever runs next
    EXPECT_EQ(findByUnicast(ip), camera);
}

TEST_F(CInternalCameraNetTest, AnOpenWhileAnotherClientHoldsControlFailsWithTheDevicesReason)
{
    // Both peers refuse the open, but the expected result depends on the answer: the simulator's
    // denial has its own code and text, while silence ends in the general error 0x10000000.
    const struct
    {
        const char* peer;
        std::string ip;
        int code;
        const char* message;
    } rows[] = {
        {"simulator (Access Denied)", m_net.simIps()[0], 0x10000005, "the camera has been opened"},
        {"fake camera (silent)", m_net.cameraIps()[0], 0x10000000, "unknow error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.peer);
        const TSharedPtr<CInternalCamera> camera = findByUnicast(row.ip);
        ASSERT_TRUE(camera);
        {
            // The holder lives only in this inner block. Its end is what frees the device, so the
            // connect that is expected to succeed must stay outside the block.
            CGvcpTestClient holder(row.ip);
            ASSERT_TRUE(holder.open());
            ASSERT_TRUE(holder.takeControl());
            EXPECT_FALSE(camera->connect(kPermission));
            EXPECT_EQ(Vorna::Infra::getLastError(), row.code);
            EXPECT_STREQ(Vorna::Infra::getErrMsg(row.code), row.message);
            EXPECT_FALSE(camera->isConnected(false));
            EXPECT_FALSE(camera->getImpl()->getNodeMap());
        }
        // The result is not checked: the camera is already known to be unconnected, and what
        // counts is the connect that follows.
        camera->disConnect();
        EXPECT_TRUE(camera->connect(kPermission)) << "free once the other client let go";
        EXPECT_TRUE(camera->disConnect());
    }
}

}  // namespace
