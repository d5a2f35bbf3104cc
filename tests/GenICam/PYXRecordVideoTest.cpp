// The C interface's recording functions on a handle over a connected fake camera: the statuses of the
// recording layer as the handle gives them, the recorder's life (a second open, a close, the camera's
// close) and the files read back with FFmpeg.
#include <GenICam/PYXApi.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalSystem.h"
#include "Platform/VideoRecord/Recording.h"
#include "Platform/VideoRecord/VideoFile.h"
#include "Support/FakeTransport.h"
#include "Support/PyxOpenCamera.h"

namespace {

using Dadad::Test::CFakeTransport;
using Dadad::Test::CPyxOpenCamera;
using Dadad::Test::Video::CTempDir;
using Dadad::Test::Video::gradient;
using Dadad::Test::Video::readVideo;
using Dadad::Test::Video::SVideoFile;
using Vorna::GenICam::CInternalSystem;

// Both sides are even, which the recording layer requires: the refused "odd width" case is this
// width plus one.
constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr float kRate = 25.0f;

// The result points into path without copying it, so the string must outlive the parameter block;
// passing a temporary would leave the pointer dangling once the call's full expression ends.
_PYX_RecordParam recordParam(const std::string& path, uint32_t format = RECORD_FORMAT_MP4,
                             uint32_t quality = RECORD_DEFAULT_QUALITY, uint32_t width = kWidth)
{
    _PYX_RecordParam param = {};
    param.nWidth = width;
    param.nHeight = kHeight;
    param.fFameRate = kRate;
    param.nQuality = quality;
    param.eRecordFormat = format;
    param.pRecordFilePath = path.c_str();
    return param;
}

class CPYXRecordVideoTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the cases can use the handle and
    // the directory without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(m_handle.opened());
        ASSERT_FALSE(m_dir.path().empty());
    }

    // Appends count Mono8 frames of a moving gradient; the statuses that were not 0, none when all went in.
    std::vector<int32_t> input(int count, uint32_t format = PYX_PIXEL_TYPE_MONO8)
    {
        std::vector<int32_t> failures;
        for (int i = 0; i < count; ++i) {
            // Mono8 has one byte a pixel; any other format passed here is filled with three, so of
            // the formats used, RGB8 is the one that fits. The index moves the gradient from frame
            // to frame.
            const std::vector<uint8_t> image =
                gradient(kWidth, kHeight, format == PYX_PIXEL_TYPE_MONO8 ? 1 : 3, static_cast<uint32_t>(i));
            // The frame borrows the image's memory, which is released at the end of this pass.
            _PYX_RecordFrameInfoParam frame = {image.data(), static_cast<uint32_t>(image.size()), 0, 0, format};
            const int32_t status = PYX_InputOneFrame(m_handle.handle(), &frame);
            if (status != PYX_STATUS_OK)
                failures.push_back(status);
        }
        return failures;
    }
    // The file has to be finished before this is called. A fatal check inside returns from this
    // helper alone, so the calling test goes on to its next line. The number of frames is taken
    // from the entries in seconds.
    void expectVideo(const std::string& path, size_t frames)
    {
        SCOPED_TRACE(path);
        const SVideoFile file = readVideo(path);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.streams, 1u);
        EXPECT_EQ(file.codec, AV_CODEC_ID_H264);
        EXPECT_EQ(file.width, static_cast<int>(kWidth));
        EXPECT_EQ(file.height, static_cast<int>(kHeight));
        EXPECT_EQ(file.seconds.size(), frames);
    }

    // Members are built in this order and destroyed in reverse: the fake transport has to be there
    // before m_handle opens a camera over it, and it must stay until the handle is gone.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_usb{"USB3Vision"};
    CPyxOpenCamera m_handle{CInternalSystem::typeUsb3, "PYXREC"};
    CTempDir m_dir;
};

