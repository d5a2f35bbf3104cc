// Rotations by 90, 180, 270 degrees clockwise and the two flips of Mono8, RGB8 and BGR8 images.
#include <cstring>

#include <emmintrin.h>

#include "ImageConvert/ImageConvert.h"
#include "ImageConvert/Src/Geometry.h"

namespace ImageConvert::Detail {
namespace {

// Turns or mirrors an image of one- or three-byte pixels into a tightly packed copy. The exported
// functions each pass one of these values to transform, which checks the arguments, picks the
// pixel size and calls apply. There quarter turns go through the tiled quarterTurn, while the half
// turn and the flips work on whole lines, with reverseLine where the pixel order changes. Pixels
// are moved as units, so RGB8 and BGR8 share the same code.
enum class ETransform : uint8_t
{
    kRotate90,
    kRotate180,
    kRotate270,
    kFlipVertical,
    kFlipHorizontal
};

// Square tiles keep both the lines read and the lines written of a quarter turn in the cache.
constexpr size_t kTile = 32;

// The __restrict pointers promise that the two pixels do not overlap, which holds only while
// source and destination are separate buffers.
template <size_t N>
inline void copyPixel(uint8_t* __restrict to, const uint8_t* __restrict from)
{
    for (size_t i = 0; i < N; ++i)
        to[i] = from[i];
}

// A quarter turn: source pixel (x, y) goes to line x, column h - 1 - y (clockwise) or to line w - 1 - x,
// column y (counter-clockwise), of an image h pixels wide.
template <size_t N, bool kClockwise>
void quarterTurn(const uint8_t* src, size_t stride, size_t w, size_t h, uint8_t* dst)
{
    // Lines of the turned image are h pixels long, as its width is the source height.
    const size_t outLine = h * N;
    for (size_t ty = 0; ty < h; ty += kTile) {
        const size_t yEnd = ty + kTile < h ? ty + kTile : h;
        for (size_t tx = 0; tx < w; tx += kTile) {
            const size_t xEnd = tx + kTile < w ? tx + kTile : w;
            for (size_t x = tx; x < xEnd; ++x) {
                uint8_t* out = kClockwise ? dst + x * outLine : dst + (w - 1 - x) * outLine;
                for (size_t y = ty; y < yEnd; ++y)
                    copyPixel<N>(out + (kClockwise ? h - 1 - y : y) * N, src + y * stride + x * N);
            }
        }
    }
}

// 16 bytes in reverse order with baseline instructions: the words, then the halves of each, then the bytes.
inline __m128i reverse16(__m128i v)
{
    // Traced on the first four result bytes of an input 0..15: the word step brings 12 13 14 15 to
    // the front, the half step makes it 14 15 12 13, the byte step 15 14 13 12.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

template <size_t N>
void reverseLine(const uint8_t* __restrict src, size_t w, uint8_t* __restrict dst)
{
    size_t x = 0;
    if constexpr (N == 1) {
        // Blocks are taken from the end of the source line. For w = 20 the one block reads bytes
        // 4..19 into 0..15; the loop condition keeps w - 16 - x from going below zero.
        for (; x + 16 <= w; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + w - 16 - x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), reverse16(v));
        }
    }
    // Finishes the pixels left over from the blocks (source bytes 3..0 for w = 20) and does the
    // whole line for three-byte pixels.
    for (; x < w; ++x)
        copyPixel<N>(dst + x * N, src + (w - 1 - x) * N);
}

template <size_t N>
void apply(ETransform transform, const uint8_t* src, size_t stride, size_t w, size_t h, uint8_t* dst)
{
    const size_t line = w * N;
    switch (transform) {
    case ETransform::kRotate90:
        return quarterTurn<N, true>(src, stride, w, h, dst);
    case ETransform::kRotate270:
        return quarterTurn<N, false>(src, stride, w, h, dst);
    case ETransform::kRotate180:
        // A half turn is both flips at once: lines are taken from the bottom up and each is
        // reversed.
        for (size_t y = 0; y < h; ++y)
            reverseLine<N>(src + (h - 1 - y) * stride, w, dst + y * line);
        return;
    case ETransform::kFlipVertical:
        for (size_t y = 0; y < h; ++y)
            std::memcpy(dst + y * line, src + (h - 1 - y) * stride, line);
        return;
    case ETransform::kFlipHorizontal:
        for (size_t y = 0; y < h; ++y)
            reverseLine<N>(src + y * stride, w, dst + y * line);
        return;
    }
}

IMGCNV_EErr transform(const unsigned char* src, IMGCNV_SImageDesc* desc, unsigned char* dst, uint32_t* outLen,
                      ETransform what)
{
    // Cleared first, so a failing return reports a length of 0.
    if (outLen != nullptr)
        *outLen = 0;
    if (src == nullptr || desc == nullptr || dst == nullptr || outLen == nullptr || desc->nWidth == 0 ||
        desc->nHeight == 0)
        return IMGCNV_BAD_ARGUMENT;
    uint32_t pixelBytes = 0;
    switch (desc->nPixelFormat) {
    case IMGCNV_PIXEL_MONO8:
        pixelBytes = 1;
        break;
    case IMGCNV_PIXEL_RGB8:
    case IMGCNV_PIXEL_BGR8:
        pixelBytes = 3;
        break;
    default:
        return IMGCNV_UNSUPPORTED;
    }
    SLayout layout;
    // The width is widened before the multiplication, which could wrap in 32 bits for three-byte
    // pixels.
    if (!sourceFits(*desc, uint64_t{desc->nWidth} * pixelBytes, layout))
        return IMGCNV_BAD_ARGUMENT;
    // Turning keeps the number of pixels, so one length serves all five operations.
    const uint32_t length = outputLength(desc->nWidth, desc->nHeight, pixelBytes);
    if (length == 0)
        return IMGCNV_BAD_ARGUMENT;
    if (pixelBytes == 1)
        apply<1>(what, src, layout.stride, desc->nWidth, desc->nHeight, dst);
    else
        apply<3>(what, src, layout.stride, desc->nWidth, desc->nHeight, dst);
    // The swap must follow apply, which needs the source's own width and height. A 640 x 480
    // description then reads 480 x 640, while its paddings and data size stay those of the source.
    if (what == ETransform::kRotate90 || what == ETransform::kRotate270) {
        const uint32_t width = desc->nWidth;
        desc->nWidth = desc->nHeight;
        desc->nHeight = width;
    }
    *outLen = length;
    return IMGCNV_OK;
}

}  // namespace
}  // namespace ImageConvert::Detail

