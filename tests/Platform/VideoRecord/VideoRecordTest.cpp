// The recording layer end to end: files read back with FFmpeg, the statuses, the log routing.
#include "VideoRecord/VideoRecord.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "Platform/VideoRecord/VideoFile.h"
#include "Support/LogCapture.h"
#include "VideoRecord/Src/FfmpegLog.h"

namespace {

using namespace Dadad::Test::Video;

// Records synthetic pictures through the recording layer, closes the recording, then decodes the
// finished file and compares its stream facts and pixels with the source. recordGradient is the
// shared path for the moving gradient, while flat coloured quarters go through cameraFrame to
// cover the remaining accepted camera layouts. The refusal test walks tables of bad frame and open
// arguments against the expected status. The last test emits FFmpeg log lines from different
// situations and checks which of them reach the logger, standard error or neither. A file is read
// back only after closeRecord has returned.
constexpr uint32_t kWidth = 640, kHeight = 480, kFrames = 30;
// 25 is exact in a float, so the strict EXPECT_DOUBLE_EQ against the rate read from the file can
// hold.
constexpr float kRate = 25.0f;
// a smooth moving gradient at the default quality decodes well above this (39 to 52 dB measured)
constexpr double kMinPsnrDb = 35.0;

// readBack has to have as many channels as the source frame, since psnr compares the decoded
// picture with a freshly made gradient byte for byte.
struct SFormatCase
{
    const char* name;
    uint32_t pixelFormat;
    uint32_t channels;
    AVPixelFormat readBack;
};
// Other tests pick rows by index, [0] for Mono8 and [1] for RGB8, so the order matters.
const SFormatCase kPlainFormats[] = {
    {"Mono8", kMono8, 1, AV_PIX_FMT_GRAY8},
    {"RGB8", kRgb8, 3, AV_PIX_FMT_RGB24},
};
const uint32_t kVideoFormats[] = {RECORD_FORMAT_MP4, RECORD_FORMAT_AVI};

// Records frames 0..count-1 of the moving gradient; false with a failure recorded on any status.
bool recordGradient(const std::string& path, uint32_t videoFormat, const SFormatCase& format, uint32_t quality,
                    uint32_t count = kFrames)
{
    RECORD_HANDLE handle = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns void and would not compile in a function
    // returning bool; the null check below does the stopping.
    EXPECT_EQ(openVideo(path, kWidth, kHeight, videoFormat, handle, quality, kRate), RECORD_OK);
    if (handle == nullptr)
        return false;
    bool ok = true;
    // Each frame shifts the gradient by 4 more, up to 116 for frame 29. The && stops feeding after
    // the first refused frame, but the recording is still closed below.
    for (uint32_t n = 0; n < count; ++n)
        ok = ok &&
             inputFrame(handle, gradient(kWidth, kHeight, format.channels, 4 * n), format.pixelFormat) == RECORD_OK;
    EXPECT_TRUE(ok);
    EXPECT_EQ(closeRecord(handle), RECORD_OK);
    return ok;
}

class CVideoRecordTest : public ::testing::Test
{
protected:
    CTempDir m_dir;
};

TEST_F(CVideoRecordTest, ThirtyFramesDecodeAsOneH264StreamOfTheOpenedSizeRateAndCount)
{
    for (const SFormatCase& format : kPlainFormats) {
        for (uint32_t videoFormat : kVideoFormats) {
            SCOPED_TRACE(std::string(format.name) + (videoFormat == RECORD_FORMAT_MP4 ? " mp4" : " avi"));
            // The name has no extension, so the container has to follow from the format code
            // passed to openVideo.
            const std::string path = m_dir.file(std::string(format.name) + std::to_string(videoFormat));
            ASSERT_TRUE(recordGradient(path, videoFormat, format, RECORD_DEFAULT_QUALITY));
            const SVideoFile file = readVideo(path, format.readBack);
            ASSERT_TRUE(file.opened);
            EXPECT_EQ(file.streams, 1u);
            EXPECT_EQ(file.codec, AV_CODEC_ID_H264);
            EXPECT_EQ(file.width, int(kWidth));
            EXPECT_EQ(file.height, int(kHeight));
            EXPECT_DOUBLE_EQ(file.frameRate, kRate);
            // Fatal on a wrong count, because the loop below indexes the pictures up to 29.
            ASSERT_EQ(file.pictures.size(), size_t{kFrames});
            for (uint32_t n = 0; n < kFrames; ++n) {
                // The tolerance is half a frame interval, 0.02 s. Frame 29 is due 1.16 s after the
                // first, and a time one frame off would miss by 0.04 s.
                SCOPED_TRACE("frame " + std::to_string(n));
                // presentation times count frames at the opened rate (the first may start late in a file)
                EXPECT_NEAR(file.seconds[n] - file.seconds[0], n / kRate, 0.5 / kRate);
                // The reference is rebuilt with the same 4 * n shift that recordGradient used; the
                // two expressions must change together.
                EXPECT_GT(psnr(file.pictures[n], gradient(kWidth, kHeight, format.channels, 4 * n)), kMinPsnrDb);
            }
        }
    }
}

TEST_F(CVideoRecordTest, FilesShrinkAsTheQualityFalls)
{
    for (uint32_t videoFormat : kVideoFormats) {
        SCOPED_TRACE(videoFormat);
        // Below any real size, so the first file of each container has nothing to beat.
        long long previous = -1;
        // The list must stay in rising order, as each file has to be strictly larger than the one
        // before; the default quality therefore has to lie between 20 and 80. Adding 0u gives the
        // constant the same unsigned type as its neighbours, which a braced list in a range for
        // requires.
        for (uint32_t quality : {1u, 20u, RECORD_DEFAULT_QUALITY + 0u, 80u, 100u}) {
            SCOPED_TRACE(quality);
            const std::string path = m_dir.file("q" + std::to_string(quality) + "-" + std::to_string(videoFormat));
            ASSERT_TRUE(recordGradient(path, videoFormat, kPlainFormats[1], quality, 10));
            struct stat info = {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_GT(info.st_size, previous);
            previous = info.st_size;
        }
    }
}

// Turns an RGB8 picture into the given format, as a camera would send it, with paddings.
std::vector<uint8_t> cameraFrame(const std::vector<uint8_t>& rgb, uint32_t format, uint32_t paddingX, uint32_t paddingY)
{
    // Gives wr * R + wb * B + scale * Y. Weights 0, 0 and 219/255 yield scaled luma, 0, 1, -1
    // yield B - Y, and 1, 0, -1 yield R - Y.
    auto bt601 = [](const uint8_t* p, double wr, double wb, double scale) {
        const double y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        return wr * p[0] + wb * p[2] + scale * y;
    };
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < kHeight; ++y) {
        // Pixels are taken in pairs a and b, since the 4:2:2 layouts share one U and V between two
        // pixels. An odd width would make b run past the line.
        for (uint32_t x = 0; x < kWidth; x += 2) {
            const uint8_t* a = &rgb[(size_t{y} * kWidth + x) * 3];
            const uint8_t* b = a + 3;
            // Limited range: black becomes 16 and white 235. The grey quarter, 128, gives 125.9,
            // cut to 125.
            auto luma = [&](const uint8_t* p) { return uint8_t(16 + bt601(p, 0, 0, 219.0 / 255)); };
            // Chroma comes from pixel a alone, centred on 128. For the blue quarter (50, 60, 210)
            // Y is about 74.1, so B - Y is 135.9 and u becomes 195.
            const uint8_t u = uint8_t(128 + 224.0 / 255 * (bt601(a, 0, 1, -1) / 1.772));
            const uint8_t v = uint8_t(128 + 224.0 / 255 * (bt601(a, 1, 0, -1) / 1.402));
            switch (format) {
            case kBgr8:
                out.insert(out.end(), {a[2], a[1], a[0], b[2], b[1], b[0]});
                break;
            case kBgra8:
                // The fourth byte is 7, a value found in none of the test colours, so using it as
                // a colour would distort the picture.
                out.insert(out.end(), {a[2], a[1], a[0], 7, b[2], b[1], b[0], 7});
                break;
            case kUyvy:
                out.insert(out.end(), {u, luma(a), v, luma(b)});
                break;
            case kYuyv:
                out.insert(out.end(), {luma(a), u, luma(b), v});
                break;
            default:  // BayerRG8: R G on even lines, G B on odd ones
                if (y % 2 == 0)
                    out.insert(out.end(), {a[0], b[1]});
                else
                    out.insert(out.end(), {a[1], b[2]});
            }
        }
        // paddingX bytes follow each line, whereas paddingY below is a count of bytes added once
        // after the last line, not of lines. BayerRG8 with 3 and 5 gives (640 + 3) * 480 + 5 =
        // 308645 bytes.
        out.insert(out.end(), paddingX, 0xEE);
    }
    out.insert(out.end(), paddingY, 0xEE);
    return out;
}

TEST_F(CVideoRecordTest, EveryCameraFormatDecodesToThePictureItCarries)
{
    // four flat quarters, so that demosaicing and chroma subsampling are exact away from the edges
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    // The index is 2 for the lower half plus 1 for the right half, so pixel x 400, y 100 takes
    // entry 1, the green one. The vertical edge at x = 320 is even, so no pixel pair straddles two
    // colours.
    const uint8_t quarters[4][3] = {{200, 40, 40}, {40, 180, 60}, {50, 60, 210}, {128, 128, 128}};
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t{y} * kWidth + x) * 3 + c] = quarters[(y >= kHeight / 2) * 2 + (x >= kWidth / 2)][c];
    struct SCase
    {
        const char* name;
        uint32_t format, paddingX, paddingY;
    };
    // Between them the rows cover no padding, padding on one axis only and padding on both.
    const SCase cases[] = {
        {"BGR8", kBgr8, 0, 0},     {"BGRA8", kBgra8, 4, 0},       {"YUV422_8_UYVY", kUyvy, 0, 6},
        {"YUV422_8", kYuyv, 2, 0}, {"BayerRG8", kBayerRg8, 3, 5},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.file(std::string(c.name) + ".mp4");
        RECORD_HANDLE handle = nullptr;
        ASSERT_EQ(openVideo(path, kWidth, kHeight, RECORD_FORMAT_MP4, handle), RECORD_OK);
        const std::vector<uint8_t> frame = cameraFrame(rgb, c.format, c.paddingX, c.paddingY);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(inputFrame(handle, frame, c.format, c.paddingX, c.paddingY), RECORD_OK);
        EXPECT_EQ(closeRecord(handle), RECORD_OK);
        const SVideoFile file = readVideo(path, AV_PIX_FMT_RGB24);
        ASSERT_EQ(file.pictures.size(), 2u);
        // 39 to 44 dB measured; red and blue swapped would give about 12
        EXPECT_GT(psnr(file.pictures[1], rgb), 30.0);
    }
}

