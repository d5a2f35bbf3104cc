// Eight threads converting, rotating and flipping at once give what one thread gives.
#include "ImageConvert/ImageConvert.h"

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;
constexpr int kThreads = 8;
// The kind is taken modulo 4, so 20 rounds run each of the four conversions five times in every
// thread.
constexpr int kRounds = 20;

// One conversion of a shared source into a destination of the caller.
std::vector<uint8_t> work(int kind, const std::vector<uint8_t>& src)
{
    // Four bytes per pixel hold the largest result, the BGRA32 one: 64 * 48 * 4 = 12288 bytes. The
    // others fill less and are cut to the reported length at the end.
    std::vector<uint8_t> out(kWidth * kHeight * 4);
    uint32_t length = 0;
    // The description must belong to the call: the rotation writes the new width and height back
    // into it, so threads sharing one would disturb each other. The size of 3072 bytes suits the
    // one-byte formats; the packed 12-bit and UYVY cases raise it to the whole source of 6144.
    IMGCNV_SImageDesc desc{kWidth, kHeight, 0, 0, static_cast<uint32_t>(kWidth * kHeight), IMGCNV_PIXEL_BAYER_RG8};
    IMGCNV_EErr status = IMGCNV_FAILED;
    switch (kind % 4) {
    case 0:
        status = IMGCNV_ConvertToBGR24_Ex(src.data(), &desc, out.data(), &length, IMGCNV_BAYER_BILINEAR);
        break;
    case 1:
        desc.nPixelFormat = IMGCNV_PIXEL_BAYER_GB12_PACKED;  // the 8-bit plane of a call of its own
        desc.nDataSize = static_cast<uint32_t>(src.size());
        status = IMGCNV_ConvertToRGB24_Ex(src.data(), &desc, out.data(), &length, IMGCNV_BAYER_EDGE_AWARE);
        break;
    case 2:
        desc.nPixelFormat = IMGCNV_PIXEL_MONO8;
        status = IMGCNV_RotationToAngle90(src.data(), &desc, out.data(), &length);
        break;
    default:
        desc.nPixelFormat = IMGCNV_PIXEL_YUV422_8_UYVY;
        desc.nDataSize = static_cast<uint32_t>(src.size());
        status = IMGCNV_ConvertToBGRA32_Ex(src.data(), &desc, out.data(), &length, 0);
    }
    // An ASSERT returns without a value and would not compile here, so a failed call is recorded
    // and the comparison still runs.
    EXPECT_EQ(status, IMGCNV_OK);
    out.resize(length);
    return out;
}

TEST(ImageConvertThreadsTest, EightThreadsAtOnceGiveTheSingleThreadResults)
{
    std::mt19937 random(9);
    std::vector<uint8_t> src(kWidth * kHeight * 2);
    for (uint8_t& v : src)
        v = static_cast<uint8_t>(random());
    // The expected results are finished before the first thread starts; from then on src and
    // wanted are only read and need no lock.
    std::vector<std::vector<uint8_t>> wanted;
    for (int kind = 0; kind < 4; ++kind)
        wanted.push_back(work(kind, src));
    // Each thread counts in its own element, so no lock is needed, and the counts are read only
    // after the joins. A vector<bool> would pack the elements together and lose this.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &src, &wanted, &mismatches] {
            // Thread 3 starts with kind 3 and goes on with 4 % 4 = 0, so neighbouring threads are
            // in different conversions while threads t and t + 4 repeat the same one.
            for (int round = 0; round < kRounds; ++round)
                if (work(t + round, src) != wanted[(t + round) % 4])
                    ++mismatches[t];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
