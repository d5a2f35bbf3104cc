// GVSP stream packets as the receiver reads them: header, leader and trailer fields, each read within
// the datagram that carries them. Free of sockets, threads and locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorna {
namespace QXGenTL {

enum EGvspFormat : uint8_t
{
    GVSP_FORMAT_LEADER = 1,
    GVSP_FORMAT_TRAILER = 2,
    GVSP_FORMAT_PAYLOAD = 3,
};

// GVSP status words the receiver treats apart.
constexpr uint16_t kGvspStatusResent = 0x0100;  // a packet sent again on request

constexpr uint32_t kGvspHeaderBytes = 8;
constexpr uint32_t kGvspExtendedHeaderBytes = 20;

// Payload types: bit 0 marks image data; 4 is chunk data; bit 0x4000 adds extended chunks.
constexpr uint16_t kGvspPayloadImage = 0x0001;
constexpr uint16_t kGvspPayloadJpeg = 0x0006;
constexpr uint16_t kGvspPayloadChunk = 0x0004;
constexpr uint16_t kGvspPayloadExtendedChunk = 0x4000;

inline bool gvspIsChunkPayload(uint32_t payloadType)
{
    return payloadType == kGvspPayloadChunk || (payloadType & kGvspPayloadExtendedChunk) != 0;
}

// The payload types a frame buffer can hand over: image, JPEG, chunk data, and image or JPEG with
// extended chunks. A frame of any other type would reach the caller without data.
inline bool gvspIsKnownPayload(uint32_t payloadType)
{
    return payloadType == kGvspPayloadImage || payloadType == kGvspPayloadJpeg || payloadType == kGvspPayloadChunk ||
           payloadType == (kGvspPayloadExtendedChunk | kGvspPayloadImage) ||
           payloadType == (kGvspPayloadExtendedChunk | kGvspPayloadJpeg);
}

struct SGvspHeader
{
    uint16_t status;
    uint64_t blockId;      // 16 bits in the standard form
    uint8_t format;        // an EGvspFormat, or something this receiver does not take
    uint32_t packetId;     // 24 bits in the standard form
    bool extended;         // the 20-byte form with 64-bit block ids and 32-bit packet ids
    uint32_t headerBytes;  // 8 or 20
};

struct SGvspLeader
{
    uint16_t payloadType;
    uint64_t timestamp;
    // read only when bit 0 of the payload type is set (image data)
    uint32_t pixelFormat;
    uint32_t sizeX;
    uint32_t sizeY;
    uint16_t paddingX;
    uint16_t paddingY;
};

struct SGvspTrailer
{
    uint16_t payloadType;
    uint32_t sizeY;  // image payloads only
};

// Whether an image of width x height pixels of pixelFormat (PFNC: bits 16-23 are the bits per pixel),
// with paddingX bytes after each line and paddingY after the image, lies within bytes: pixels packed
// across lines, so a packed format of an odd width is not charged a byte per line. An image with no
// pixels does not fit; a format that gives no size is charged its paddings only. Exact for every
// 32-bit width, height and padding.
bool gvspImageFits(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t paddingX, uint32_t paddingY,
                   uint32_t bytes);

// False when the datagram is shorter than its own header form (8 bytes, or 20 with the extended flag).
bool gvspDecodeHeader(const uint8_t* data, size_t size, SGvspHeader& header);
// The leader after headerBytes: false when the datagram ends before the last field the payload type
// needs (timestamp; for image data also the image fields up to padding y). Fields not read are zero.
bool gvspDecodeLeader(const uint8_t* data, size_t size, size_t headerBytes, SGvspLeader& leader);
// The trailer after headerBytes: false when the datagram ends before what its payload type carries
// (size y for image data, the chunk length for chunk data, the payload size and layout word with
// extended chunks).
bool gvspDecodeTrailer(const uint8_t* data, size_t size, size_t headerBytes, SGvspTrailer& trailer);

}  // namespace QXGenTL
}  // namespace Vorna
