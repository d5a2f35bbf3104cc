// Ports for tests of the GenApi layer: device memory held in a byte vector, with every access
// counted and recorded, ports that read zeros or a fixed pattern everywhere, and one that keeps
// what is written at any address over a fill byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "GenApi/GCException.h"
#include "GenApi/Interfaces.h"

namespace Dadad::Test {

// An access outside the memory throws, as a device refuses an address it lacks.
class CMemoryPort final : public GenApi::IPort
{
public:
    struct SAccess
    {
        bool write;
        int64_t address;
        int64_t length;
    };

    explicit CMemoryPort(size_t bytes)
        : m_memory(bytes, 0)
    {}

    GenApi::EAccessMode GetAccessMode() const override { return m_accessMode; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        check(address, length);
        m_accesses.push_back(SAccess{false, address, length});
        std::memcpy(buffer, m_memory.data() + address, static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        check(address, length);
        m_accesses.push_back(SAccess{true, address, length});
        std::memcpy(m_memory.data() + address, buffer, static_cast<size_t>(length));
    }

    void setAccessMode(GenApi::EAccessMode mode) { m_accessMode = mode; }
    uint8_t* bytes(int64_t address) { return m_memory.data() + address; }
    void setBytes(int64_t address, const std::vector<uint8_t>& bytes)
    {
        std::memcpy(m_memory.data() + address, bytes.data(), bytes.size());
    }
    std::vector<uint8_t> bytesAt(int64_t address, size_t count) const
    {
        return std::vector<uint8_t>(m_memory.begin() + address, m_memory.begin() + address + count);
    }
    void setU32Be(int64_t address, uint32_t value)
    {
        setBytes(address, {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
    }
    uint32_t u32Be(int64_t address) const
    {
        const uint8_t* p = m_memory.data() + address;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }

    size_t reads() const { return count(false); }
    size_t writes() const { return count(true); }
    const std::vector<SAccess>& accesses() const { return m_accesses; }
    void forgetAccesses() { m_accesses.clear(); }

private:
    void check(int64_t address, int64_t length) const
    {
        if (address < 0 || length < 0 || static_cast<uint64_t>(address) > m_memory.size() ||
            static_cast<uint64_t>(length) > m_memory.size() - static_cast<uint64_t>(address))
            throw GENERIC_EXCEPTION("memory port: %lld bytes at %lld are outside its memory",
                                    static_cast<long long>(length), static_cast<long long>(address));
    }
    size_t count(bool write) const
    {
        size_t n = 0;
        for (const SAccess& access : m_accesses)
            n += access.write == write ? 1 : 0;
        return n;
    }

    std::vector<uint8_t> m_memory;
    std::vector<SAccess> m_accesses;
    GenApi::EAccessMode m_accessMode = GenApi::RW;
};

// Reads, at any address, a byte that depends only on the address; drops writes.
class CPatternPort final : public GenApi::IPort
{
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (int64_t k = 0; k < length; ++k)
            bytes[k] = static_cast<uint8_t>((uint64_t(address + k) * 2654435761U) >> 13);
    }
    void Write(const void*, int64_t, int64_t) override {}
};

// Reads zeros at any address and drops writes.
class CZeroPort final : public GenApi::IPort
{
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t, int64_t length) override
    {
        if (length > 0)
            std::memset(buffer, 0, static_cast<size_t>(length));
    }
    void Write(const void*, int64_t, int64_t) override {}
};

// Reads at any address the bytes written there, or the fill byte; for descriptions whose registers
// lie anywhere in 64 bits. A fill of 0xFF sets the presence and availability bits cameras report.
class CSparseMemoryPort final : public GenApi::IPort
{
public:
    explicit CSparseMemoryPort(uint8_t fill)
        : m_fill(fill)
    {}

    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (int64_t k = 0; k < length; ++k) {
            const auto it = m_written.find(address + k);
            bytes[k] = it != m_written.end() ? it->second : m_fill;
        }
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        for (int64_t k = 0; k < length; ++k)
            m_written[address + k] = bytes[k];
    }
    // What the device changes behind the node map's back.
    void poke(int64_t address, uint8_t byte) { m_written[address] = byte; }

private:
    uint8_t m_fill;
    std::unordered_map<int64_t, uint8_t> m_written;
};

}  // namespace Dadad::Test
