// CImageConvert: the reusable conversion buffer of one Java camera handle, sized for the frames of one
// size and output format, and the size rule of the Java output formats.
#pragma once

#include <cstdint>
#include <memory>

#include <GenICam/Frame.h>

namespace Vorna {
namespace GenICam {

// Owns: its buffer. Used by one conversion at a time: the handle's frame mutex serialises its users.
class CImageConvert
{
public:
    // The handle's output layout; any other value is stored as given and refused at conversion.
    enum EImageOutFormat : uint32_t
    {
        kRaw = 0,
        kBGR24 = 1,
        kRGB24 = 2,
        kMono8 = 3,
        kBGRA32 = 4,
        kUndefined = 255,
    };

    // The largest conversion a handle buffers: a Java array holds less than 2^31 bytes, and a frame
    // converted to one gigabyte is past any camera this serves.
    static constexpr uint64_t kMaxBufferBytes = uint64_t{1} << 30;

    // For frames of frame's width and height: size is getBufferSize of frame under the output format. The
    // buffer is null when size is 0 or cannot be had.
    CImageConvert(const CFrame& frame, uint32_t size);
    CImageConvert(const CImageConvert&) = delete;
    CImageConvert& operator=(const CImageConvert&) = delete;

    // The bytes that the conversion of a width × height image of pixelFormat to outFormat writes: W × H' × k
    // (k 3, 3, 1, 4 for the four outputs; H' one more than an odd Bayer height above 1; Mono1c W × H for
    // every output). 0, logged, for an output ("[JNI] imageOutFormat [%d] is unknown!") or a source ("[JNI]
    // srcPixelFormat [%d] is unknown!") without a size, and quietly for a size past kMaxBufferBytes.
    static uint32_t getBufferSize(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t outFormat);

    unsigned char* buffer() const { return m_buffer.get(); }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t size() const { return m_size; }

private:
    std::unique_ptr<unsigned char[]> m_buffer;
    const uint32_t m_width;
    const uint32_t m_height;
    const uint32_t m_size;
};

}  // namespace GenICam
}  // namespace Vorna
