// The device's address space: 32-bit registers and byte blocks (texts, URLs, the XML file, the user
// data area), each with its access and optional hooks, answering with GVCP statuses.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Dadad::Gvsim {

enum class EAccess
{
    ReadOnly,
    WriteOnly,
    ReadWrite,
};

// Not thread-safe: the simulator calls it under its state mutex, and so do the hooks it calls. Window
// hooks may change the simulator's state on reads too.
class CRegisterMap
{
public:
    // A hook computes a value on read, or checks and applies one on write and returns the GVCP status.
    using ReadHook = std::function<uint32_t()>;
    using WriteHook = std::function<uint16_t(uint32_t value)>;

    // A plain register holding its value. `lockable` registers refuse writes while the map is locked
    // (parameters fixed for a running acquisition).
    void addRegister(uint32_t address, EAccess access, uint32_t initial, bool lockable = false);
    // A register whose reads and writes go through hooks: a write hook checks and stores the value
    // itself (setValue); without a read hook reads give the stored value.
    void addHookedRegister(uint32_t address, EAccess access, ReadHook read, WriteHook write, bool lockable = false);
    // A window of `size` bytes from base whose contents the hooks make and take: an access starting at
    // base reads what `read` puts into out, or hands what was written to `write`. Not a register.
    using WindowRead = std::function<void(uint8_t* out, uint32_t bytes)>;
    using WindowWrite = std::function<void(const uint8_t* data, uint32_t bytes)>;
    void addWindow(uint32_t base, uint32_t size, WindowRead read, WindowWrite write);
    // A block of bytes; `size` is rounded up to a multiple of 4. A write hook sees the block after a write.
    void addBlock(uint32_t base, uint32_t size, EAccess access, const std::vector<uint8_t>& initial = {},
                  std::function<void()> written = {});

    uint16_t read(uint32_t address, uint32_t& value) const;
    uint16_t write(uint32_t address, uint32_t value);
    // Byte ranges; address and size must be multiples of 4 (GVCP statuses otherwise).
    uint16_t readMemory(uint32_t address, uint8_t* out, uint32_t bytes) const;
    uint16_t writeMemory(uint32_t address, const uint8_t* data, uint32_t bytes);

    // The device's own access, bypassing access modes, locks and hooks.
    uint32_t value(uint32_t address) const;
    void setValue(uint32_t address, uint32_t value);
    std::vector<uint8_t>* block(uint32_t base);
    void setLocked(bool locked) { m_locked = locked; }
    bool locked() const { return m_locked; }

private:
    struct SCell
    {
        EAccess access = EAccess::ReadWrite;
        uint32_t value = 0;
        bool lockable = false;
        ReadHook read;
        WriteHook write;
    };
    struct SWindow
    {
        uint32_t size = 0;
        WindowRead read;
        WindowWrite write;
    };
    struct SArea
    {
        EAccess access = EAccess::ReadWrite;
        std::vector<uint8_t> bytes;
        std::function<void()> written;
    };
    // The block holding [address, address + bytes), and the offset in it; null when none does.
    const SArea* areaOf(uint32_t address, uint32_t bytes, uint32_t& offset) const;
    SArea* areaOf(uint32_t address, uint32_t bytes, uint32_t& offset);

    std::map<uint32_t, SCell> m_cells;
    std::map<uint32_t, SArea> m_areas;
    std::map<uint32_t, SWindow> m_windows;
    bool m_locked = false;
};

}  // namespace Dadad::Gvsim
