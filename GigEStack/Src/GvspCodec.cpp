/*
 * Decodes the fields of one GVSP datagram and checks image dimensions against a byte count.
 * gvspDecodeHeader goes first: its format tells leader from trailer, and its headerBytes is the
 * offset the other two decoders start from. Single reads go unchecked because a failed one makes
 * the reader fail for good, which the closing failed() reports.
 */
#include "GigEStack/Src/GvspCodec.h"

#include "GigEStack/Src/GvcpReader.h"

namespace Vorna {
namespace QXGenTL {

namespace {

constexpr uint8_t kExtendedIdFlag = 0x80;
constexpr uint8_t kFormatMask = 0x0F;

}  // namespace

bool gvspDecodeHeader(const uint8_t* data, size_t size, SGvspHeader& header)
{
    if (data == nullptr || size < kGvspHeaderBytes)
        return false;
    header.extended = (data[4] & kExtendedIdFlag) != 0;
    header.format = data[4] & kFormatMask;
    header.headerBytes = header.extended ? kGvspExtendedHeaderBytes : kGvspHeaderBytes;
    Detail::CGvcpReader in(data, size);
    in.readU16(header.status);
    if (!header.extended) {
        uint16_t block = 0;
        in.readU16(block);
        header.blockId = block;
        // Bytes 5 to 7, big-endian: 01 02 03 give 0x010203. The size check at the top covers these
        // direct reads.
        header.packetId = (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7];
        return !in.failed();
    }
    uint32_t high = 0;
    uint32_t low = 0;
    // The status took two bytes, so this lands on byte 8; the reads after it end at byte 20. A
    // shorter extended datagram returns false with header partly filled.
    in.skip(6);  // flags, format byte, reserved
    in.readU32(high);
    in.readU32(low);
    in.readU32(header.packetId);
    header.blockId = (uint64_t(high) << 32) | low;
    return !in.failed();
}

bool gvspDecodeLeader(const uint8_t* data, size_t size, size_t headerBytes, SGvspLeader& leader)
{
    leader = SGvspLeader();
    if (data == nullptr || headerBytes > size)
        return false;
    Detail::CGvcpReader in(data + headerBytes, size - headerBytes);
    uint32_t high = 0;
    uint32_t low = 0;
    in.skip(2);  // field info
    in.readU16(leader.payloadType);
    in.readU32(high);
    in.readU32(low);
    leader.timestamp = (uint64_t(high) << 32) | low;
    if ((leader.payloadType & kGvspPayloadImage) != 0) {
        in.readU32(leader.pixelFormat);
        in.readU32(leader.sizeX);
        in.readU32(leader.sizeY);
        in.skip(8);  // offset x and y
        in.readU16(leader.paddingX);
        in.readU16(leader.paddingY);
    }
    return !in.failed();
}

bool gvspDecodeTrailer(const uint8_t* data, size_t size, size_t headerBytes, SGvspTrailer& trailer)
{
    trailer = SGvspTrailer();
    if (data == nullptr || headerBytes > size)
        return false;
    Detail::CGvcpReader in(data + headerBytes, size - headerBytes);
    in.skip(2);  // reserved
    in.readU16(trailer.payloadType);
    if ((trailer.payloadType & kGvspPayloadImage) != 0)
        in.readU32(trailer.sizeY);
    else if (trailer.payloadType == kGvspPayloadChunk)
        in.skip(4);  // chunk data payload length
    if ((trailer.payloadType & kGvspPayloadExtendedChunk) != 0)
        in.skip(8);  // payload size and chunk layout id
    return !in.failed();
}

bool gvspImageFits(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t paddingX, uint32_t paddingY,
                   uint32_t bytes)
{
    if (width == 0 || height == 0)
        return false;
    // (2^32 - 1)^2 + 2^32 - 1 stays below 2^64
    const uint64_t padding = uint64_t(height) * paddingX + paddingY;
    // Must come before the subtraction below, which would wrap if padding exceeded bytes.
    if (padding > bytes)
        return false;
    const uint64_t bitsPerPixel = (pixelFormat >> 16) & 0xFF;
    if (bitsPerPixel == 0)
        return true;
    // pixels x bits within 8 x the bytes left, compared without forming the product (it may pass 2^64)
    const uint64_t pixels = uint64_t(width) * height;
    // Rounding down loses nothing, as pixels is whole: 7 bytes at 12 bits give 56 / 12 = 4, so 4
    // pixels fit and 5 (60 bits) do not.
    return pixels <= (uint64_t(bytes) - padding) * 8 / bitsPerPixel;
}

}  // namespace QXGenTL
}  // namespace Vorna
