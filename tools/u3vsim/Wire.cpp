/*
 * Appends little-endian integers to a growing buffer and reads them back in order from a fixed
 * one. The wider appends are built from the narrower ones, low half first, and each read goes
 * through take(), which holds the bounds check and the lasting failure state.
 */
#include "Wire.h"

namespace Dadad::U3vsim {

void appendLe16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendLe32(std::vector<uint8_t>& out, uint32_t value)
{
    appendLe16(out, static_cast<uint16_t>(value));
    appendLe16(out, static_cast<uint16_t>(value >> 16));
}

void appendLe64(std::vector<uint8_t>& out, uint64_t value)
{
    appendLe32(out, static_cast<uint32_t>(value));
    appendLe32(out, static_cast<uint32_t>(value >> 32));
}

const uint8_t* CLeReader::take(size_t bytes)
{
    // m_offset does not pass m_size, so the subtraction cannot wrap, whereas m_offset + bytes
    // could. A failed read leaves the offset where it was.
    if (m_failed || bytes > m_size - m_offset) {
        m_failed = true;
        return nullptr;
    }
    const uint8_t* at = m_data + m_offset;
    m_offset += bytes;
    return at;
}

uint16_t CLeReader::u16()
{
    const uint8_t* at = take(2);
    // A failed read also yields 0, so only failed() tells it from a field that holds 0.
    return at != nullptr ? getLe16(at) : 0;
}

uint32_t CLeReader::u32()
{
    const uint8_t* at = take(4);
    return at != nullptr ? getLe32(at) : 0;
}

uint64_t CLeReader::u64()
{
    const uint8_t* at = take(8);
    return at != nullptr ? getLe64(at) : 0;
}

const uint8_t* CLeReader::bytes(size_t bytes)
{
    return take(bytes);
}

}  // namespace Dadad::U3vsim
