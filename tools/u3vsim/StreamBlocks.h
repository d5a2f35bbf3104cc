// What a stream carries, free of camera state: the payload pattern, leaders and trailers, and the chunk
// layout of a chunk payload (each chunk's data, then its id and its data length, the image first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Dadad::U3vsim {

// The payload pattern: the bytes of each block's payload follow from its block id and their offset, so
// that a receiver can check every byte it placed.
uint8_t patternByte(uint64_t blockId, uint64_t offset);
void fillPattern(uint64_t blockId, uint64_t offset, uint8_t* out, size_t bytes);
// The index of the first byte of data (payload offset `offset` on) that is not the pattern; `bytes`
// when all are.
size_t patternMismatch(uint64_t blockId, uint64_t offset, const uint8_t* data, size_t bytes);

struct SLeader
{
    uint64_t blockId = 0;
    uint16_t payloadType = 0;
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t paddingX = 0;
};
// The image leader for image payload types, the shorter generic one for a chunk payload; `bytes`
// cuts it (and its size field) shorter.
std::vector<uint8_t> makeLeader(const SLeader& leader, size_t bytes = SIZE_MAX);

struct STrailer
{
    uint64_t blockId = 0;
    uint16_t status = 0;
    uint64_t validPayloadSize = 0;
    uint32_t sizeY = 0;
};
std::vector<uint8_t> makeTrailer(const STrailer& trailer);

// Bytes a payload holds at a fixed offset instead of the pattern.
struct SOverlay
{
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

struct SChunk
{
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

// A chunk payload: the image (pattern bytes) as its first chunk, then `chunks` in order.
struct SChunkLayout
{
    uint64_t imageBytes = 0;
    uint32_t imageChunkId = 0;
    std::vector<SChunk> chunks;

    uint64_t payloadBytes() const;
    // The tags and the chunks' data, everything of the payload that is not pattern.
    std::vector<SOverlay> overlays() const;
};

// Payload bytes [offset, offset + bytes) of a block: the pattern with the overlays over it.
void writePayload(uint64_t blockId, const std::vector<SOverlay>& overlays, uint64_t offset, uint8_t* out, size_t bytes);

}  // namespace Dadad::U3vsim
