// The camera's address space: areas of bytes at 64-bit addresses (a register is an area of 4 or 8
// bytes), each with its access and optional hooks, answering with GenCP statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Dadad::U3vsim {

enum class EAccess
{
    ReadOnly,
    WriteOnly,
    ReadWrite,
};

// Not thread-safe: the camera calls it under its state mutex, and so do the hooks it calls.
class CRegisterMap
{
public:
    // A write hook checks and applies a write (storing it with poke() when it keeps it) and returns the
    // status; without one a write is stored. A read hook produces what a read gets; without one a read
    // gets the stored bytes. Offsets are from the area's base.
    using WriteHook = std::function<uint16_t(uint64_t offset, const uint8_t* data, size_t bytes)>;
    using ReadHook = std::function<void(uint64_t offset, uint8_t* out, size_t bytes)>;

    // An area must not overlap another one; `initial` is cut or zero-padded to `size`.
    void addArea(uint64_t base, size_t size, EAccess access, std::vector<uint8_t> initial = {}, WriteHook write = {},
                 ReadHook read = {});
    void clear() { m_areas.clear(); }

    // The host's access: one area must hold the whole range.
    uint16_t read(uint64_t address, uint8_t* out, size_t bytes);
    uint16_t write(uint64_t address, const uint8_t* data, size_t bytes);

    // The device's own access, bypassing access modes and hooks; false when no area holds the range.
    bool peek(uint64_t address, uint8_t* out, size_t bytes) const;
    bool poke(uint64_t address, const uint8_t* data, size_t bytes);
    uint32_t value32(uint64_t address) const;
    uint64_t value64(uint64_t address) const;
    void setValue32(uint64_t address, uint32_t value);
    void setValue64(uint64_t address, uint64_t value);
    // The bytes of the area at `base`, null when none starts there.
    std::vector<uint8_t>* area(uint64_t base);

private:
    struct SArea
    {
        EAccess access = EAccess::ReadWrite;
        std::vector<uint8_t> bytes;
        WriteHook write;
        ReadHook read;
    };
    // The area holding [address, address + bytes), and the offset in it; null when none does.
    SArea* areaOf(uint64_t address, size_t bytes, uint64_t& offset);
    const SArea* areaOf(uint64_t address, size_t bytes, uint64_t& offset) const;

    std::map<uint64_t, SArea> m_areas;
};

}  // namespace Dadad::U3vsim
