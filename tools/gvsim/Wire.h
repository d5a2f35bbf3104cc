// Big-endian field readers and writers over one datagram, as GVCP and GVSP carry their fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dadad::Gvsim {

// Reads fields in order; a read past the end fails, and every read after a failure fails too, so a run
// of reads is checked once with failed().
class CWireReader
{
public:
    CWireReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {}

    bool readU8(uint8_t& value);
    bool readU16(uint16_t& value);
    bool readU32(uint32_t& value);
    bool readU64(uint64_t& value);
    bool skip(size_t bytes);
    bool failed() const { return m_failed; }
    size_t remaining() const { return m_size - m_offset; }
    size_t offset() const { return m_offset; }

private:
    bool take(size_t bytes, const uint8_t*& at);
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_failed = false;
};

// Appends fields to a caller's buffer of fixed capacity; a write that does not fit fails and leaves the
// writer failed.
class CWireWriter
{
public:
    CWireWriter(uint8_t* data, size_t capacity)
        : m_data(data)
        , m_capacity(capacity)
    {}

    void u8(uint8_t value);
    void u16(uint16_t value);
    void u32(uint32_t value);
    void u64(uint64_t value);
    void bytes(const void* data, size_t size);
    // Copies a text into a fixed field, cut to the field and padded with zero bytes.
    void text(const char* value, size_t fieldBytes);
    void zeros(size_t size);
    bool failed() const { return m_failed; }
    size_t size() const { return m_size; }

private:
    uint8_t* room(size_t bytes);
    uint8_t* m_data;
    size_t m_capacity;
    size_t m_size = 0;
    bool m_failed = false;
};

// Big-endian access at a known offset of a buffer the caller has sized.
void putU16(uint8_t* at, uint16_t value);
void putU32(uint8_t* at, uint32_t value);
void putU64(uint8_t* at, uint64_t value);
uint16_t getU16(const uint8_t* at);
uint32_t getU32(const uint8_t* at);
uint64_t getU64(const uint8_t* at);

}  // namespace Dadad::Gvsim
