// Two recordings on two threads at once give two whole files.
#include "VideoRecord/VideoRecord.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/VideoRecord/VideoFile.h"

namespace {

using namespace Dadad::Test::Video;

// Runs two complete recordings in parallel, one per thread, then decodes both files to check that
// neither disturbed the other. Each thread works on its own SRecording, and the main thread reads
// the results only after joining both, so no lock is needed.
constexpr uint32_t kFrames = 30;

struct SRecording
{
    uint32_t width, height, videoFormat, pixelFormat, channels;
    std::string path;
    bool allOk = false;
};

void record(SRecording& recording)
{
    RECORD_HANDLE handle = nullptr;
    if (openVideo(recording.path, recording.width, recording.height, recording.videoFormat, handle) != RECORD_OK)
        return;
    bool ok = true;
    for (uint32_t n = 0; n < kFrames; ++n) {
        const std::vector<uint8_t> frame = gradient(recording.width, recording.height, recording.channels, 3 * n);
        // The call stands before ok, so later frames are still submitted after a refusal; the
        // other order would skip them.
        ok = inputFrame(handle, frame, recording.pixelFormat) == RECORD_OK && ok;
    }
    recording.allOk = closeRecord(handle) == RECORD_OK && ok;
}

TEST(VideoRecordThreadsTest, TwoRecordingsAtOnceGiveTwoWholeFiles)
{
    CTempDir dir;
    // Size, container and pixel format all differ, so state leaking between the recordings is
    // likelier to show. The array outlives the threads, which hold references into it.
    SRecording recordings[] = {
        {320, 240, RECORD_FORMAT_MP4, kMono8, 1, dir.file("a.mp4")},
        {352, 288, RECORD_FORMAT_AVI, kRgb8, 3, dir.file("b.avi")},
    };
    std::vector<std::thread> threads;
    for (SRecording& recording : recordings)
        threads.emplace_back([&recording] { record(recording); });
    for (std::thread& thread : threads)
        thread.join();
    for (const SRecording& recording : recordings) {
        SCOPED_TRACE(recording.path);
        EXPECT_TRUE(recording.allOk);
        const SVideoFile file = readVideo(recording.path);
        EXPECT_EQ(file.codec, AV_CODEC_ID_H264);
        EXPECT_EQ(file.width, int(recording.width));
        EXPECT_EQ(file.height, int(recording.height));
        EXPECT_EQ(file.seconds.size(), size_t{kFrames});
    }
}

}  // namespace
