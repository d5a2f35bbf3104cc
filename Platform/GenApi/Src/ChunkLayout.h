// The chunk area of a frame as bytes: chunks walked from the end, and the hexadecimal ids that chunk
// and event ports carry. Free of nodes and locks, so tests can feed it bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GenApi_3_0::Detail {

// One chunk: its id and where its data lies in the area.
struct SChunkSpan
{
    uint32_t id = 0;
    size_t offset = 0;
    size_t bytes = 0;
};

// Walks the area from its end: each chunk is its data, then its id and its data length (32 bits
// each, little- or big-endian). False, with why, when a trailer or a length runs past the start of
// the area; chunks then holds those found before. Reads only inside [area, area + areaBytes).
bool walkChunks(const uint8_t* area, size_t areaBytes, bool littleEndian, std::vector<SChunkSpan>& chunks,
                std::string& why);

// "9efc2cdb", "0x1234", "0004": false for an empty text, other characters or more than 16 digits.
bool parseHexId(const std::string& text, uint64_t& id);

}  // namespace GenApi_3_0::Detail
