// The C interface's image and recording functions under threads (run under ThreadSanitizer): eight
// threads converting through one handle at once, and frames racing the opens and closes of the handle's
// recorder.
#include <GenICam/PYXApi.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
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
using Vorna::GenICam::CInternalSystem;

// Both tests drive one camera handle from several threads at once. In the first, the main thread
// converts each job once, and eight threads then repeat the conversions and compare with those
// images; sources and expected images need no lock because nothing writes them once the threads
// run. In the second, a feeder thread pushes frames while the main thread opens, feeds and closes
// one recording after another. Results from the threads are gathered in atomics and judged on the
// main thread after the join.
constexpr int kThreads = 8;
constexpr int kRounds = 20;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

struct SJob
{
    uint32_t source, sourceBytesPerPixel, destination, bytesPerPixel;
};

// The thread test picks rows modulo kThreads, so this table needs at least that many. The byte
// counts size both buffers and must fit their formats: the UYVY row reads 64 * 48 * 2 = 6144 bytes
// and writes 64 * 48 * 3 = 9216.
const SJob kJobs[] = {
    {PYX_PIXEL_TYPE_BAYER_RG8, 1, PYX_PIXEL_TYPE_BGR8, 3},   {PYX_PIXEL_TYPE_BAYER_GB8, 1, PYX_PIXEL_TYPE_MONO8, 1},
    {PYX_PIXEL_TYPE_MONO8, 1, PYX_PIXEL_TYPE_BGRA8, 4},      {PYX_PIXEL_TYPE_YUV422_8_UYVY, 2, PYX_PIXEL_TYPE_BGR8, 3},
    {PYX_PIXEL_TYPE_RGB8, 3, PYX_PIXEL_TYPE_MONO8, 1},       {PYX_PIXEL_TYPE_MONO12, 2, PYX_PIXEL_TYPE_RGB8, 3},
    {PYX_PIXEL_TYPE_BAYER_BG10, 2, PYX_PIXEL_TYPE_BGRA8, 4}, {PYX_PIXEL_TYPE_MONO8, 1, PYX_PIXEL_TYPE_RGB8, 3},
};

std::vector<uint8_t> sourceOf(const SJob& job)
{
    std::vector<uint8_t> source(size_t{kWidth} * kHeight * job.sourceBytesPerPixel);
    // The cast keeps the low eight bits. As 13 is odd, the values repeat only after 256 bytes, so
    // a pixel taken from the wrong place is likely to show in the comparison.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 13 + job.source);
    return source;
}

// The converted image, or empty when the call failed.
std::vector<uint8_t> convert(void* handle, const SJob& job, const std::vector<uint8_t>& source)
{
    std::vector<uint8_t> destination(size_t{kWidth} * kHeight * job.bytesPerPixel);
    _PYX_PixelConvertParam param = {};
    param.nWidth = kWidth;
    param.nHeight = kHeight;
    param.ePixelFormat = job.source;
    param.pSrcData = source.data();
    param.nSrcDataLen = static_cast<uint32_t>(source.size());
    param.eDstPixelFormat = job.destination;
    param.pDstBuf = destination.data();
    param.nDstBufSize = static_cast<uint32_t>(destination.size());
    // A success that reports less or more than the full image counts as a failure too.
    if (PYX_PixelConvert(handle, &param) != PYX_STATUS_OK || param.nDstDataLen != destination.size())
        return {};
    return destination;
}

TEST(CPYXImageProcessThreadsTest, EightThreadsConvertingThroughOneHandleGetWhatOneThreadGets)
{
    CInternalSystem::getInstance();
    CFakeTransport usb{"USB3Vision"};
    CPyxOpenCamera handle(CInternalSystem::typeUsb3, "PYXTHR");
    ASSERT_TRUE(handle.opened());
    std::vector<std::vector<uint8_t>> sources;
    std::vector<std::vector<uint8_t>> expected;
    for (const SJob& job : kJobs) {
        sources.push_back(sourceOf(job));
        expected.push_back(convert(handle.handle(), job, sources.back()));
        // A failed conversion gives an empty image. Were an expected image empty, a failing thread
        // would match it and the test would pass.
        ASSERT_FALSE(expected.back().empty());
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; everything
        // else is shared by reference and outlives the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // In the same round the threads hold different jobs: thread 3 starts at job 3 and
                // reaches job 0 in round 5.
                const size_t job = static_cast<size_t>(t + round) % kThreads;
                if (convert(handle.handle(), kJobs[job], sources[job]) != expected[job])
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(CPYXImageProcessThreadsTest, FramesRacingOpensAndClosesOfTheRecorderLeaveValidFiles)
{
    CInternalSystem::getInstance();
    CFakeTransport usb{"USB3Vision"};
    CPyxOpenCamera handle(CInternalSystem::typeUsb3, "PYXTHRREC");
    ASSERT_TRUE(handle.opened());
    Dadad::Test::Video::CTempDir dir;
    ASSERT_FALSE(dir.path().empty());
    constexpr int kRecordings = 4;
    constexpr int kMaxFrames = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::thread feeder([&] {
        const std::vector<uint8_t> image(size_t{kWidth} * kHeight, 77);
        _PYX_RecordFrameInfoParam frame = {image.data(), kWidth * kHeight, 0, 0, PYX_PIXEL_TYPE_MONO8};
        // The frame limit ends the feeder even if the flag comes late.
        for (int i = 0; i < kMaxFrames && !done.load(); ++i) {
            const int32_t status = PYX_InputOneFrame(handle.handle(), &frame);
            // A frame may arrive while no recording is open, so PYX_STATUS_NO_RESOURCE is accepted
            // beside success.
            if (status != PYX_STATUS_OK && status != PYX_STATUS_NO_RESOURCE)
                ++unexpected;
        }
    });
    std::vector<std::string> paths;
    for (int i = 0; i < kRecordings; ++i) {
        paths.push_back(dir.file("race" + std::to_string(i) + ".mp4"));
        _PYX_RecordParam param = {
            kWidth, kHeight, 25.0f, RECORD_DEFAULT_QUALITY, RECORD_FORMAT_MP4, paths.back().c_str()};
        // The checks in this loop must not return early: destroying the feeder while it is still
        // joinable would end the whole process.
        EXPECT_EQ(PYX_OpenRecord(handle.handle(), &param), PYX_STATUS_OK);
        const std::vector<uint8_t> image(size_t{kWidth} * kHeight, 10);
        _PYX_RecordFrameInfoParam frame = {image.data(), kWidth * kHeight, 0, 0, PYX_PIXEL_TYPE_MONO8};
        EXPECT_EQ(PYX_InputOneFrame(handle.handle(), &frame), PYX_STATUS_OK);  // each file has a frame
        EXPECT_EQ(PYX_CloseRecord(handle.handle()), PYX_STATUS_OK);
    }
    done = true;
    // The join comes before the files are read and before the handle and the counters go out of
    // scope.
    feeder.join();
    EXPECT_EQ(unexpected.load(), 0);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const auto file = Dadad::Test::Video::readVideo(path);
        EXPECT_TRUE(file.opened);
        // How many feeder frames reach a file depends on timing; only the main thread's own frame
        // is certain.
        EXPECT_GE(file.seconds.size(), 1u);
    }
}

}  // namespace