TEST_F(CVideoRecordTest, StatusesOfEveryRefusal)
{
    const std::string path = m_dir.file("v.mp4");
    RECORD_HANDLE handle = nullptr;
    ASSERT_EQ(openVideo(path, kWidth, kHeight, RECORD_FORMAT_MP4, handle), RECORD_OK);
    const std::vector<uint8_t> mono(size_t{kWidth} * kHeight, 100);
    std::vector<uint8_t> shortMono(mono.begin(), mono.end() - 1);
    struct SFrameCase
    {
        const char* name;
        RECORD_HANDLE handle;
        const std::vector<uint8_t>* data;
        uint32_t pixelFormat, paddingX, paddingY;
        RECORD_EErr wanted;
    };
    // A Mono8 frame needs 307200 bytes; padding x of 1 raises that to 307680 and RGB8 to 921600.
    // The buffer is also too short for Mono16, so that row expects the format to be judged before
    // the length. "fits" stays last to show that the refusals leave the recording usable.
    const SFrameCase frameCases[] = {
        {"null handle", nullptr, &mono, kMono8, 0, 0, RECORD_BAD_ARGUMENT},
        {"short frame", handle, &shortMono, kMono8, 0, 0, RECORD_BAD_ARGUMENT},
        {"short for its padding x", handle, &mono, kMono8, 1, 0, RECORD_BAD_ARGUMENT},
        {"short for its padding y", handle, &mono, kMono8, 0, 1, RECORD_BAD_ARGUMENT},
        {"short for RGB8", handle, &mono, kRgb8, 0, 0, RECORD_BAD_ARGUMENT},
        {"Mono16 unsupported", handle, &mono, kMono16, 0, 0, RECORD_UNSUPPORTED},
        {"BayerGR8 unsupported", handle, &mono, kBayerGr8, 0, 0, RECORD_UNSUPPORTED},
        {"fits", handle, &mono, kMono8, 0, 0, RECORD_OK},
    };
    for (const SFrameCase& c : frameCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inputFrame(c.handle, *c.data, c.pixelFormat, c.paddingX, c.paddingY), c.wanted);
    }
    EXPECT_EQ(inputOneFrame(handle, nullptr), RECORD_BAD_ARGUMENT);
    // The claimed length of 2^30 bytes is far more than a frame needs, so shortness cannot be the
    // reason for this refusal.
    RECORD_SFrameParam noData = {};
    noData.nDataLen = 1u << 30;
    noData.ePixelFormat = kMono8;
    EXPECT_EQ(inputOneFrame(handle, &noData), RECORD_BAD_ARGUMENT);
    EXPECT_EQ(closeRecord(handle), RECORD_OK);
    EXPECT_EQ(closeRecord(nullptr), RECORD_BAD_ARGUMENT);

    struct SOpenCase
    {
        const char* name;
        uint32_t width, height, videoFormat, quality;
        float rate;
        std::string path;
        RECORD_EErr wanted;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Each row spoils one argument and keeps the others plausible. The too-wide 16386 is even, for
    // instance, so it cannot be refused for odd width.
    const SOpenCase openCases[] = {
        {"unknown format code", kWidth, kHeight, 2, 56, kRate, path, RECORD_UNSUPPORTED},
        {"odd width", kWidth + 1, kHeight, RECORD_FORMAT_MP4, 56, kRate, path, RECORD_BAD_ARGUMENT},
        {"odd height", kWidth, kHeight - 1, RECORD_FORMAT_AVI, 56, kRate, path, RECORD_BAD_ARGUMENT},
        {"zero width", 0, kHeight, RECORD_FORMAT_MP4, 56, kRate, path, RECORD_BAD_ARGUMENT},
        {"too wide", 16386, kHeight, RECORD_FORMAT_MP4, 56, kRate, path, RECORD_BAD_ARGUMENT},
        {"quality 0", kWidth, kHeight, RECORD_FORMAT_MP4, 0, kRate, path, RECORD_BAD_ARGUMENT},
        {"quality 101", kWidth, kHeight, RECORD_FORMAT_MP4, 101, kRate, path, RECORD_BAD_ARGUMENT},
        {"rate 0", kWidth, kHeight, RECORD_FORMAT_MP4, 56, 0.0f, path, RECORD_BAD_ARGUMENT},
        {"negative rate", kWidth, kHeight, RECORD_FORMAT_MP4, 56, -25.0f, path, RECORD_BAD_ARGUMENT},
        {"infinite rate", kWidth, kHeight, RECORD_FORMAT_MP4, 56, inf, path, RECORD_BAD_ARGUMENT},
        {"NaN rate", kWidth, kHeight, RECORD_FORMAT_MP4, 56, std::nanf(""), path, RECORD_BAD_ARGUMENT},
        {"rate too small for a rational", kWidth, kHeight, RECORD_FORMAT_MP4, 56, 1e-30f, path, RECORD_BAD_ARGUMENT},
        {"rate too large for a rational", kWidth, kHeight, RECORD_FORMAT_MP4, 56, 1e30f, path, RECORD_BAD_ARGUMENT},
        {"unwritable directory", kWidth, kHeight, RECORD_FORMAT_MP4, 56, kRate, m_dir.file("none/v.mp4"),
         RECORD_FAILED},
        {"directory as file", kWidth, kHeight, RECORD_FORMAT_AVI, 56, kRate, m_dir.path(), RECORD_FAILED},
    };
    for (const SOpenCase& c : openCases) {
        SCOPED_TRACE(c.name);
        // It starts non-null on purpose: a null start would pass the check below even if the call
        // never touched it.
        RECORD_HANDLE refused = &handle;  // must come back null
        EXPECT_EQ(openVideo(c.path, c.width, c.height, c.videoFormat, refused, c.quality, c.rate), c.wanted);
        EXPECT_EQ(refused, nullptr);
    }
    RECORD_SOpenParam noPath = {};
    noPath.nWidth = kWidth;
    noPath.nHeight = kHeight;
    noPath.fFrameRate = kRate;
    noPath.nQuality = 56;
    EXPECT_EQ(openRecord(&noPath, &handle), RECORD_BAD_ARGUMENT);
    EXPECT_EQ(openRecord(nullptr, &handle), RECORD_BAD_ARGUMENT);
    EXPECT_EQ(openRecord(&noPath, nullptr), RECORD_BAD_ARGUMENT);
}

