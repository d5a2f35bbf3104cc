/*
 * Splits a chunk area into spans and parses hexadecimal port ids. Because the trailer follows the
 * data, walkChunks starts at the last byte and works towards the first. Both functions report bad
 * input by returning false.
 */
#include "GenApi/Src/ChunkLayout.h"

#include <cctype>
#include <cstdio>

namespace GenApi_3_0::Detail {

namespace {

uint32_t readU32(const uint8_t* p, bool littleEndian)
{
    if (littleEndian)
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

bool walkChunks(const uint8_t* area, size_t areaBytes, bool littleEndian, std::vector<SChunkSpan>& chunks,
                std::string& why)
{
    chunks.clear();
    constexpr size_t kTrailerBytes = 8;
    size_t remaining = areaBytes;  // the walk consumes at least a trailer per step, so it ends
    while (remaining > 0) {
        char text[96];
        if (remaining < kTrailerBytes) {
            std::snprintf(text, sizeof(text), "%zu bytes in front of a chunk are too few for a trailer", remaining);
            why = text;
            return false;
        }
        const uint8_t* trailer = area + remaining - kTrailerBytes;
        const uint32_t id = readU32(trailer, littleEndian);
        const uint32_t bytes = readU32(trailer + 4, littleEndian);
        // The subtraction cannot wrap, as fewer than 8 remaining bytes were rejected above.
        if (bytes > remaining - kTrailerBytes) {
            std::snprintf(text, sizeof(text), "chunk 0x%08X claims %u bytes, %zu are left in front of it", id, bytes,
                          remaining - kTrailerBytes);
            why = text;
            return false;
        }
        // With 24 bytes left and a length of 4, the trailer starts at 16 and the data at 12; the
        // next step sees 12 bytes.
        remaining -= kTrailerBytes + bytes;
        chunks.push_back(SChunkSpan{id, remaining, bytes});
    }
    return true;
}

bool parseHexId(const std::string& text, uint64_t& id)
{
    size_t at = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        at = 2;
    // Sixteen digits fill the 64 bits exactly. A bare "0x" has no digits and fails here.
    if (at == text.size() || text.size() - at > 16)
        return false;
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (!std::isxdigit(c))
            return false;
        const unsigned digit = std::isdigit(c) ? unsigned(c - '0') : unsigned(std::tolower(c) - 'a' + 10);
        value = (value << 4) | digit;
    }
    // Written only on success, so a failed parse leaves the caller's id unchanged.
    id = value;
    return true;
}

}  // namespace GenApi_3_0::Detail
