// GVSP packets of one block, built from a small description of the block: free of sockets and threads,
// so that the stream sender, the resend path and tests build exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Dadad::Gvsim {

// The payload byte at `offset` of block `blockId`: what a receiver checks a frame against. A block's
// pattern is the 256-byte table shifted by 17 per block, so a misplaced packet or a packet of another
// block shows.
uint8_t patternByte(uint64_t blockId, uint64_t offset);
void fillPattern(uint64_t blockId, uint64_t offset, uint8_t* out, size_t bytes);
// 256 + `bytes` bytes of the repeating table: fillPattern(b, o, ...) equals the bytes from
// patternTableOffset(b, o) on, which lets the line-rate sender point at them instead of copying.
std::vector<uint8_t> patternTable(size_t bytes);
size_t patternTableOffset(uint64_t blockId, uint64_t offset);

struct SBlock
{
    uint64_t blockId = 1;
    bool extendedIds = false;
    uint16_t status = 0;       // carried by every packet of the block (0x8001 marks a failed frame)
    uint16_t payloadType = 1;  // 1 image, 4 chunk data, 0x4001 image with extended chunks
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint32_t imageBytes = 0;    // image bytes at the start of the payload
    bool picture = false;       // the image is the picture of width x height in the pixel format, else the pattern
    std::vector<uint8_t> tail;  // chunk bytes after the image
    uint32_t packetDataBytes = 1464;  // payload bytes of a full data packet

    uint64_t payloadBytes() const { return uint64_t(imageBytes) + tail.size(); }
    uint32_t dataPackets() const;
    uint32_t trailerPacketId() const { return dataPackets() + 1; }
    size_t headerBytes() const;
    // Payload bytes carried by data packet `packetId` (1 .. dataPackets()).
    uint32_t dataBytesOf(uint32_t packetId) const;
};

// The image byte at `offset` of the block, its picture (Picture.h) or its pattern as it was sent: what a
// receiver checks a frame against.
uint8_t imageByte(const SBlock& block, uint64_t offset);

// Writes the GVSP header; 8 bytes, or 20 with extended ids.
size_t writeGvspHeader(uint8_t* out, uint16_t status, uint64_t blockId, uint8_t format, uint32_t packetId,
                       bool extendedIds);
// Builds packet `packetId` of the block (0 leader, trailerPacketId() trailer, data in between) with
// `status` in its header; returns its size, 0 when the id is outside the block or it does not fit
// (leader and trailer need the header and 36 bytes).
size_t buildGvspPacket(const SBlock& block, uint32_t packetId, uint16_t status, uint8_t* out, size_t capacity);
// Largest packet buildGvspPacket can make for the block.
size_t maxGvspPacketBytes(const SBlock& block);

// Appends one chunk (its data, then its id and length) to a chunk area.
void appendChunk(std::vector<uint8_t>& area, uint32_t chunkId, const uint8_t* data, uint32_t bytes);

}  // namespace Dadad::Gvsim
