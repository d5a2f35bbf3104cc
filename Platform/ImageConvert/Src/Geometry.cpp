// Argument and size checks shared by the conversions and the rotations.
#include "ImageConvert/Src/Geometry.h"

#include <limits>

namespace ImageConvert::Detail {

bool sourceFits(const IMGCNV_SImageDesc& desc, uint64_t lineBytes, SLayout& layout)
{
    // line bytes and padding stay below 2^35; their product with a height could not, so compare by division
    const uint64_t stride = lineBytes + desc.nPaddingX;
    if (desc.nHeight == 0 || stride > desc.nDataSize / desc.nHeight)
        return false;
    if (stride * desc.nHeight + desc.nPaddingY > desc.nDataSize)
        return false;
    layout.stride = stride;
    return true;
}

uint32_t outputLength(uint32_t width, uint64_t rows, uint32_t bytesPerPixel)
{
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // width and rows are at most 2^32, so their product fits 64 bits
    const uint64_t pixels = width * rows;
    if (pixels > kMax / bytesPerPixel)
        return 0;
    return static_cast<uint32_t>(pixels * bytesPerPixel);
}

}  // namespace ImageConvert::Detail
