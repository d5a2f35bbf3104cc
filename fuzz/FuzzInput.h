// CFuzzInput: a fuzz input taken apart front to back; past its end every read yields zeros or nothing, so a
// target never needs to test what remains before it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Dadad::Fuzz {

class CFuzzInput
{
public:
    CFuzzInput(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {}

    bool empty() const { return m_offset >= m_size; }
    size_t remaining() const { return m_size - m_offset; }
    uint8_t u8() { return empty() ? 0 : m_data[m_offset++]; }
    uint16_t u16()
    {
        const uint16_t high = u8();
        return static_cast<uint16_t>((high << 8) | u8());
    }
    // At most count bytes: what is left when fewer remain.
    std::vector<uint8_t> bytes(size_t count)
    {
        const size_t n = count < remaining() ? count : remaining();
        std::vector<uint8_t> out(m_data + m_offset, m_data + m_offset + n);
        m_offset += n;
        return out;
    }
    // The next piece: a 16-bit big-endian length, then that many bytes (fewer at the end).
    std::vector<uint8_t> piece() { return bytes(u16()); }
    std::vector<uint8_t> rest() { return bytes(remaining()); }
    std::string restText()
    {
        const std::vector<uint8_t> all = rest();
        return std::string(all.begin(), all.end());
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

}  // namespace Dadad::Fuzz
