// The C interface's image and recording functions over frames grabbed from the fake camera of the test
// network, found by unicast: Mono8 and BayerRG8 frames converted to BGR8, and a recording of 30 grabbed
// frames read back with FFmpeg.
#include <GenICam/PYXApi.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/String.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/InternalSystem.h"
#include "Platform/VideoRecord/Recording.h"
#include "Platform/VideoRecord/VideoFile.h"
#include "Support/ImageReference.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalSystem;
using Vorna::Infra::CString;

// The tests drive one fake network camera two ways at once: the C handle opens, grabs, converts
// and records, while feature nodes on the internal camera, looked up by the same device key, set
// size and pixel format. The fixture finds and opens the camera, saves its size and shrinks it to
// 320 x 240; the teardown puts the defaults back, because the camera is shared between tests.
// Frames stay borrowed from the handle until released, so each test finishes with a frame's data
// before it gives the frame back.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kFrameTimeoutMs = 5000;
constexpr int kRecordedFrames = 30;

class CPYXImageProcessNetTest : public ::testing::Test
{
protected:
    // The steps build on each other: scan, handle, open, camera lookup, then the nodes. A failed
    // assertion leaves the later members at their initial values, which the teardown checks for.
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        // the unicast scan comes last before the handle: it marks the camera's entry valid
        _PYX_DeviceList list;
        ASSERT_EQ(PYX_EnumDevicesByUnicast(&list, m_net.cameraIps()[0].c_str()), PYX_STATUS_OK);
        // Start value that means not found: if no entry carries the camera's address, the
        // comparison with nDevNum below fails and no handle is created.
        uint32_t index = PYX_MAX_DEVICE_NUM;
        for (uint32_t i = 0; i < list.nDevNum; ++i) {
            if (m_net.cameraIps()[0] == list.pDevInfo[i].cameraInfo.gigeCameraInfo.ipAddress)
                index = i;
        }
        ASSERT_LT(index, list.nDevNum);
        // The key taken from the list entry ties the handle, created by index, to the internal
        // camera object looked up further down.
        const std::string key = list.pDevInfo[index].cameraKey;
        ASSERT_EQ(PYX_CreateHandle(&m_handle, PYX_MODE_BY_INDEX, &index), PYX_STATUS_OK);
        ASSERT_EQ(PYX_Open(m_handle), PYX_STATUS_OK);
        m_camera = CInternalSystem::getInstance().getCameraPtr(CString(key.c_str()));
        ASSERT_TRUE(m_camera);
        // The original size has to be read before it is overwritten, since the teardown writes
        // these two values back.
        ASSERT_TRUE(node("Width").getIntValue(m_width));
        ASSERT_TRUE(node("Height").getIntValue(m_height));
        ASSERT_TRUE(node("Width").setIntValue(kWidth));
        ASSERT_TRUE(node("Height").setIntValue(kHeight));
    }
    void TearDown() override
    {
        // GoogleTest runs the teardown even when the setup skipped or failed, so there may be no
        // handle yet.
        if (m_handle == nullptr)
            return;
        // A test that ended on a fatal assertion may still be grabbing. The status is ignored
        // because the stream is often stopped already.
        PYX_StopGrabbing(m_handle);
        // the next tests on the shared camera expect its defaults
        if (m_camera) {
            node("PixelFormat").setEnumValueBySymbol(CString("Mono8"));
            node("Width").setIntValue(m_width);
            node("Height").setIntValue(m_height);
        }
        PYX_Close(m_handle);
        PYX_DestroyHandle(m_handle);
        // A camera that died here would otherwise show up as a puzzling failure in a later test.
        EXPECT_TRUE(m_net.cameraAlive(0));
    }
    // Builds a new node on each call from m_camera, so it is of use only once the setup has found
    // the camera.
    CInternalParameterNode node(const char* name) { return CInternalParameterNode(m_camera, CString(name)); }

    const CTestNet& m_net = CTestNet::instance();
    void* m_handle = nullptr;
    Vorna::Memory::TSharedPtr<CInternalCamera> m_camera;
    int64_t m_width = 0;
    int64_t m_height = 0;
};

// The bilinear BGR8 image of a BayerRG8 image, from the independent reference.
std::vector<double> referenceBgr(const uint8_t* data, uint32_t width, uint32_t height)
{
    using namespace Dadad::Test::Image;
    SContent content;
    content.width = width;
    content.height = height;
    // Takes width * height bytes as tightly packed rows, so the frame passed in must have no line
    // padding. The size_t keeps the product out of 32-bit arithmetic.
    content.a.assign(data, data + size_t{width} * height);
    const SFormat bayer = {"BayerRG8", IMGCNV_PIXEL_BAYER_RG8, EKind::kBayer, 8, false, EPhase::kRG};
    return expected(bayer, content, 2, IMGCNV_BAYER_BILINEAR);
}

