// Bounded big-endian cursors over one datagram: CGvcpReader reads, CGvcpWriter writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GigEStack/Src/GigETools.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

// Never reads past the end it was given. A read that does not fit fails and leaves the reader failed,
// so a run of reads is checked once with failed(). The data must outlive the reader.
class CGvcpReader
{
public:
    CGvcpReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(data != nullptr ? size : 0)
        , m_offset(0)
        , m_failed(false)
    {}

    bool readU8(uint8_t& value) { return readRaw(&value, sizeof(value)); }
    bool readU16(uint16_t& value)
    {
        uint16_t raw = 0;
        if (!readRaw(&raw, sizeof(raw)))
            return false;
        value = CGigETools::getInstance()->mbe16toh(raw);
        return true;
    }
    bool readU32(uint32_t& value)
    {
        uint32_t raw = 0;
        if (!readRaw(&raw, sizeof(raw)))
            return false;
        value = CGigETools::getInstance()->mbe32toh(raw);
        return true;
    }
    bool readU64(uint64_t& value)
    {
        unsigned long raw = 0;
        if (!readRaw(&raw, sizeof(raw)))
            return false;
        value = CGigETools::getInstance()->mbe64toh(raw);
        return true;
    }
    // Four bytes kept in wire order.
    bool readU32Be(uint32_t& value) { return readRaw(&value, sizeof(value)); }
    bool readBytes(void* out, size_t count) { return readRaw(out, count); }
    bool skip(size_t count) { return readRaw(nullptr, count); }

    bool failed() const { return m_failed; }
    size_t offset() const { return m_offset; }
    size_t remaining() const { return m_size - m_offset; }
    // Where the next read would start; valid as long as the data.
    const uint8_t* current() const { return m_data + m_offset; }

private:
    bool readRaw(void* out, size_t count)
    {
        if (m_failed || count > m_size - m_offset) {
            m_failed = true;  // sticky: every later read fails too
            return false;
        }
        if (out != nullptr && count > 0)
            std::memcpy(out, m_data + m_offset, count);
        m_offset += count;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset;
    bool m_failed;
};

// Never writes past the capacity it was given; failing is sticky as for the reader.
class CGvcpWriter
{
public:
    CGvcpWriter(uint8_t* out, size_t capacity)
        : m_out(out)
        , m_capacity(out != nullptr ? capacity : 0)
        , m_offset(0)
        , m_failed(false)
    {}

    bool writeU8(uint8_t value) { return writeRaw(&value, sizeof(value)); }
    bool writeU16(uint16_t value)
    {
        const uint16_t raw = CGigETools::getInstance()->mhtobe16(value);
        return writeRaw(&raw, sizeof(raw));
    }
    bool writeU32(uint32_t value)
    {
        const uint32_t raw = CGigETools::getInstance()->mhtobe32(value);
        return writeRaw(&raw, sizeof(raw));
    }
    bool writeU64(uint64_t value)
    {
        const unsigned long raw = CGigETools::getInstance()->mhtobe64(value);
        return writeRaw(&raw, sizeof(raw));
    }
    // Four bytes already in wire order.
    bool writeU32Be(uint32_t value) { return writeRaw(&value, sizeof(value)); }
    bool writeBytes(const void* data, size_t count) { return writeRaw(data, count); }
    bool writeZeros(size_t count) { return writeRaw(nullptr, count); }

    bool failed() const { return m_failed; }
    size_t size() const { return m_offset; }

private:
    bool writeRaw(const void* data, size_t count)
    {
        if (m_failed || count > m_capacity - m_offset) {
            m_failed = true;
            return false;
        }
        if (count > 0) {
            if (data != nullptr)
                std::memcpy(m_out + m_offset, data, count);
            else
                std::memset(m_out + m_offset, 0, count);
        }
        m_offset += count;
        return true;
    }

    uint8_t* m_out;
    size_t m_capacity;
    size_t m_offset;
    bool m_failed;
};

}  // namespace Detail
}  // namespace QXGenTL
}  // namespace Vorna
