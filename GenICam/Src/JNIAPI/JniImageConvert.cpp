/*
 * Works out how many bytes a converted image needs and allocates a buffer of a given size. The two
 * halves do not call each other: a caller takes the number from getBufferSize and hands it to the
 * constructor, where 0 means no buffer.
 */
#include "GenICam/Src/JNIAPI/JniImageConvert.h"

#include <new>

#include "GenICam/Src/ConvertedImageSize.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Output bytes a pixel of an output format; 0 for none of the four.
uint32_t bytesPerPixel(uint32_t outFormat)
{
    switch (outFormat) {
    case CImageConvert::kBGR24:
    case CImageConvert::kRGB24:
        return 3;
    case CImageConvert::kMono8:
        return 1;
    case CImageConvert::kBGRA32:
        return 4;
    default:
        return 0;
    }
}

}  // namespace

CImageConvert::CImageConvert(const CFrame& frame, uint32_t size)
    : m_width(frame.getImageWidth())
    , m_height(frame.getImageHeight())
    , m_size(size)
{
    // Allocated in the body because m_buffer is declared before m_size and would read it too early
    // in the initialiser list.
    if (m_size != 0)
        m_buffer.reset(new (std::nothrow) unsigned char[m_size]);
}

uint32_t CImageConvert::getBufferSize(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t outFormat)
{
    const uint32_t k = bytesPerPixel(outFormat);
    if (k == 0) {
        KXLOG_ERROR("[JNI] imageOutFormat [%d] is unknown!", static_cast<int>(outFormat));
        return 0;
    }
    if (convertSourceKind(pixelFormat) == EConvertSourceKind::kUnlisted) {
        KXLOG_ERROR("[JNI] srcPixelFormat [%d] is unknown!", static_cast<int>(pixelFormat));
        return 0;
    }
    const uint64_t size = convertedImageSize(width, height, pixelFormat, k);
    // Compared in 64 bits before the cast can cut anything off: 1,200,000,000 bytes (20000 × 20000
    // at 3 a pixel) exceeds 1,073,741,824 and gives 0.
    return size <= kMaxBufferBytes ? static_cast<uint32_t>(size) : 0;
}

}  // namespace GenICam
}  // namespace Vorna