// Each round changes the format while the stream is stopped, grabs one frame and converts it; the
// stop at the end of the round is what lets the next format be set.
TEST_F(CPYXImageProcessNetTest, GrabbedMono8AndBayerRG8FramesConvertToBgr8)
{
    const struct
    {
        const char* symbol;
        uint32_t code;
    } formats[] = {{"Mono8", PYX_PIXEL_TYPE_MONO8}, {"BayerRG8", PYX_PIXEL_TYPE_BAYER_RG8}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.symbol);
        ASSERT_TRUE(node("PixelFormat").setEnumValueBySymbol(CString(format.symbol)));
        ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
        _PYX_Frame frame = {};
        ASSERT_EQ(PYX_GetFrame(m_handle, &frame, kFrameTimeoutMs), PYX_STATUS_OK);
        // The frame's own format code shows that the node's change reached the stream, not just
        // the register.
        EXPECT_EQ(frame.frameInfo.pixelFormat, format.code);
        ASSERT_EQ(frame.frameInfo.width, kWidth);
        ASSERT_EQ(frame.frameInfo.height, kHeight);

        // Exactly 320 * 240 * 3 = 230400 bytes, without slack, and the conversion must report that
        // same length.
        std::vector<uint8_t> bgr(size_t{kWidth} * kHeight * 3);
        _PYX_PixelConvertParam param = {};
        param.nWidth = frame.frameInfo.width;
        param.nHeight = frame.frameInfo.height;
        param.ePixelFormat = frame.frameInfo.pixelFormat;
        param.pSrcData = frame.pData;
        param.nSrcDataLen = frame.frameInfo.size;
        param.nPaddingX = frame.frameInfo.paddingX;
        param.nPaddingY = frame.frameInfo.paddingY;
        param.eBayerDemosaic = IMGCNV_BAYER_BILINEAR;
        param.eDstPixelFormat = PYX_PIXEL_TYPE_BGR8;
        param.pDstBuf = bgr.data();
        param.nDstBufSize = static_cast<uint32_t>(bgr.size());
        ASSERT_EQ(PYX_PixelConvert(m_handle, &param), PYX_STATUS_OK);
        EXPECT_EQ(param.nDstDataLen, bgr.size());

        const auto* source = static_cast<const uint8_t*>(frame.pData);
        // Mismatches are counted and checked once, so a broken conversion gives one failure
        // instead of thousands.
        size_t wrong = 0;
        if (format.code == PYX_PIXEL_TYPE_MONO8) {
            // Grey pixel i becomes the three bytes from 3 * i on, all equal to the source byte; a
            // pixel counts once however many of its bytes differ.
            for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i)
                wrong += bgr[3 * i] != source[i] || bgr[3 * i + 1] != source[i] || bgr[3 * i + 2] != source[i];
        } else {
            const std::vector<double> expected = referenceBgr(source, kWidth, kHeight);
            ASSERT_EQ(expected.size(), bgr.size());
            // The reference is not rounded, so half a grey level is allowed: 100.5 accepts 100 and
            // 101, 100.4 accepts only 100.
            for (size_t i = 0; i < bgr.size(); ++i)
                wrong += std::fabs(bgr[i] - expected[i]) > 0.5;
        }
        EXPECT_EQ(wrong, 0u);
        // Released only now, because source points into the frame's data.
        EXPECT_EQ(PYX_ReleaseFrame(m_handle, &frame), PYX_STATUS_OK);
        ASSERT_EQ(PYX_StopGrabbing(m_handle), PYX_STATUS_OK);
    }
}

TEST_F(CPYXImageProcessNetTest, ThirtyGrabbedFramesAreRecordedAndDecodeToThirty)
{
    Dadad::Test::Video::CTempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The record parameters hold just a pointer to this string, and the file is read back through
    // it later.
    const std::string path = dir.file("grabbed.mp4");
    _PYX_RecordParam record = {kWidth, kHeight, 25.0f, RECORD_DEFAULT_QUALITY, RECORD_FORMAT_MP4, path.c_str()};
    ASSERT_EQ(PYX_OpenRecord(m_handle, &record), PYX_STATUS_OK);
    ASSERT_EQ(PYX_StartGrabbing(m_handle), PYX_STATUS_OK);
    for (int i = 0; i < kRecordedFrames; ++i) {
        SCOPED_TRACE(i);
        _PYX_Frame frame = {};
        ASSERT_EQ(PYX_GetFrame(m_handle, &frame, kFrameTimeoutMs), PYX_STATUS_OK);
        _PYX_RecordFrameInfoParam input = {frame.pData, frame.frameInfo.size, frame.frameInfo.paddingX,
                                           frame.frameInfo.paddingY, frame.frameInfo.pixelFormat};
        // The input borrows the frame's data, so it is handed over before the release.
        EXPECT_EQ(PYX_InputOneFrame(m_handle, &input), PYX_STATUS_OK);
        EXPECT_EQ(PYX_ReleaseFrame(m_handle, &frame), PYX_STATUS_OK);
    }
    ASSERT_EQ(PYX_StopGrabbing(m_handle), PYX_STATUS_OK);
    // The file is read back only after the recording is closed, since closing is what completes
    // it.
    ASSERT_EQ(PYX_CloseRecord(m_handle), PYX_STATUS_OK);

    const auto file = Dadad::Test::Video::readVideo(path);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.streams, 1u);
    EXPECT_EQ(file.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(file.width, static_cast<int>(kWidth));
    EXPECT_EQ(file.height, static_cast<int>(kHeight));
    EXPECT_DOUBLE_EQ(file.frameRate, 25.0);
    // One time stamp per decoded frame: 30 in and 30 out means that none was dropped, not even at
    // the end of the stream.
    EXPECT_EQ(file.seconds.size(), static_cast<size_t>(kRecordedFrames));
}

}  // namespace
