// OpenCV's colour-conversion codes for our three Bayer phases (OpenCV names a pattern by other pixels than
// ours); tests/Platform/ImageConvert/BayerOpenCvTest.cpp proves the mapping, the benchmarks use it.
#pragma once

#include <opencv2/imgproc.hpp>

namespace Dadad::Test::Image {

struct SOpenCvBayerCodes
{
    int bgr;    // bilinear
    int bgrEa;  // edge-aware
    int gray;
};

// Indexed by our phase: RG, GB, BG.
inline const SOpenCvBayerCodes kOpenCvBayerCodes[3] = {
    {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerBG2BGR_EA, cv::COLOR_BayerBG2GRAY},
    {cv::COLOR_BayerGR2BGR, cv::COLOR_BayerGR2BGR_EA, cv::COLOR_BayerGR2GRAY},
    {cv::COLOR_BayerRG2BGR, cv::COLOR_BayerRG2BGR_EA, cv::COLOR_BayerRG2GRAY},
};

}  // namespace Dadad::Test::Image
