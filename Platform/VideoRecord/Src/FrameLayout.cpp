// The recordable pixel formats: camera codes to the scaler's formats.
#include "VideoRecord/Src/FrameLayout.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "ImageConvert/ImageConvert.h"

namespace VideoRecord::Detail {
namespace {

// the image conversion layer knows no BGRA source, so its table lacks the code
constexpr uint32_t kPixelBgra8 = 0x02200017;

}  // namespace

bool lookupFrameLayout(uint32_t pixelFormat, SFrameLayout& layout)
{
    struct SEntry
    {
        uint32_t code;
        SFrameLayout layout;
    };
    static constexpr SEntry kTable[] = {
        {IMGCNV_PIXEL_MONO8, {AV_PIX_FMT_GRAY8, 1, false}},
        // the scaler's only fast way to 4:2:0 from 24-bit colour starts from BGR: RGB is reordered first
        {IMGCNV_PIXEL_RGB8, {AV_PIX_FMT_BGR24, 3, true}},
        {IMGCNV_PIXEL_BGR8, {AV_PIX_FMT_BGR24, 3, false}},
        {kPixelBgra8, {AV_PIX_FMT_BGRA, 4, false}},
        {IMGCNV_PIXEL_YUV422_8_UYVY, {AV_PIX_FMT_UYVY422, 2, false}},
        {IMGCNV_PIXEL_YUV422_8, {AV_PIX_FMT_YUYV422, 2, false}},
        {IMGCNV_PIXEL_BAYER_RG8, {AV_PIX_FMT_BGR24, 1, true}},
        {IMGCNV_PIXEL_BAYER_GB8, {AV_PIX_FMT_BGR24, 1, true}},
        {IMGCNV_PIXEL_BAYER_BG8, {AV_PIX_FMT_BGR24, 1, true}},
    };
    for (const SEntry& entry : kTable) {
        if (entry.code == pixelFormat) {
            layout = entry.layout;
            return true;
        }
    }
    return false;
}

uint64_t requiredFrameBytes(const SFrameLayout& layout, uint32_t width, uint32_t height, uint32_t paddingX,
                            uint32_t paddingY)
{
    const uint64_t line = uint64_t{width} * layout.bytesPerPixel + paddingX;
    return line * height + paddingY;
}

}  // namespace VideoRecord::Detail