// Three situations decide the route: a call scope open on the thread, a context marked as the
// layer's own, or neither. The first two send errors to the logger, the third leaves the line to
// FFmpeg's default output on standard error.
TEST_F(CVideoRecordTest, FfmpegLinesOfTheLayerGoToTheLoggerAndOthersToFfmpegsDefault)
{
    Dadad::Test::CLogCapture log(KXlog4cpp::PRIORITY_TRACE);
    CFdCapture stderrCapture(2, m_dir.file("stderr"));
    // the encoder's own report lines (info level) would reach standard error without the layer's callback
    ASSERT_TRUE(recordGradient(m_dir.file("v.avi"), RECORD_FORMAT_AVI, kPlainFormats[0], RECORD_DEFAULT_QUALITY, 5));
    // Checked before the deliberate lines below, so that only the recording itself could have
    // written here.
    EXPECT_EQ(stderrCapture.text(), "");
    {
        // While the scope lives, even a null context counts as the layer's. The error is logged
        // and the warning is dropped, reaching neither the logger nor standard error.
        VideoRecord::Detail::CFfmpegCallScope scope;
        av_log(nullptr, AV_LOG_ERROR, "layer error %d\n", 7);
        av_log(nullptr, AV_LOG_WARNING, "layer warning\n");
    }
    av_log(nullptr, AV_LOG_ERROR, "application error\n");
    // outside a call of the layer (an encoder thread), the context decides
    AVCodecContext* own = avcodec_alloc_context3(nullptr);
    // Allocated exactly like own, so markOwnContext is the only difference that can change the
    // route.
    AVCodecContext* foreign = avcodec_alloc_context3(nullptr);
    ASSERT_TRUE(own != nullptr && foreign != nullptr);
    VideoRecord::Detail::markOwnContext(*own);
    av_log(own, AV_LOG_ERROR, "encoder thread error\n");
    av_log(foreign, AV_LOG_ERROR, "foreign codec error\n");
    // Freed only after the av_log calls, which read the context they are given.
    avcodec_free_context(&own);
    avcodec_free_context(&foreign);
    stderrCapture.restore();
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "FFmpeg: layer error 7"), 1u) << log.dump();
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "encoder thread error"), 1u);
    EXPECT_EQ(log.count("layer warning"), 0u);
    EXPECT_EQ(log.count("application error"), 0u);
    EXPECT_EQ(log.count("foreign codec error"), 0u);
    const std::string written = stderrCapture.text();
    EXPECT_NE(written.find("application error\n"), std::string::npos) << written;
    EXPECT_NE(written.find("foreign codec error\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("encoder thread error"), std::string::npos) << written;
    // "layer" matches both lines sent inside the scope, so this one search covers the error and
    // the warning.
    EXPECT_EQ(written.find("layer"), std::string::npos) << written;
}

}  // namespace
