/*
 * Plays the register and memory side of a GVCP camera: datagrams received by the scripted device
 * go to answer() on that device's thread, which decodes them, reads or changes the maps and the
 * memory area, and sends the acknowledge. Test threads change the same state through the setters,
 * so both sides take m_mutex. The command log stays in the scripted device; here is kept just a
 * mark of how many entries count as cleared.
 */
#include "RegisterCamera.h"

#include <algorithm>

namespace Dadad::Test {

namespace {

constexpr uint16_t kReadReg = 0x0080;
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint16_t kReadMem = 0x0084;
constexpr uint16_t kWriteMem = 0x0086;

}  // namespace

// The thread can deliver a command before m_device is assigned, so the script works on the device
// passed as self and not on m_device.
CRegisterCamera::CRegisterCamera()
    : m_device(std::make_unique<CScriptedDevice>(
          [this](const SReceived& command, CScriptedDevice& self) { answer(command, self); }))
{}

CRegisterCamera::~CRegisterCamera()
{
    m_device.reset();
}

const std::string& CRegisterCamera::address() const
{
    return m_device->address();
}

uint16_t CRegisterCamera::port() const
{
    return m_device->port();
}

void CRegisterCamera::set(uint32_t address, uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_registers[address] = value;
}

uint32_t CRegisterCamera::get(uint32_t address) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_registers.find(address);
    return found != m_registers.end() ? found->second : 0;
}

void CRegisterCamera::setFirstAddressOnly(bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_firstOnly = on;
}

void CRegisterCamera::setStatus(uint32_t address, uint16_t status)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_statuses[address] = status;
}

void CRegisterCamera::setSilent(bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_silent = on;
}

void CRegisterCamera::setMemory(uint32_t base, const Bytes& bytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_memoryBase = base;
    m_memory = bytes;
}

Bytes CRegisterCamera::memory() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_memory;
}

uint32_t CRegisterCamera::memoryBase() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_memoryBase;
}

std::vector<SReceived> CRegisterCamera::commands() const
{
    std::vector<SReceived> all = m_device->received();
    std::lock_guard<std::mutex> guard(m_mutex);
    // The log was copied before the lock, so a clearCommands() in between can put the mark beyond
    // its end; with 5 entries copied and a mark of 7, the min erases 5.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(m_ignoredBefore, all.size())));
    return all;
}

size_t CRegisterCamera::count(uint16_t command) const
{
    size_t n = 0;
    for (const SReceived& r : commands())
        n += readU16(r.bytes, 2) == command ? 1 : 0;
    return n;
}

void CRegisterCamera::clearCommands()
{
    const size_t seen = m_device->received().size();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_ignoredBefore = seen;
}

void CRegisterCamera::answer(const SReceived& command, CScriptedDevice& self)
{
    const Bytes& in = command.bytes;
    if (in.size() < 8 || in[0] != 0x42)
        return;
    const bool wantsAck = (in[1] & 0x01) != 0;
    const uint16_t code = readU16(in, 2);
    const uint16_t length = readU16(in, 4);
    const uint16_t id = readU16(in, 6);
    // The stated length is cut to the bytes that arrived: a header claiming 12 with 8 present
    // gives 8, thus two READREG addresses.
    const size_t payload = std::min<size_t>(length, in.size() - 8);
    // Held until the reply is sent, so once setSilent(true) has returned no further acknowledge
    // goes out.
    std::lock_guard<std::mutex> guard(m_mutex);
    Bytes out;
    uint16_t status = 0;
    if (code == kReadReg) {
        size_t n = payload / 4;
        if (m_firstOnly)
            n = std::min<size_t>(n, 1);
        for (size_t i = 0; i < n && status == 0; ++i) {
            const uint32_t address = readU32(in, 8 + 4 * i);
            if (const auto s = m_statuses.find(address); s != m_statuses.end() && s->second != 0) {
                status = s->second;
                out.clear();
                break;
            }
            const auto found = m_registers.find(address);
            appendU32(out, found != m_registers.end() ? found->second : 0);
        }
    } else if (code == kWriteReg) {
        size_t n = payload / 8;
        if (m_firstOnly)
            n = std::min<size_t>(n, 1);
        // Pairs before a refused one stay written and index counts them: with the second of three
        // refused, the acknowledge carries its status and index 1.
        uint16_t index = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t address = readU32(in, 8 + 8 * i);
            if (const auto s = m_statuses.find(address); s != m_statuses.end() && s->second != 0) {
                status = s->second;
                break;
            }
            m_registers[address] = readU32(in, 12 + 8 * i);
            ++index;
        }
        appendU16(out, 0);
        appendU16(out, index);
    } else if (code == kReadMem) {
        const uint32_t address = readU32(in, 8);
        const uint16_t bytes = readU16(in, 14);
        appendU32(out, address);
        for (uint32_t i = 0; i < bytes; ++i) {
            const uint64_t at = uint64_t(address) + i - m_memoryBase;
            // Bytes outside the area read 0: with base 0x1000, reading 4 bytes at 0x0FFE gives two
            // zeros, then the area's first two bytes.
            out.push_back(address + i >= m_memoryBase && at < m_memory.size() ? m_memory[at] : 0);
        }
    } else if (code == kWriteMem) {
        const uint32_t address = readU32(in, 8);
        const size_t bytes = payload >= 4 ? payload - 4 : 0;
        for (size_t i = 0; i < bytes; ++i) {
            const uint64_t at = uint64_t(address) + i - m_memoryBase;
            if (address + i < m_memoryBase)
                continue;
            // A write past the end grows the area and zeroes the gap: 2 bytes at offset 6 of a
            // 4-byte area leave it 8 long, with offsets 4 and 5 zero.
            if (at >= m_memory.size())
                m_memory.resize(at + 1, 0);
            m_memory[at] = in[12 + i];
        }
        appendU16(out, 0);
        appendU16(out, static_cast<uint16_t>(bytes));
    } else {
        return;
    }
    // Comes after the command was carried out, so writes take effect even during silence or when
    // no acknowledge was requested.
    if (m_silent || !wantsAck)
        return;
    self.reply(gvcpAck(status, static_cast<uint16_t>(code + 1), id, out), command);
}

}  // namespace Dadad::Test
