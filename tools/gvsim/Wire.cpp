/*
 * Reads and writes big-endian integers, raw bytes and fixed-width text in a buffer of known size.
 * The reader's calls go through take and the writer's through room, which check the space left and
 * move the position. The first request that does not fit sets m_failed, and from then on nothing
 * more is read or written, even if it would fit.
 */
#include "Wire.h"

#include <cstring>

namespace Dadad::Gvsim {

bool CWireReader::take(size_t bytes, const uint8_t*& at)
{
    // Comparing with the space left avoids m_offset + bytes, which could wrap around for a huge
    // count. On failure neither the position nor at changes.
    if (m_failed || bytes > m_size - m_offset) {
        m_failed = true;
        return false;
    }
    at = m_data + m_offset;
    m_offset += bytes;
    return true;
}

bool CWireReader::readU8(uint8_t& value)
{
    const uint8_t* at = nullptr;
    if (!take(1, at))
        return false;
    value = *at;
    return true;
}

bool CWireReader::readU16(uint16_t& value)
{
    const uint8_t* at = nullptr;
    if (!take(2, at))
        return false;
    value = getU16(at);
    return true;
}

bool CWireReader::readU32(uint32_t& value)
{
    const uint8_t* at = nullptr;
    if (!take(4, at))
        return false;
    value = getU32(at);
    return true;
}

bool CWireReader::readU64(uint64_t& value)
{
    const uint8_t* at = nullptr;
    if (!take(8, at))
        return false;
    value = getU64(at);
    return true;
}

bool CWireReader::skip(size_t bytes)
{
    const uint8_t* at = nullptr;
    return take(bytes, at);
}

// Reserves the bytes and returns where they start, or null when they do not fit; a value is
// therefore written whole or not at all.
uint8_t* CWireWriter::room(size_t bytes)
{
    if (m_failed || bytes > m_capacity - m_size) {
        m_failed = true;
        return nullptr;
    }
    uint8_t* at = m_data + m_size;
    m_size += bytes;
    return at;
}

void CWireWriter::u8(uint8_t value)
{
    if (uint8_t* at = room(1))
        *at = value;
}

void CWireWriter::u16(uint16_t value)
{
    if (uint8_t* at = room(2))
        putU16(at, value);
}

void CWireWriter::u32(uint32_t value)
{
    if (uint8_t* at = room(4))
        putU32(at, value);
}

void CWireWriter::u64(uint64_t value)
{
    if (uint8_t* at = room(8))
        putU64(at, value);
}

void CWireWriter::bytes(const void* data, size_t size)
{
    if (uint8_t* at = room(size))
        std::memcpy(at, data, size);
}

void CWireWriter::text(const char* value, size_t fieldBytes)
{
    uint8_t* at = room(fieldBytes);
    if (at == nullptr)
        return;
    // The zeros pad a short text. One that fills the field has no closing zero: "abcdef" in 4
    // bytes becomes "abcd".
    std::memset(at, 0, fieldBytes);
    const size_t length = value != nullptr ? strnlen(value, fieldBytes) : 0;
    std::memcpy(at, value, length);
}

void CWireWriter::zeros(size_t size)
{
    if (uint8_t* at = room(size))
        std::memset(at, 0, size);
}

void putU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void putU32(uint8_t* at, uint32_t value)
{
    putU16(at, static_cast<uint16_t>(value >> 16));
    putU16(at + 2, static_cast<uint16_t>(value));
}

void putU64(uint8_t* at, uint64_t value)
{
    putU32(at, static_cast<uint32_t>(value >> 32));
    putU32(at + 4, static_cast<uint32_t>(value));
}

uint16_t getU16(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

uint32_t getU32(const uint8_t* at)
{
    // Widened before the shift, as a high half of 0x8000 or more would not fit in a signed int
    // once shifted.
    return (uint32_t(getU16(at)) << 16) | getU16(at + 2);
}

uint64_t getU64(const uint8_t* at)
{
    return (uint64_t(getU32(at)) << 32) | getU32(at + 4);
}

}  // namespace Dadad::Gvsim
