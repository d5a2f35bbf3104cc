/*
 * Computes how many bytes a converted image takes. The pixel format is first sorted into a kind,
 * and the kind selects the formula, so a format's treatment is decided in convertSourceKind alone.
 * The functions hold no state and can be called from several threads at once.
 */
#include "GenICam/Src/ConvertedImageSize.h"

#include "ImageConvert/ImageConvert.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr uint32_t kMono1c = 0x012000FF;

// width × rows stays below 2^64 (each factor is below 2^32 + 1); the factor of the output pixel
// saturates instead of wrapping.
uint64_t times(uint64_t pixels, uint32_t bytesPerPixel)
{
    // Dividing first detects the overflow without causing it, and the zero test guards that
    // division; zero bytes per pixel gives 0.
    if (bytesPerPixel != 0 && pixels > UINT64_MAX / bytesPerPixel)
        return UINT64_MAX;
    return pixels * bytesPerPixel;
}

}  // namespace

// Formats match by their whole value, so a new one yields size 0 until it is listed here.
EConvertSourceKind convertSourceKind(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case IMGCNV_PIXEL_MONO8:
    case IMGCNV_PIXEL_MONO10:
    case IMGCNV_PIXEL_MONO12:
    case IMGCNV_PIXEL_MONO10_PACKED:
    case IMGCNV_PIXEL_MONO12_PACKED:
    case IMGCNV_PIXEL_MONO4P:
    case IMGCNV_PIXEL_RGB8:
    case IMGCNV_PIXEL_YUV411_8_UYYVYY:
    case IMGCNV_PIXEL_YUV422_8_UYVY:
    case IMGCNV_PIXEL_YUV422_8:
    case IMGCNV_PIXEL_YUV8_UYV:
        return EConvertSourceKind::kPlain;
    case IMGCNV_PIXEL_BAYER_RG8:
    case IMGCNV_PIXEL_BAYER_GB8:
    case IMGCNV_PIXEL_BAYER_BG8:
    case IMGCNV_PIXEL_BAYER_RG10:
    case IMGCNV_PIXEL_BAYER_GB10:
    case IMGCNV_PIXEL_BAYER_BG10:
    case IMGCNV_PIXEL_BAYER_RG12:
    case IMGCNV_PIXEL_BAYER_GB12:
    case IMGCNV_PIXEL_BAYER_BG12:
    case IMGCNV_PIXEL_BAYER_RG10_PACKED:
    case IMGCNV_PIXEL_BAYER_GB10_PACKED:
    case IMGCNV_PIXEL_BAYER_BG10_PACKED:
    case IMGCNV_PIXEL_BAYER_RG12_PACKED:
    case IMGCNV_PIXEL_BAYER_GB12_PACKED:
    case IMGCNV_PIXEL_BAYER_BG12_PACKED:
        return EConvertSourceKind::kBayer;
    case kMono1c:
        return EConvertSourceKind::kMono1c;
    default:
        return EConvertSourceKind::kUnlisted;
    }
}

uint64_t convertedImageSize(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bytesPerPixel)
{
    switch (convertSourceKind(pixelFormat)) {
    case EConvertSourceKind::kPlain:
        return times(uint64_t{width} * height, bytesPerPixel);
    case EConvertSourceKind::kBayer: {
        // Widened before adding, so height 4294967295 becomes 4294967296 instead of wrapping to 0.
        // For 640 × 481 at 3 bytes, rows is 482 and the size 925440; height 1 stays 1.
        const uint64_t rows = height > 1 && height % 2 != 0 ? uint64_t{height} + 1 : height;
        return times(width * rows, bytesPerPixel);
    }
    case EConvertSourceKind::kMono1c:
        // Ignores bytesPerPixel: 640 × 480 gives 307200 even when 3 is passed. Two 32-bit factors
        // cannot overflow 64 bits, so no saturation is needed.
        return uint64_t{width} * height;
    case EConvertSourceKind::kUnlisted:
        break;
    }
    // A listed format with zero width or height also gives 0, so 0 alone does not prove the format
    // is unlisted.
    return 0;
}

}  // namespace GenICam
}  // namespace Vorna
