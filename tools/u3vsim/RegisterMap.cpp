/*
 * Keeps areas in a map ordered by base address and resolves each access through areaOf(), which
 * finds the one area holding the whole range and the offset in it. Host accesses through read()
 * and write() then pass the access check and any hook, and answer with a GenCP status; the
 * device's own peek() and poke(), and the value helpers built on them, go straight to the stored
 * bytes. A hook can therefore call poke() on its own area without being called again.
 */
#include "RegisterMap.h"

#include <cstring>

#include "Protocol.h"
#include "Wire.h"

namespace Dadad::U3vsim {

void CRegisterMap::addArea(uint64_t base, size_t size, EAccess access, std::vector<uint8_t> initial, WriteHook write,
                           ReadHook read)
{
    // A base that is already present is reused, and its access, bytes and hooks are all replaced.
    SArea& area = m_areas[base];
    area.access = access;
    area.bytes = std::move(initial);
    area.bytes.resize(size, 0);
    area.write = std::move(write);
    area.read = std::move(read);
}

const CRegisterMap::SArea* CRegisterMap::areaOf(uint64_t address, size_t bytes, uint64_t& offset) const
{
    return const_cast<CRegisterMap*>(this)->areaOf(address, bytes, offset);
}

CRegisterMap::SArea* CRegisterMap::areaOf(uint64_t address, size_t bytes, uint64_t& offset)
{
    // upper_bound() gives the first area that starts past the address, so the one before it is the
    // only candidate as long as areas do not overlap. With areas at 0x100 and 0x200, address 0x104
    // finds 0x200, steps back to 0x100 and gets offset 4.
    auto it = m_areas.upper_bound(address);
    if (it == m_areas.begin())
        return nullptr;
    --it;
    const uint64_t start = address - it->first;
    const size_t size = it->second.bytes.size();
    // in this order, so that nothing overflows whatever the address and length
    if (start >= size || bytes > size - start)
        return nullptr;
    offset = start;
    return &it->second;
}

uint16_t CRegisterMap::read(uint64_t address, uint8_t* out, size_t bytes)
{
    uint64_t offset = 0;
    SArea* area = areaOf(address, bytes, offset);
    if (area == nullptr)
        return Gencp::InvalidAddress;
    if (area->access == EAccess::WriteOnly)
        return Gencp::AccessDenied;
    if (area->read)
        area->read(offset, out, bytes);
    else if (bytes > 0)
        std::memcpy(out, area->bytes.data() + offset, bytes);
    return Gencp::Success;
}

uint16_t CRegisterMap::write(uint64_t address, const uint8_t* data, size_t bytes)
{
    uint64_t offset = 0;
    SArea* area = areaOf(address, bytes, offset);
    if (area == nullptr)
        return Gencp::InvalidAddress;
    if (area->access == EAccess::ReadOnly)
        return Gencp::WriteProtect;
    // The hook's status is the answer, and nothing is stored here: a hook that accepts the data
    // has to store it itself.
    if (area->write)
        return area->write(offset, data, bytes);
    if (bytes > 0)
        std::memcpy(area->bytes.data() + offset, data, bytes);
    return Gencp::Success;
}

bool CRegisterMap::peek(uint64_t address, uint8_t* out, size_t bytes) const
{
    uint64_t offset = 0;
    const SArea* area = areaOf(address, bytes, offset);
    if (area == nullptr)
        return false;
    if (bytes > 0)
        std::memcpy(out, area->bytes.data() + offset, bytes);
    return true;
}

bool CRegisterMap::poke(uint64_t address, const uint8_t* data, size_t bytes)
{
    uint64_t offset = 0;
    SArea* area = areaOf(address, bytes, offset);
    if (area == nullptr)
        return false;
    if (bytes > 0)
        std::memcpy(area->bytes.data() + offset, data, bytes);
    return true;
}

uint32_t CRegisterMap::value32(uint64_t address) const
{
    uint8_t bytes[4] = {};
    // 0 stands both for a stored zero and for an address no area holds; peek() tells them apart.
    return peek(address, bytes, sizeof(bytes)) ? getLe32(bytes) : 0;
}

uint64_t CRegisterMap::value64(uint64_t address) const
{
    uint8_t bytes[8] = {};
    return peek(address, bytes, sizeof(bytes)) ? getLe64(bytes) : 0;
}

void CRegisterMap::setValue32(uint64_t address, uint32_t value)
{
    uint8_t bytes[4];
    putLe32(bytes, value);
    // The result is dropped, so a value for an address outside the areas goes nowhere without
    // notice.
    poke(address, bytes, sizeof(bytes));
}

void CRegisterMap::setValue64(uint64_t address, uint64_t value)
{
    uint8_t bytes[8];
    putLe64(bytes, value);
    poke(address, bytes, sizeof(bytes));
}

std::vector<uint8_t>* CRegisterMap::area(uint64_t base)
{
    // Matches the exact base only, unlike areaOf(). The size of this vector is the size of the
    // area, so resizing it moves the bounds that later accesses are checked against.
    auto it = m_areas.find(base);
    return it != m_areas.end() ? &it->second.bytes : nullptr;
}

}  // namespace Dadad::U3vsim
