/*
 * Builds the byte content of stream blocks: a computed pattern as image data, leaders and
 * trailers, and the tags and data of chunks. The pattern is a pure function of block id and
 * payload offset, so any slice can be produced or checked alone, in any order and without shared
 * state. For a chunk payload, SChunkLayout turns its chunks into overlays at fixed offsets, and
 * writePayload() lays those over the pattern for whatever range is asked.
 */
#include "StreamBlocks.h"

#include <algorithm>
#include <cstring>

#include "Protocol.h"
#include "Wire.h"

namespace Dadad::U3vsim {
namespace {

// Every byte of a word depends on the block and on the word's place, so a shifted, swapped or stale
// copy shows.
constexpr uint64_t kBlockMix = 0x9E3779B97F4A7C15;
// Both factors are odd, so multiplying by them modulo 2^64 maps different inputs to different
// results: no two blocks share a base, and no two words of a block are equal.
constexpr uint64_t kWordMix = 0xC2B2AE3D27D4EB4F;

uint64_t blockBase(uint64_t blockId)
{
    // The + 1 keeps block 0 from getting base 0, which would make its first word all zeros.
    return (blockId + 1) * kBlockMix;  // (unsigned, wraps by design)
}

uint64_t patternWord(uint64_t base, uint64_t word)
{
    return base ^ word * kWordMix;
}

}  // namespace

uint8_t patternByte(uint64_t blockId, uint64_t offset)
{
    // The shift picks the byte that putLe64() would store at this place, so this agrees with
    // fillPattern(). Offset 10 is byte 2 of word 1, hence a shift by 16.
    return static_cast<uint8_t>(patternWord(blockBase(blockId), offset / 8) >> (8 * (offset % 8)));
}

void fillPattern(uint64_t blockId, uint64_t offset, uint8_t* out, size_t bytes)
{
    const uint64_t base = blockBase(blockId);
    uint64_t word = offset / 8;
    // A start inside a word takes the end of that word first, so that the loop below works on
    // whole words. For offset 13 and 20 bytes: word 1 gives its last 3 bytes, words 2 and 3 give
    // 16, and word 4 gives the final one.
    if (const size_t head = offset % 8; head != 0 && bytes > 0) {
        uint8_t first[8];
        putLe64(first, patternWord(base, word++));
        const size_t n = std::min(bytes, 8 - head);
        std::memcpy(out, first + head, n);
        out += n;
        bytes -= n;
    }
    // the hot loop of the generator: one multiply-free step per 8 bytes
    uint64_t mixed = word * kWordMix;
    // `word` is advanced along with `mixed` because the tail below computes its word from the
    // index.
    for (; bytes >= 8; bytes -= 8, out += 8, mixed += kWordMix, ++word)
        putLe64(out, base ^ mixed);
    if (bytes > 0) {
        uint8_t last[8];
        putLe64(last, patternWord(base, word));
        std::memcpy(out, last, bytes);
    }
}

size_t patternMismatch(uint64_t blockId, uint64_t offset, const uint8_t* data, size_t bytes)
{
    uint8_t expected[4096];
    for (size_t done = 0; done < bytes;) {
        const size_t n = std::min(bytes - done, sizeof(expected));
        fillPattern(blockId, offset + done, expected, n);
        // The block-wise compare is the fast path; bytes are searched one by one only in the piece
        // known to differ.
        if (std::memcmp(expected, data + done, n) != 0) {
            for (size_t i = 0; i < n; ++i) {
                if (expected[i] != data[done + i])
                    return done + i;
            }
        }
        done += n;
    }
    return bytes;
}

std::vector<uint8_t> makeLeader(const SLeader& leader, size_t bytes)
{
    // Every type other than Chunk gets the image layout.
    const bool image = leader.payloadType != Stream::Chunk;
    const size_t full = image ? Stream::kImageLeaderBytes : Stream::kGenericLeaderBytes;
    std::vector<uint8_t> out(full, 0);
    putLe32(out.data(), Stream::kLeaderMagic);
    putLe64(out.data() + Stream::BlockId, leader.blockId);
    putLe16(out.data() + Stream::PayloadType, leader.payloadType);
    putLe64(out.data() + Stream::Timestamp, leader.timestamp);
    if (image) {
        putLe32(out.data() + Stream::PixelFormat, leader.pixelFormat);
        putLe32(out.data() + Stream::SizeX, leader.width);
        putLe32(out.data() + Stream::SizeY, leader.height);
        putLe16(out.data() + Stream::PaddingX, leader.paddingX);
    }
    // Cut only after all fields are written at full size, so no store lands outside the buffer; a
    // larger `bytes` does not lengthen the leader. The size field comes last, as it holds the
    // length after the cut, and only if both its bytes survived.
    out.resize(std::min(full, bytes));
    if (out.size() >= Stream::LeaderSize + 2)
        putLe16(out.data() + Stream::LeaderSize, static_cast<uint16_t>(out.size()));
    return out;
}

std::vector<uint8_t> makeTrailer(const STrailer& trailer)
{
    std::vector<uint8_t> out(Stream::kTrailerBytes, 0);
    putLe32(out.data(), Stream::kTrailerMagic);
    putLe16(out.data() + Stream::TrailerSize, static_cast<uint16_t>(out.size()));
    putLe64(out.data() + Stream::BlockId, trailer.blockId);
    putLe16(out.data() + Stream::Status, trailer.status);
    putLe64(out.data() + Stream::ValidPayloadSize, trailer.validPayloadSize);
    putLe32(out.data() + Stream::TrailerSizeY, trailer.sizeY);
    return out;
}

uint64_t SChunkLayout::payloadBytes() const
{
    // The image has a tag too, so even a layout without further chunks is larger than imageBytes.
    // This sum must match the walk in overlays(), or the last tag would not end where the payload
    // does.
    uint64_t bytes = imageBytes + Stream::kChunkTagBytes;
    for (const SChunk& chunk : chunks)
        bytes += chunk.data.size() + Stream::kChunkTagBytes;
    return bytes;
}

std::vector<SOverlay> SChunkLayout::overlays() const
{
    std::vector<SOverlay> out;
    auto tag = [&out](uint64_t at, uint32_t id, uint64_t length) {
        SOverlay overlay{at, std::vector<uint8_t>(Stream::kChunkTagBytes)};
        putLe32(overlay.bytes.data(), id);
        putLe32(overlay.bytes.data() + 4, static_cast<uint32_t>(length));
        out.push_back(std::move(overlay));
    };
    uint64_t at = imageBytes;
    // A tag follows the data it describes, so the image's tag sits at offset imageBytes.
    tag(at, imageChunkId, imageBytes);
    at += Stream::kChunkTagBytes;
    for (const SChunk& chunk : chunks) {
        // An empty chunk needs no data overlay but still gets its tag, with length 0.
        if (!chunk.data.empty())
            out.push_back({at, chunk.data});
        at += chunk.data.size();
        tag(at, chunk.id, chunk.data.size());
        at += Stream::kChunkTagBytes;
    }
    return out;
}

void writePayload(uint64_t blockId, const std::vector<SOverlay>& overlays, uint64_t offset, uint8_t* out, size_t bytes)
{
    fillPattern(blockId, offset, out, bytes);
    const uint64_t end = offset + bytes;
    for (const SOverlay& overlay : overlays) {
        // Clips the overlay to the requested range. For range [100, 150) and a 16-byte overlay at
        // 140, from is 140 and to is 150: its first 10 bytes go to out + 40. An overlay outside
        // the range gives from >= to, and the test keeps the unsigned to - from from wrapping.
        const uint64_t from = std::max(offset, overlay.offset);
        const uint64_t to = std::min<uint64_t>(end, overlay.offset + overlay.bytes.size());
        if (from < to)
            std::memcpy(out + (from - offset), overlay.bytes.data() + (from - overlay.offset), to - from);
    }
}

}  // namespace Dadad::U3vsim
