// The size rule of an image converted by the image conversion layer, shared by the C and Java interfaces,
// which size their destinations by it.
#pragma once

#include <cstdint>

namespace Vorna {
namespace GenICam {

// How a source pixel format counts in the size of its conversion.
enum class EConvertSourceKind
{
    kPlain,     // width × height pixels
    kBayer,     // a Bayer source of odd height above 1 gives one row more
    kMono1c,    // one byte a pixel, whatever the output
    kUnlisted,  // no size: the layer is not handed it
};

EConvertSourceKind convertSourceKind(uint32_t pixelFormat);

// The bytes a conversion of a width × height source of pixelFormat writes with bytesPerPixel bytes an
// output pixel, in 64 bits so that no product wraps; 0 for an unlisted source. The GR-ordered Bayer
// formats are unlisted: the layer does not convert them.
uint64_t convertedImageSize(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bytesPerPixel);

}  // namespace GenICam
}  // namespace Vorna
