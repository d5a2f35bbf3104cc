// The stream source against the fake GigE Vision camera of the test network, found by unicast: frames
// of its formats with its geometry across the block-id wrap, parameters locked while grabbing, restart,
// and no datagram towards the source port it does not have.
#include "GenICam/Src/InternalStreamSource.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/LogCapture.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CTestNet;
using Dadad::Test::findByUnicast;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalStreamSource;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;

constexpr uint32_t kFrameTimeoutMs = 5000;
constexpr int kWrapFrames = 200;  // the fake camera starts at block 65401: 135 frames reach the wrap

int64_t intFeature(const TSharedPtr<CInternalCamera>& camera, const char* name)
{
    int64_t value = -1;
    CInternalParameterNode(camera, CString(name)).getIntValue(value);
    return value;
}

class CInternalStreamSourceNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        const CTestNet& net = CTestNet::instance();
        ASSERT_FALSE(net.cameraIps().empty());
        m_camera = findByUnicast(net.cameraIps()[0]);
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
        // small frames at the fastest rate, so that a run crosses the wrap in well under a second
        ASSERT_TRUE(CInternalParameterNode(m_camera, CString("Width")).setIntValue(64));
        ASSERT_TRUE(CInternalParameterNode(m_camera, CString("Height")).setIntValue(32));
        ASSERT_TRUE(CInternalParameterNode(m_camera, CString("AcquisitionFrameRate")).setFloatValue(1000));
    }
    void TearDown() override
    {
        if (m_camera)
            m_camera->disConnect();
        EXPECT_TRUE(CTestNet::instance().cameraAlive(0));
    }

    TSharedPtr<CInternalCamera> m_camera;
};

TEST_F(CInternalStreamSourceNetTest, EachPixelFormatGrabsWithTheCameraGeometryAcrossTheBlockIdWrapAndRestarts)
{
    CInternalParameterNode pixelFormat(m_camera, CString("PixelFormat"));
    Vorna::Infra::TVector<CInternalParameterNode::SEnumEntry> formats;
    ASSERT_TRUE(pixelFormat.getEnumEntry(formats));
    ASSERT_GE(formats.size(), 7u) << "Mono8, Mono16, RGB8 and four Bayer formats";
    CInternalStreamSource source(m_camera, 0);
    bool wrapped = false;
    for (size_t run = 0; run < formats.size(); ++run) {
        const CInternalParameterNode::SEnumEntry& format = formats[run];
        SCOPED_TRACE(format.symbol);
        ASSERT_TRUE(pixelFormat.setEnumValueBySymbol(CString(format.symbol)));
        const uint32_t bytesPerPixel = static_cast<uint32_t>((format.value >> 16) & 0xFF) / 8;
        ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
        EXPECT_EQ(intFeature(m_camera, "TLParamsLocked"), 1);
        uint64_t previous = 0;
        const int frames = run == 0 ? kWrapFrames : 5;
        for (int i = 0; i < frames; ++i) {
            CFrame frame;
            ASSERT_TRUE(source.getFrame(frame, kFrameTimeoutMs)) << i;
            ASSERT_TRUE(frame.valid());
            EXPECT_EQ(frame.getImageWidth(), 64u);
            EXPECT_EQ(frame.getImageHeight(), 32u);
            EXPECT_EQ(frame.getImageSize(), 64u * 32u * bytesPerPixel);
            EXPECT_EQ(frame.getImagePixelFormat(), format.value);
            const uint64_t blockId = frame.getBlockId();
            EXPECT_NE(blockId, 0u);
            wrapped = wrapped || blockId < previous;
            previous = blockId;
        }
        ASSERT_TRUE(source.stopGrabbing());
        EXPECT_EQ(intFeature(m_camera, "TLParamsLocked"), 0);
    }
    EXPECT_TRUE(wrapped) << "a fresh camera's first run crosses 65535";
}

// The fake camera has no source port register (it reads 0): the datagram that opens a firewall for the
// stream cannot go to port 0 and is not tried.
TEST(CInternalStreamSourceFakeCameraNetTest, NothingIsSentTowardsASourcePortOfZero)
{
    DADAD_REQUIRE_TESTNET();
    Vorna::GenICam::CInternalSystem::getInstance();  // its start loads a configuration, which ends a capture
    const CLogCapture errors(KXlog4cpp::PRIORITY_ERROR);
    const TSharedPtr<CInternalCamera> camera = findByUnicast(CTestNet::instance().cameraIps().at(0));
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->connect(CInternalCamera::accessPermissionControl));
    {
        CInternalStreamSource source(camera, 0);
        ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
        CFrame frame;
        EXPECT_TRUE(source.getFrame(frame, kFrameTimeoutMs));
        EXPECT_TRUE(source.stopGrabbing());
    }
    camera->disConnect();
    EXPECT_EQ(errors.count("send to failed"), 0u) << errors.dump();
}

}  // namespace
