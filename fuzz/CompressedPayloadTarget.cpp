// Fuzz target: a compressed payload for a frame the leader announced, through the decoder.
#include "fuzz/FuzzTargets.h"

#include <cstring>
#include <vector>

#include "GigEStack/Src/GigECompress.h"

namespace Dadad::Fuzz {
namespace {

constexpr uint32_t kConfiguredWidth = 64;
constexpr uint32_t kConfiguredHeight = 64;
constexpr size_t kFrameFieldBytes = 4;  // the leader's width and height

uint32_t le16(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0] | (at[1] << 8));
}

}  // namespace

int compressedPayload(const uint8_t* data, size_t size)
{
    using Vorna::QXGenTL::CGigECompress;
    using Vorna::QXGenTL::CompressHeader;
    if (size < kFrameFieldBytes + sizeof(uint32_t) || size - kFrameFieldBytes > 0xFFFFFFFFu)
        return 0;
    // a decoder per input, so that an input fails alone as it failed in the run that found it
    CGigECompress decoder(kConfiguredHeight, kConfiguredWidth);
    const uint32_t width = le16(data);
    const uint32_t height = le16(data + 2);
    // writable, as the driver's buffer is: the decoder may write the frame's height into the header
    std::vector<uint8_t> payload(data + kFrameFieldBytes, data + size);
    const auto payloadBytes = static_cast<uint32_t>(payload.size());
    CompressHeader header(payload.data(), payload.size());
    const uint32_t frameBytes = decoder.getRealPayloadSize(&header, width, height);
    if (frameBytes == 0)
        return 0;
    uint32_t secondHalf = 0;
    std::memcpy(&secondHalf, payload.data() + payload.size() - sizeof(secondHalf), sizeof(secondHalf));
    if (secondHalf >= payloadBytes)
        return 0;
    std::vector<uint8_t> frame(frameBytes);
    decoder.compressDecode(payload.data(), payloadBytes, frame.data(), frameBytes, secondHalf);
    return 0;
}

}  // namespace Dadad::Fuzz
