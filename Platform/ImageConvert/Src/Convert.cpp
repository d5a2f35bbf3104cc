// The conversions to Mono8, RGB24, BGR24 and BGRA32: checks, the source format table, the line loop.
#include <cstring>
#include <memory>
#include <new>

#include "ImageConvert/ImageConvert.h"
#include "ImageConvert/Src/Geometry.h"
#include "ImageConvert/Src/Kernels.h"

namespace ImageConvert::Detail {
namespace {

// Converts one camera image to grey or colour: the four exported functions differ only in the
// destination layout they hand to convert. That function runs all argument, format and size checks
// first, then sends a Bayer source through convertBayer and any other source line by line through
// the chosen kernel. lookupSource splits a pixel format code into a sample layout and, for Bayer,
// a colour phase; lineBytes turns that layout into the line length the size check needs. The
// kernels check nothing, so no pixel loop may run before those checks have passed.
struct SSourceFormat
{
    ESource samples = ESource::kMono8;  // a Bayer format's sample layout
    bool bayer = false;
    // Read only when bayer is set; the other table rows leave it at its default.
    EPhase phase = EPhase::kRG;
};

// On a miss format keeps its old content and the caller answers IMGCNV_UNSUPPORTED. BGR8 has a
// code but no row here, so only the rotations and flips take it.
bool lookupSource(uint32_t code, SSourceFormat& format)
{
    struct SEntry
    {
        uint32_t code;
        SSourceFormat format;
    };
    // Rows naming only a layout get bayer = false from the member defaults. The 10- and 12-bit
    // packed codes share kMonoPacked because in both the top 8 bits of the two pixels are bytes 0
    // and 2.
    static constexpr SEntry kTable[] = {
        {IMGCNV_PIXEL_MONO8, {ESource::kMono8}},
        {IMGCNV_PIXEL_MONO10, {ESource::kMono10}},
        {IMGCNV_PIXEL_MONO12, {ESource::kMono12}},
        {IMGCNV_PIXEL_MONO10_PACKED, {ESource::kMonoPacked}},
        {IMGCNV_PIXEL_MONO12_PACKED, {ESource::kMonoPacked}},
        {IMGCNV_PIXEL_MONO4P, {ESource::kMono4p}},
        {IMGCNV_PIXEL_RGB8, {ESource::kRgb8}},
        {IMGCNV_PIXEL_YUV411_8_UYYVYY, {ESource::kYuv411}},
        {IMGCNV_PIXEL_YUV422_8_UYVY, {ESource::kUyvy}},
        {IMGCNV_PIXEL_YUV422_8, {ESource::kYuyv}},
        {IMGCNV_PIXEL_YUV8_UYV, {ESource::kUyv}},
        {IMGCNV_PIXEL_BAYER_RG8, {ESource::kMono8, true, EPhase::kRG}},
        {IMGCNV_PIXEL_BAYER_GB8, {ESource::kMono8, true, EPhase::kGB}},
        {IMGCNV_PIXEL_BAYER_BG8, {ESource::kMono8, true, EPhase::kBG}},
        {IMGCNV_PIXEL_BAYER_RG10, {ESource::kMono10, true, EPhase::kRG}},
        {IMGCNV_PIXEL_BAYER_GB10, {ESource::kMono10, true, EPhase::kGB}},
        {IMGCNV_PIXEL_BAYER_BG10, {ESource::kMono10, true, EPhase::kBG}},
        {IMGCNV_PIXEL_BAYER_RG12, {ESource::kMono12, true, EPhase::kRG}},
        {IMGCNV_PIXEL_BAYER_GB12, {ESource::kMono12, true, EPhase::kGB}},
        {IMGCNV_PIXEL_BAYER_BG12, {ESource::kMono12, true, EPhase::kBG}},
        {IMGCNV_PIXEL_BAYER_RG10_PACKED, {ESource::kMonoPacked, true, EPhase::kRG}},
        {IMGCNV_PIXEL_BAYER_GB10_PACKED, {ESource::kMonoPacked, true, EPhase::kGB}},
        {IMGCNV_PIXEL_BAYER_BG10_PACKED, {ESource::kMonoPacked, true, EPhase::kBG}},
        {IMGCNV_PIXEL_BAYER_RG12_PACKED, {ESource::kMonoPacked, true, EPhase::kRG}},
        {IMGCNV_PIXEL_BAYER_GB12_PACKED, {ESource::kMonoPacked, true, EPhase::kGB}},
        {IMGCNV_PIXEL_BAYER_BG12_PACKED, {ESource::kMonoPacked, true, EPhase::kBG}},
    };
    for (const SEntry& entry : kTable) {
        if (entry.code == code) {
            format = entry.format;
            return true;
        }
    }
    return false;
}

// Bytes of one line of width pixels; each line starts on a byte boundary.
uint64_t lineBytes(ESource source, uint64_t width)
{
    // The 64-bit width keeps the products from wrapping for any u32 image width.
    switch (source) {
    case ESource::kMono8:
        return width;
    case ESource::kMono10:
    case ESource::kMono12:
        return 2 * width;
    case ESource::kMonoPacked:
        // Rounds up for an odd last pixel: 5 pixels give 16 / 2 = 8 bytes, two pairs of 3 and one
        // pixel of 2.
        return (3 * width + 1) / 2;
    case ESource::kMono4p:
        return (width + 1) / 2;
    case ESource::kRgb8:
    case ESource::kUyv:
        return 3 * width;
    case ESource::kUyvy:
    case ESource::kYuyv:
        // A started pair counts whole: 5 pixels take 3 pairs, 12 bytes.
        return (width + 1) / 2 * 4;
    case ESource::kYuv411:
        break;
    }
    // A started group of four counts whole: 5 pixels take 2 groups, 12 bytes.
    return (width + 3) / 4 * 6;
}

// the demosaic argument is cast straight to the method
static_assert(static_cast<uint32_t>(EMethod::kBilinear) == IMGCNV_BAYER_BILINEAR &&
              static_cast<uint32_t>(EMethod::kNearest) == IMGCNV_BAYER_NEAREST &&
              static_cast<uint32_t>(EMethod::kEdgeAware) == IMGCNV_BAYER_EDGE_AWARE);

constexpr uint32_t bytesPerPixel(EDest dest)
{
    return dest == EDest::kMono8 ? 1 : dest == EDest::kBgra32 ? 4 : 3;
}

// Expects arguments convert has already checked, and a destination with room for the extra line of
// an odd height.
IMGCNV_EErr convertBayer(const uint8_t* src, const IMGCNV_SImageDesc& desc, const SSourceFormat& format,
                         const SLayout& layout, EMethod method, EDest dest, uint8_t* dst)
{
    // The qualified name is needed: the local variable hides the function of the same name in its
    // own initializer.
    const SKernels& kernels = Detail::kernels();
    SBayerJob job;
    job.plane = src;
    job.stride = layout.stride;
    job.width = desc.nWidth;
    job.height = desc.nHeight;
    job.phase = format.phase;
    job.method = method;
    job.dest = dest;
    job.out = dst;
    std::unique_ptr<uint8_t[]> plane;
    if (format.samples != ESource::kMono8) {
        // the demosaicing reads three lines around each; wider samples are cut to 8 bits first
        plane.reset(new (std::nothrow) uint8_t[uint64_t{desc.nWidth} * desc.nHeight]);
        // Nothing has reached dst yet, so this failure leaves the destination untouched.
        if (!plane)
            return IMGCNV_OUT_OF_MEMORY;
        for (uint64_t y = 0; y < desc.nHeight; ++y)
            kernels.line(format.samples, src + y * layout.stride, desc.nWidth, EDest::kMono8,
                         plane.get() + y * desc.nWidth);
        // The scratch plane has no padding, so its stride is the bare width. It must stay alive
        // until the bayer call returns.
        job.plane = plane.get();
        job.stride = desc.nWidth;
    }
    kernels.bayer(job);
    // For RGB24 at width 4 and height 5 a line is 12 bytes: bytes 48..59 are repeated at 60..71,
    // giving the 72 bytes convert reports.
    const uint64_t outLine = uint64_t{desc.nWidth} * bytesPerPixel(dest);
    // an odd height gets one more line, the last one repeated (both callers size their buffers for it)
    if (desc.nHeight > 1 && desc.nHeight % 2 != 0)
        std::memcpy(dst + outLine * desc.nHeight, dst + outLine * (desc.nHeight - 1), outLine);
    return IMGCNV_OK;
}

IMGCNV_EErr convert(const unsigned char* src, const IMGCNV_SImageDesc* desc, unsigned char* dst, uint32_t* outLen,
                    uint32_t demosaic, EDest dest)
{
    // Cleared before any check, so each failing return leaves 0; the real length is stored only
    // after the pixels are written.
    if (outLen != nullptr)
        *outLen = 0;
    // The upper bound on demosaic is what makes the later cast to EMethod valid.
    if (src == nullptr || desc == nullptr || dst == nullptr || outLen == nullptr || desc->nWidth == 0 ||
        desc->nHeight == 0 || demosaic > IMGCNV_BAYER_EDGE_AWARE)
        return IMGCNV_BAD_ARGUMENT;
    SSourceFormat format;
    if (!lookupSource(desc->nPixelFormat, format))
        return IMGCNV_UNSUPPORTED;
    SLayout layout;
    if (!sourceFits(*desc, lineBytes(format.samples, desc->nWidth), layout))
        return IMGCNV_BAD_ARGUMENT;
    // This condition must match the one for the repeated line in convertBayer, or the reported
    // length and the bytes written would differ. The sum is 64-bit because a height of 0xFFFFFFFF
    // plus one would wrap to 0.
    const uint64_t rows =
        format.bayer && desc->nHeight > 1 && desc->nHeight % 2 != 0 ? uint64_t{desc->nHeight} + 1 : desc->nHeight;
    const uint32_t length = outputLength(desc->nWidth, rows, bytesPerPixel(dest));
    // Width and rows are not zero here, so 0 can only mean overflow. A Mono8 source of 40000 x
    // 30000 fits its u32 data size, but as BGRA32 it would need 4.8 billion bytes and is refused.
    if (length == 0)
        return IMGCNV_BAD_ARGUMENT;
    if (format.bayer) {
        const IMGCNV_EErr status = convertBayer(src, *desc, format, layout, static_cast<EMethod>(demosaic), dest, dst);
        if (status != IMGCNV_OK)
            return status;
    } else {
        const SKernels& kernels = Detail::kernels();
        const uint64_t outLine = uint64_t{desc->nWidth} * bytesPerPixel(dest);
        // The source advances by stride, skipping padding x, the destination by the bare line; the
        // 64-bit y keeps both offsets from wrapping.
        for (uint64_t y = 0; y < desc->nHeight; ++y)
            kernels.line(format.samples, src + y * layout.stride, desc->nWidth, dest, dst + y * outLine);
    }
    *outLen = length;
    return IMGCNV_OK;
}

}  // namespace
}  // namespace ImageConvert::Detail

