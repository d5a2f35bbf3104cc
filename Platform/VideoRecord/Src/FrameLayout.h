// The pixel formats a recording takes and the byte size their frames must have; no FFmpeg state.
#pragma once

#include <cstdint>

namespace VideoRecord::Detail {

struct SFrameLayout
{
    int scalerFormat = -1;       // AVPixelFormat the scaler reads (BGR24 after the conversion layer)
    uint32_t bytesPerPixel = 0;  // of the frame as it arrives
    bool toBgr = false;          // turned into BGR8 by the image conversion layer first
};

// False for a pixel format the layer does not record.
bool lookupFrameLayout(uint32_t pixelFormat, SFrameLayout& layout);

// Bytes a frame of this layout needs: (width x bytes per pixel + padding x) x height + padding y, in
// 64 bits, so no 32-bit input overflows.
uint64_t requiredFrameBytes(const SFrameLayout& layout, uint32_t width, uint32_t height, uint32_t paddingX,
                            uint32_t paddingY);

}  // namespace VideoRecord::Detail
