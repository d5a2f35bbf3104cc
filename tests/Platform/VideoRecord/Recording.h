// Test helpers for the recording layer that need no FFmpeg: pixel codes, frames, open and input calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VideoRecord/VideoRecord.h"

namespace Dadad::Test::Video {

constexpr uint32_t kMono8 = 0x01080001, kRgb8 = 0x02180014, kBgr8 = 0x02180015, kBgra8 = 0x02200017, kUyvy = 0x0210001F,
                   kYuyv = 0x02100032, kBayerRg8 = 0x01080009, kBayerGr8 = 0x01080008, kMono16 = 0x01100007;

// A diagonal gradient that moves by `shift` pixels, `channels` bytes per pixel (1 grey, 3 RGB with the
// channels running in different directions).
inline std::vector<uint8_t> gradient(uint32_t width, uint32_t height, uint32_t channels, uint32_t shift)
{
    std::vector<uint8_t> image(size_t{width} * height * channels);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &image[(size_t{y} * width + x) * channels];
            // shifts up to 255 keep every channel within 0..255 without a wrap
            pixel[0] = static_cast<uint8_t>((x + y + shift) * 255 / (width + height + 255));
            if (channels == 3) {
                pixel[1] = static_cast<uint8_t>((width - 1 - x + shift) * 255 / (width + 255));
                pixel[2] = static_cast<uint8_t>((y + shift) * 255 / (height + 255));
            }
        }
    }
    return image;
}

// Opens a recording of width x height at rate; RECORD_OK or the status.
inline RECORD_EErr openVideo(const std::string& path, uint32_t width, uint32_t height, uint32_t videoFormat,
                             RECORD_HANDLE& handle, uint32_t quality = RECORD_DEFAULT_QUALITY, float rate = 25.0f)
{
    RECORD_SOpenParam param = {};
    param.nWidth = width;
    param.nHeight = height;
    param.fFrameRate = rate;
    param.nQuality = quality;
    param.eVideoFormat = videoFormat;
    param.pFilePath = path.c_str();
    return openRecord(&param, &handle);
}

inline RECORD_EErr inputFrame(RECORD_HANDLE handle, const std::vector<uint8_t>& data, uint32_t pixelFormat,
                              uint32_t paddingX = 0, uint32_t paddingY = 0)
{
    RECORD_SFrameParam frame = {};
    frame.pData = data.data();
    frame.nDataLen = static_cast<uint32_t>(data.size());
    frame.nPaddingX = paddingX;
    frame.nPaddingY = paddingY;
    frame.ePixelFormat = pixelFormat;
    return inputOneFrame(handle, &frame);
}

}  // namespace Dadad::Test::Video
