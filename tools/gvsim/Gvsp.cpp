/*
 * Builds single packets of a block from its SBlock description, keeping no state between calls, so
 * packets can be made in any order. buildGvspPacket chooses leader, data or trailer by packet id,
 * lets writeGvspHeader write the front and fills the rest from the block's fields, its image or
 * its chunk tail. Pattern bytes depend only on block id and offset, so one long table can serve
 * all blocks.
 */
#include "Gvsp.h"

#include <algorithm>
#include <cstring>

#include "Picture.h"
#include "Protocol.h"
#include "Wire.h"

namespace Dadad::Gvsim {
namespace {

uint8_t tableByte(size_t k)
{
    // 167 is odd, so 256 consecutive k give each byte value once: 13, 180, 91 and so on.
    return static_cast<uint8_t>((k & 0xFF) * 167 + 13);
}

void fillImage(const SBlock& block, uint64_t offset, uint8_t* out, size_t bytes)
{
    if (block.picture)
        fillPicture(SPictureGeometry{block.width, block.height, block.pixelFormat}, block.blockId, offset, out, bytes);
    else
        fillPattern(block.blockId, offset, out, bytes);
}

}  // namespace

uint8_t imageByte(const SBlock& block, uint64_t offset)
{
    uint8_t byte = 0;
    fillImage(block, offset, &byte, 1);
    return byte;
}

size_t patternTableOffset(uint64_t blockId, uint64_t offset)
{
    // Byte 0 of block 1 starts at table index 17, that of block 2 at 34.
    return static_cast<size_t>((offset + 17 * blockId) & 0xFF);
}

uint8_t patternByte(uint64_t blockId, uint64_t offset)
{
    return tableByte(patternTableOffset(blockId, offset));
}

void fillPattern(uint64_t blockId, uint64_t offset, uint8_t* out, size_t bytes)
{
    size_t k = patternTableOffset(blockId, offset);
    for (size_t i = 0; i < bytes; ++i, ++k)
        out[i] = tableByte(k);
}

std::vector<uint8_t> patternTable(size_t bytes)
{
    // A start index is at most 255, so `bytes` bytes from there on stay inside the table.
    std::vector<uint8_t> table(bytes + 256);
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = tableByte(k);
    return table;
}

uint32_t SBlock::dataPackets() const
{
    // Avoids dividing by zero; the block is then a leader and a trailer with id 1.
    if (packetDataBytes == 0)
        return 0;
    // Rounds up: 307200 bytes at 1464 per packet make 210 packets, the last with 1224 bytes, and
    // the trailer gets id 211.
    return static_cast<uint32_t>((payloadBytes() + packetDataBytes - 1) / packetDataBytes);
}

size_t SBlock::headerBytes() const
{
    return extendedIds ? Gvsp::kExtendedHeaderBytes : Gvsp::kHeaderBytes;
}

uint32_t SBlock::dataBytesOf(uint32_t packetId) const
{
    // Also keeps packetId - 1 and the subtraction below from wrapping.
    if (packetId == 0 || packetId > dataPackets())
        return 0;
    const uint64_t offset = uint64_t(packetId - 1) * packetDataBytes;
    return static_cast<uint32_t>(std::min<uint64_t>(packetDataBytes, payloadBytes() - offset));
}

size_t writeGvspHeader(uint8_t* out, uint16_t status, uint64_t blockId, uint8_t format, uint32_t packetId,
                       bool extendedIds)
{
    putU16(out, status);
    if (!extendedIds) {
        // Only the low 16 bits of the block id and 24 of the packet id fit here; block 65537 goes
        // out as 1.
        putU16(out + 2, static_cast<uint16_t>(blockId));
        out[4] = format;
        out[5] = static_cast<uint8_t>(packetId >> 16);
        out[6] = static_cast<uint8_t>(packetId >> 8);
        out[7] = static_cast<uint8_t>(packetId);
        return Gvsp::kHeaderBytes;
    }
    putU16(out + 2, 0);  // flags
    // The top bit tells a receiver that the 20-byte header follows; the short id field stays zero
    // because the full packet id comes at byte 16.
    out[4] = static_cast<uint8_t>(0x80 | format);
    out[5] = out[6] = out[7] = 0;
    putU64(out + 8, blockId);
    putU32(out + 16, packetId);
    return Gvsp::kExtendedHeaderBytes;
}

size_t maxGvspPacketBytes(const SBlock& block)
{
    // Leader and trailer need up to 36 bytes after the header, even when data packets are smaller.
    return block.headerBytes() + std::max<size_t>(block.packetDataBytes, 40);
}

size_t buildGvspPacket(const SBlock& block, uint32_t packetId, uint16_t status, uint8_t* out, size_t capacity)
{
    const uint32_t trailer = block.trailerPacketId();
    const size_t need = block.headerBytes() + (packetId == 0 || packetId == trailer ? 36 : block.dataBytesOf(packetId));
    if (packetId > trailer || capacity < need)
        return 0;
    const bool chunkOnly = block.payloadType == Gvsp::ChunkData;
    if (packetId == 0) {
        size_t n = writeGvspHeader(out, status, block.blockId, Gvsp::Leader, 0, block.extendedIds);
        CWireWriter w(out + n, capacity - n);
        w.u16(0);  // field info
        w.u16(block.payloadType);
        w.u64(block.timestamp);
        if (!chunkOnly) {
            w.u32(block.pixelFormat);
            w.u32(block.width);
            w.u32(block.height);
            w.u32(block.offsetX);
            w.u32(block.offsetY);
            w.u16(0);  // padding x
            w.u16(0);  // padding y
        }
        return n + w.size();
    }
    if (packetId == trailer) {
        size_t n = writeGvspHeader(out, status, block.blockId, Gvsp::Trailer, packetId, block.extendedIds);
        CWireWriter w(out + n, capacity - n);
        w.u16(0);
        w.u16(block.payloadType);
        if (chunkOnly) {
            w.u32(static_cast<uint32_t>(block.payloadBytes()));  // chunk data payload length
        } else {
            w.u32(block.height);  // size y
            if (block.payloadType == Gvsp::ImageExtendedChunk) {
                w.u32(static_cast<uint32_t>(block.payloadBytes()));
                w.u32(0);  // chunk layout id
            }
        }
        return n + w.size();
    }
    size_t n = writeGvspHeader(out, status, block.blockId, Gvsp::Payload, packetId, block.extendedIds);
    const uint64_t offset = uint64_t(packetId - 1) * block.packetDataBytes;
    const uint32_t bytes = block.dataBytesOf(packetId);
    // A packet may straddle image and tail: with 2000 image bytes and 1464 per packet, packet 2
    // takes 536 from the image and the rest from the tail. When it lies wholly in the tail,
    // imageEnd falls at or before offset and no image is drawn.
    const uint64_t imageEnd = std::min<uint64_t>(block.imageBytes, offset + bytes);
    if (offset < imageEnd)
        fillImage(block, offset, out + n, static_cast<size_t>(imageEnd - offset));
    for (uint64_t o = std::max<uint64_t>(offset, block.imageBytes); o < offset + bytes; ++o)
        out[n + (o - offset)] = block.tail[static_cast<size_t>(o - block.imageBytes)];
    return n + bytes;
}

void appendChunk(std::vector<uint8_t>& area, uint32_t chunkId, const uint8_t* data, uint32_t bytes)
{
    // Id and length go behind the data, so an area is read from its end backwards. data must not
    // point into area, which may reallocate here.
    area.insert(area.end(), data, data + bytes);
    uint8_t tag[8];
    putU32(tag, chunkId);
    putU32(tag + 4, bytes);
    area.insert(area.end(), tag, tag + 8);
}

}  // namespace Dadad::Gvsim