TEST_F(CPYXRecordVideoTest, FramesOfBothFormatsGoIntoAFileThatDecodesToThem)
{
    const struct
    {
        uint32_t format;
        uint32_t pixelFormat;
        const char* name;
    } cases[] = {{RECORD_FORMAT_MP4, PYX_PIXEL_TYPE_MONO8, "mono.mp4"},
                 {RECORD_FORMAT_AVI, PYX_PIXEL_TYPE_RGB8, "rgb.avi"}};
    // Both passes use the same handle, so the close of the first recording must leave it ready for
    // another open. The file is read only after the close.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.file(c.name);
        _PYX_RecordParam param = recordParam(path, c.format);
        ASSERT_EQ(PYX_OpenRecord(m_handle.handle(), &param), PYX_STATUS_OK);
        EXPECT_TRUE(input(12, c.pixelFormat).empty());
        EXPECT_EQ(PYX_CloseRecord(m_handle.handle()), PYX_STATUS_OK);
        expectVideo(path, 12);
    }
}

// A failed open still leaves a recorder on the handle, with no recording behind it. A frame then
// gives bad argument instead of no resource, the first close succeeds, and only the second close
// finds nothing.
TEST_F(CPYXRecordVideoTest, TheRecordingLayersStatusesArriveMapped)
{
    struct SCase
    {
        const char* name;
        uint32_t format, quality, width;
        const char* file;
        int32_t status;
    } const cases[] = {
        {"quality 0", RECORD_FORMAT_MP4, 0, kWidth, "q.mp4", PYX_STATUS_BAD_ARGUMENT},
        {"odd width", RECORD_FORMAT_MP4, RECORD_DEFAULT_QUALITY, kWidth + 1, "odd.mp4", PYX_STATUS_BAD_ARGUMENT},
        {"unknown format code", 7, RECORD_DEFAULT_QUALITY, kWidth, "x.mkv", PYX_STATUS_NOT_SUPPORTED},
        {"directory missing", RECORD_FORMAT_MP4, RECORD_DEFAULT_QUALITY, kWidth, "missing/x.mp4", PYX_STATUS_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.file(c.file);
        _PYX_RecordParam param = recordParam(path, c.format, c.quality, c.width);
        EXPECT_EQ(PYX_OpenRecord(m_handle.handle(), &param), c.status);
        EXPECT_EQ(input(1), std::vector<int32_t>{PYX_STATUS_BAD_ARGUMENT}) << "no recording behind the recorder";
        EXPECT_EQ(PYX_CloseRecord(m_handle.handle()), PYX_STATUS_OK) << "the failed open left a recorder";
        EXPECT_EQ(PYX_CloseRecord(m_handle.handle()), PYX_STATUS_NO_RESOURCE);
    }

    const std::string path = m_dir.file("frames.mp4");
    _PYX_RecordParam param = recordParam(path);
    ASSERT_EQ(PYX_OpenRecord(m_handle.handle(), &param), PYX_STATUS_OK);
    const std::vector<uint8_t> image(kWidth * kHeight, 100);
    // One byte short of a full image: 19199 instead of 160 * 120 = 19200.
    _PYX_RecordFrameInfoParam shortFrame = {image.data(), kWidth * kHeight - 1, 0, 0, PYX_PIXEL_TYPE_MONO8};
    EXPECT_EQ(PYX_InputOneFrame(m_handle.handle(), &shortFrame), PYX_STATUS_BAD_ARGUMENT);
    // The size is right for one byte a pixel, so the refusal comes from the pixel format.
    _PYX_RecordFrameInfoParam grFrame = {image.data(), kWidth * kHeight, 0, 0, PYX_PIXEL_TYPE_BAYER_GR8};
    EXPECT_EQ(PYX_InputOneFrame(m_handle.handle(), &grFrame), PYX_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(input(3).empty()) << "the recording goes on after refused frames";
    EXPECT_EQ(PYX_CloseRecord(m_handle.handle()), PYX_STATUS_OK);
    // Three frames, not five: the two refused ones left nothing in the file.
    expectVideo(path, 3);
}

// With no open before it the handle has no recorder at all, which is told apart from the recorder
// a failed open leaves behind.
TEST_F(CPYXRecordVideoTest, WithoutARecorderFramesAndTheCloseFindNoResource)
{
    EXPECT_EQ(PYX_CloseRecord(m_handle.handle()), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(input(1), std::vector<int32_t>{PYX_STATUS_NO_RESOURCE});
}

// Opening again needs no close in between: the second open finishes the first file, which is why
// it can be read while the second recording is still running.
TEST_F(CPYXRecordVideoTest, ASecondOpenEndsTheFirstFileWhichDecodes)
{
    const std::string first = m_dir.file("first.mp4");
    const std::string second = m_dir.file("second.mp4");
    _PYX_RecordParam param = recordParam(first);
    ASSERT_EQ(PYX_OpenRecord(m_handle.handle(), &param), PYX_STATUS_OK);
    ASSERT_TRUE(input(10).empty());
    param = recordParam(second);
    ASSERT_EQ(PYX_OpenRecord(m_handle.handle(), &param), PYX_STATUS_OK);
    expectVideo(first, 10);  // complete before the second recording ends
    ASSERT_TRUE(input(5).empty());
    EXPECT_EQ(PYX_CloseRecord(m_handle.handle()), PYX_STATUS_OK);
    expectVideo(second, 5);
}

// The first recording is ended and its file replaced, so the result holds the 4 new frames and not
// 14 or the earlier 10.
TEST_F(CPYXRecordVideoTest, ASecondOpenOfTheSamePathStartsTheFileAfresh)
{
    const std::string path = m_dir.file("same.avi");
    _PYX_RecordParam param = recordParam(path, RECORD_FORMAT_AVI);
    ASSERT_EQ(PYX_OpenRecord(m_handle.handle(), &param), PYX_STATUS_OK);
    ASSERT_TRUE(input(10).empty());
    ASSERT_EQ(PYX_OpenRecord(m_handle.handle(), &param), PYX_STATUS_OK);
    ASSERT_TRUE(input(4).empty());
    EXPECT_EQ(PYX_CloseRecord(m_handle.handle()), PYX_STATUS_OK);
    expectVideo(path, 4);
}

TEST_F(CPYXRecordVideoTest, CloseOfTheCameraOrTheHandlesDestructionEndsAnOpenRecordingWhichDecodes)
{
    const struct
    {
        const char* name;
        // The order of the endings matters: after PYX_Close the handle still exists and can be
        // opened again for the next pass, while PYX_DestroyHandle has to come last because nothing
        // can use the handle afterwards.
        int32_t (*end)(void*);
    } endings[] = {{"PYX_Close", PYX_Close}, {"PYX_DestroyHandle", PYX_DestroyHandle}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        // On the first pass the camera is already open from the fixture, and opening it again must
        // still succeed; on the second pass this reopens it after PYX_Close.
        ASSERT_EQ(PYX_Open(m_handle.handle()), PYX_STATUS_OK) << "again after the close";
        const std::string path = m_dir.file(std::string(ending.name) + ".mp4");
        _PYX_RecordParam param = recordParam(path);
        ASSERT_EQ(PYX_OpenRecord(m_handle.handle(), &param), PYX_STATUS_OK);
        ASSERT_TRUE(input(6).empty());
        ASSERT_EQ(ending.end(m_handle.handle()), PYX_STATUS_OK);
        expectVideo(path, 6);
    }
    // After the destruction the handle itself is unknown, so the status differs from the no
    // resource that a living handle without a recorder gives.
    EXPECT_EQ(PYX_CloseRecord(m_handle.handle()), PYX_STATUS_NO_SUCH_HANDLE);
}

}  // namespace
