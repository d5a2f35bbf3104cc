/*
 * Keeps a device's register space in three stores keyed by address: single-word cells, byte areas
 * and windows served by callbacks. Word access looks at cells, then areas; memory access looks at
 * windows, then areas, then falls back to word access for each word. Those four methods check
 * alignment and access and answer with a GVCP status, while value, setValue and block reach the
 * contents without such checks. Cells and areas should not share addresses, because the two kinds
 * of access prefer different stores.
 */
#include "RegisterMap.h"

#include <algorithm>
#include <cstring>

#include "Protocol.h"
#include "Wire.h"

namespace Dadad::Gvsim {

// Adding an address again changes the cell in place and leaves hooks set earlier.
void CRegisterMap::addRegister(uint32_t address, EAccess access, uint32_t initial, bool lockable)
{
    SCell& cell = m_cells[address];
    cell.access = access;
    cell.value = initial;
    cell.lockable = lockable;
}

// An empty hook falls back to the stored value for that direction; no initial value is set here,
// so setValue has to supply one where it matters.
void CRegisterMap::addHookedRegister(uint32_t address, EAccess access, ReadHook read, WriteHook write, bool lockable)
{
    SCell& cell = m_cells[address];
    cell.access = access;
    cell.lockable = lockable;
    cell.read = std::move(read);
    cell.write = std::move(write);
}

void CRegisterMap::addBlock(uint32_t base, uint32_t size, EAccess access, const std::vector<uint8_t>& initial,
                            std::function<void()> written)
{
    SArea& area = m_areas[base];
    area.access = access;
    // Rounded up to whole words, 5 bytes to 8, so the last word can be read; the 64-bit sum keeps
    // a size near 2^32 from wrapping to 0. A longer initial is cut, a shorter one leaves zeros
    // behind it.
    area.bytes.assign((uint64_t(size) + 3) & ~uint64_t(3), 0);
    if (!initial.empty() && !area.bytes.empty())
        std::memcpy(area.bytes.data(), initial.data(), std::min(initial.size(), area.bytes.size()));
    area.written = std::move(written);
}

void CRegisterMap::addWindow(uint32_t base, uint32_t size, WindowRead read, WindowWrite write)
{
    m_windows[base] = SWindow{size, std::move(read), std::move(write)};
}

const CRegisterMap::SArea* CRegisterMap::areaOf(uint32_t address, uint32_t bytes, uint32_t& offset) const
{
    return const_cast<CRegisterMap*>(this)->areaOf(address, bytes, offset);
}

CRegisterMap::SArea* CRegisterMap::areaOf(uint32_t address, uint32_t bytes, uint32_t& offset)
{
    // The first base above the address, stepped back once, is the nearest base at or below it.
    // Only that area is tried, so areas must not overlap.
    auto it = m_areas.upper_bound(address);
    if (it == m_areas.begin())
        return nullptr;
    --it;
    const uint64_t start = uint64_t(address) - it->first;
    // The whole range must fit: in a 512-byte area at 0x200, 4 bytes at 0x3FC end exactly at 512,
    // while 8 bytes there find nothing.
    if (start + bytes > it->second.bytes.size())
        return nullptr;
    offset = static_cast<uint32_t>(start);
    return &it->second;
}

// A failed read leaves value untouched. Windows are not looked at, so they answer memory access
// only.
uint16_t CRegisterMap::read(uint32_t address, uint32_t& value) const
{
    if (address % 4 != 0)
        return Gvcp::BadAlignment;
    if (auto it = m_cells.find(address); it != m_cells.end()) {
        if (it->second.access == EAccess::WriteOnly)
            return Gvcp::InvalidAddress;
        value = it->second.read ? it->second.read() : it->second.value;
        return Gvcp::Success;
    }
    uint32_t offset = 0;
    const SArea* area = areaOf(address, 4, offset);
    if (area == nullptr || area->access == EAccess::WriteOnly)
        return Gvcp::InvalidAddress;
    value = getU32(area->bytes.data() + offset);
    return Gvcp::Success;
}

uint16_t CRegisterMap::write(uint32_t address, uint32_t value)
{
    if (address % 4 != 0)
        return Gvcp::BadAlignment;
    if (auto it = m_cells.find(address); it != m_cells.end()) {
        SCell& cell = it->second;
        // Access and lock are checked before the hook runs, so a hook does not see a refused
        // write. The lock covers lockable cells, not areas.
        if (cell.access == EAccess::ReadOnly)
            return Gvcp::WriteProtect;
        if (cell.lockable && m_locked)
            return Gvcp::WriteProtect;
        // a hook checks and stores (or acts) itself; it may change other cells, never add or remove one
        if (cell.write)
            return cell.write(value);
        cell.value = value;
        return Gvcp::Success;
    }
    uint32_t offset = 0;
    SArea* area = areaOf(address, 4, offset);
    if (area == nullptr)
        return Gvcp::InvalidAddress;
    if (area->access == EAccess::ReadOnly)
        return Gvcp::WriteProtect;
    putU32(area->bytes.data() + offset, value);
    // Runs after the bytes are stored, so the callback finds the new contents.
    if (area->written)
        area->written();
    return Gvcp::Success;
}

uint16_t CRegisterMap::readMemory(uint32_t address, uint8_t* out, uint32_t bytes) const
{
    if (address % 4 != 0 || bytes % 4 != 0)
        return Gvcp::BadAlignment;
    // A window answers only at its exact base; base + 4 is looked up like any other address.
    if (auto window = m_windows.find(address); window != m_windows.end()) {
        if (bytes > window->second.size)
            return Gvcp::InvalidAddress;
        window->second.read(out, bytes);
        return Gvcp::Success;
    }
    uint32_t offset = 0;
    if (const SArea* area = areaOf(address, bytes, offset)) {
        if (area->access == EAccess::WriteOnly)
            return Gvcp::InvalidAddress;
        std::memcpy(out, area->bytes.data() + offset, bytes);
        return Gvcp::Success;
    }
    // a range of registers, word by word
    for (uint32_t i = 0; i < bytes; i += 4) {
        // Checked in 64 bits because address + i would wrap to 0 after 0xFFFFFFFC.
        if (uint64_t(address) + i > 0xFFFFFFFFu)
            return Gvcp::InvalidAddress;
        uint32_t value = 0;
        const uint16_t status = read(address + i, value);
        // Words before the failing one are already in out.
        if (status != Gvcp::Success)
            return status;
        putU32(out + i, value);
    }
    return Gvcp::Success;
}

uint16_t CRegisterMap::writeMemory(uint32_t address, const uint8_t* data, uint32_t bytes)
{
    if (address % 4 != 0 || bytes % 4 != 0)
        return Gvcp::BadAlignment;
    if (auto window = m_windows.find(address); window != m_windows.end()) {
        if (bytes > window->second.size)
            return Gvcp::InvalidAddress;
        window->second.write(data, bytes);
        return Gvcp::Success;
    }
    uint32_t offset = 0;
    if (SArea* area = areaOf(address, bytes, offset)) {
        if (area->access == EAccess::ReadOnly)
            return Gvcp::WriteProtect;
        std::memcpy(area->bytes.data() + offset, data, bytes);
        // One call for the whole range, however many words it covers.
        if (area->written)
            area->written();
        return Gvcp::Success;
    }
    for (uint32_t i = 0; i < bytes; i += 4) {
        if (uint64_t(address) + i > 0xFFFFFFFFu)
            return Gvcp::InvalidAddress;
        const uint16_t status = write(address + i, getU32(data + i));
        // Stops at the first refusal; earlier words stay written and their hooks have run.
        if (status != Gvcp::Success)
            return status;
    }
    return Gvcp::Success;
}

// Ignores access modes, so write-only contents can be read too; an address nothing holds gives 0.
uint32_t CRegisterMap::value(uint32_t address) const
{
    if (auto it = m_cells.find(address); it != m_cells.end())
        return it->second.read ? it->second.read() : it->second.value;
    uint32_t offset = 0;
    const SArea* area = areaOf(address, 4, offset);
    return area != nullptr ? getU32(area->bytes.data() + offset) : 0;
}

// Skips access, lock, write hooks and the area's callback. On a cell with a read hook the stored
// value changes but reads still come from the hook; an unknown address is ignored.
void CRegisterMap::setValue(uint32_t address, uint32_t value)
{
    if (auto it = m_cells.find(address); it != m_cells.end()) {
        it->second.value = value;
        return;
    }
    uint32_t offset = 0;
    if (SArea* area = areaOf(address, 4, offset))
        putU32(area->bytes.data() + offset, value);
}

// Takes the exact base, else returns null. The pointer is to the live bytes: edits do not run the
// written callback, and resizing would change the range areaOf accepts.
std::vector<uint8_t>* CRegisterMap::block(uint32_t base)
{
    auto it = m_areas.find(base);
    return it != m_areas.end() ? &it->second.bytes : nullptr;
}

}  // namespace Dadad::Gvsim
