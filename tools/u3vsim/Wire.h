// Little-endian field access, as every USB3 Vision and USB structure carries its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Dadad::U3vsim {

// At a known offset of a buffer the caller has sized. Inline: the stream generator stores a word per
// step with them, which the compiler makes one store.
inline void putLe16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void putLe32(uint8_t* at, uint32_t value)
{
    putLe16(at, static_cast<uint16_t>(value));
    putLe16(at + 2, static_cast<uint16_t>(value >> 16));
}
inline void putLe64(uint8_t* at, uint64_t value)
{
    putLe32(at, static_cast<uint32_t>(value));
    putLe32(at + 4, static_cast<uint32_t>(value >> 32));
}
inline uint16_t getLe16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
inline uint32_t getLe32(const uint8_t* at)
{
    return getLe16(at) | uint32_t(getLe16(at + 2)) << 16;
}
inline uint64_t getLe64(const uint8_t* at)
{
    return getLe32(at) | uint64_t(getLe32(at + 4)) << 32;
}

// At the end of a growing buffer.
void appendLe16(std::vector<uint8_t>& out, uint16_t value);
void appendLe32(std::vector<uint8_t>& out, uint32_t value);
void appendLe64(std::vector<uint8_t>& out, uint64_t value);

// Reads fields in order; a read past the end fails, and so does every read after a failure, so a run
// of reads is checked once with failed().
class CLeReader
{
public:
    CLeReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {}

    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    // The next `bytes` bytes, null when fewer remain.
    const uint8_t* bytes(size_t bytes);
    bool failed() const { return m_failed; }
    size_t remaining() const { return m_size - m_offset; }

private:
    const uint8_t* take(size_t bytes);
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_failed = false;
};

}  // namespace Dadad::U3vsim