using ImageConvert::Detail::ETransform;

// The top left pixel ends up in the top right corner.
IMGCNV_EErr IMGCNV_RotationToAngle90(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                     uint32_t* pOutLen)
{
    return ImageConvert::Detail::transform(pSrc, pParam, pDst, pOutLen, ETransform::kRotate90);
}

IMGCNV_EErr IMGCNV_RotationToAngle180(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                      uint32_t* pOutLen)
{
    return ImageConvert::Detail::transform(pSrc, pParam, pDst, pOutLen, ETransform::kRotate180);
}

// Done as a counter-clockwise quarter turn: the top left pixel ends up in the bottom left corner.
IMGCNV_EErr IMGCNV_RotationToAngle270(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                      uint32_t* pOutLen)
{
    return ImageConvert::Detail::transform(pSrc, pParam, pDst, pOutLen, ETransform::kRotate270);
}

IMGCNV_EErr IMGCNV_FlipToVertical(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                  uint32_t* pOutLen)
{
    return ImageConvert::Detail::transform(pSrc, pParam, pDst, pOutLen, ETransform::kFlipVertical);
}

// Reverses whole pixels, so the bytes inside an RGB8 or BGR8 pixel keep their order.
IMGCNV_EErr IMGCNV_FlipToHorizontal(const unsigned char* pSrc, IMGCNV_SImageDesc* pParam, unsigned char* pDst,
                                    uint32_t* pOutLen)
{
    return ImageConvert::Detail::transform(pSrc, pParam, pDst, pOutLen, ETransform::kFlipHorizontal);
}