using ImageConvert::Detail::EDest;

// A Bayer source goes through the demosaicing kernel for grey output too, with the method passed
// along.
IMGCNV_EErr IMGCNV_ConvertToMono8_Ex(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                     uint32_t* pOutLen, uint32_t eBayerDemosaic)
{
    return ImageConvert::Detail::convert(pSrc, pParam, pDst, pOutLen, eBayerDemosaic, EDest::kMono8);
}

IMGCNV_EErr IMGCNV_ConvertToRGB24_Ex(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                     uint32_t* pOutLen, uint32_t eBayerDemosaic)
{
    return ImageConvert::Detail::convert(pSrc, pParam, pDst, pOutLen, eBayerDemosaic, EDest::kRgb24);
}

IMGCNV_EErr IMGCNV_ConvertToBGR24_Ex(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                     uint32_t* pOutLen, uint32_t eBayerDemosaic)
{
    return ImageConvert::Detail::convert(pSrc, pParam, pDst, pOutLen, eBayerDemosaic, EDest::kBgr24);
}

// At four bytes per pixel this output reaches the 32-bit length limit first, above 1073741823
// pixels.
IMGCNV_EErr IMGCNV_ConvertToBGRA32_Ex(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                      uint32_t* pOutLen, uint32_t eBayerDemosaic)
{
    return ImageConvert::Detail::convert(pSrc, pParam, pDst, pOutLen, eBayerDemosaic, EDest::kBgra32);
}
