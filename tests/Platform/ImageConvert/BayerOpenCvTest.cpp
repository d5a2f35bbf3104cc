// Bilinear demosaicing against OpenCV's, an independent implementation, away from the borders.
#include "ImageConvert/ImageConvert.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Support/OpenCvBayerCodes.h"

namespace {

// OpenCV names a pattern by other pixels than ours, so its codes are matched by what they give.
const int kOpenCvCodes[] = {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerGB2BGR, cv::COLOR_BayerRG2BGR, cv::COLOR_BayerGR2BGR};
constexpr int kBorder = 2;

// The largest difference of two BGR images inside the border.
int interiorDifference(const std::vector<uint8_t>& ours, const cv::Mat& theirs, int width, int height)
{
    int worst = 0;
    for (int y = kBorder; y < height - kBorder; ++y)
        for (int x = kBorder * 3; x < (width - kBorder) * 3; ++x)
            worst = std::max(worst, std::abs(ours[static_cast<size_t>(y * width * 3 + x)] - theirs.at<uint8_t>(y, x)));
    return worst;
}

TEST(BayerOpenCvTest, BilinearMatchesOneOpenCvCodeWithinOneForEachPhase)
{
    const uint32_t kPhases[] = {IMGCNV_PIXEL_BAYER_RG8, IMGCNV_PIXEL_BAYER_GB8, IMGCNV_PIXEL_BAYER_BG8};
    constexpr int kWidth = 33, kHeight = 24;
    std::mt19937 random(5);
    std::vector<uint8_t> mosaic(kWidth * kHeight);
    for (uint8_t& v : mosaic)
        v = static_cast<uint8_t>(random());
    const cv::Mat source(kHeight, kWidth, CV_8UC1, mosaic.data());
    std::vector<int> matched;
    for (size_t p = 0; p < 3; ++p) {
        const uint32_t phase = kPhases[p];
        SCOPED_TRACE(std::to_string(phase));
        IMGCNV_SImageDesc desc{kWidth, kHeight, 0, 0, static_cast<uint32_t>(mosaic.size()), phase};
        std::vector<uint8_t> ours(kWidth * kHeight * 3);
        uint32_t length = 0;
        ASSERT_EQ(IMGCNV_ConvertToBGR24_Ex(mosaic.data(), &desc, ours.data(), &length, IMGCNV_BAYER_BILINEAR),
                  IMGCNV_OK);
        int matches = 0;
        for (int code : kOpenCvCodes) {
            cv::Mat theirs;
            cv::cvtColor(source, theirs, code);
            if (interiorDifference(ours, theirs, kWidth, kHeight) <= 1) {
                ++matches;
                matched.push_back(code);
                // the table the benchmarks compare with
                EXPECT_EQ(code, Dadad::Test::Image::kOpenCvBayerCodes[p].bgr);
            }
        }
        EXPECT_EQ(matches, 1);
    }
    ASSERT_EQ(matched.size(), 3u);
    EXPECT_NE(matched[0], matched[1]);
    EXPECT_NE(matched[1], matched[2]);
    EXPECT_NE(matched[0], matched[2]);
}

}  // namespace
