// A scripted GVCP camera on loopback with a register map and a memory area, and switches for the answers
// real devices give in their corners (multi-address commands answered for the first address only, chosen
// statuses, silence). For device-layer tests that need such answers on demand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Support/GvcpPeer.h"
#include "Support/ScriptedDevice.h"

namespace Dadad::Test {

// Owns:      its scripted device (socket and thread), from construction to the destructor.
// Calls in:  every member is thread-safe; the answers follow the settings at the time a command arrives.
// Registers not set read 0; memory reads and writes go to one byte area at memoryBase().
class CRegisterCamera
{
public:
    CRegisterCamera();
    ~CRegisterCamera();
    CRegisterCamera(const CRegisterCamera&) = delete;
    CRegisterCamera& operator=(const CRegisterCamera&) = delete;

    const std::string& address() const;
    uint16_t port() const;

    void set(uint32_t address, uint32_t value);
    uint32_t get(uint32_t address) const;
    // Multi-address READREG and WRITEREG answered (and WRITEREG carried out) for the first address only,
    // as the fake camera does.
    void setFirstAddressOnly(bool on);
    // Commands touching this register get this status (the register is not written).
    void setStatus(uint32_t address, uint16_t status);
    // No answer at all while on (the commands are still recorded).
    void setSilent(bool on);

    void setMemory(uint32_t base, const Bytes& bytes);
    Bytes memory() const;
    uint32_t memoryBase() const;

    // Every command received, oldest first.
    std::vector<SReceived> commands() const;
    // Commands with this command code.
    size_t count(uint16_t command) const;
    void clearCommands();

private:
    void answer(const SReceived& command, CScriptedDevice& self);

    mutable std::mutex m_mutex;
    std::map<uint32_t, uint32_t> m_registers;   // guarded by m_mutex
    std::map<uint32_t, uint16_t> m_statuses;    // guarded by m_mutex
    bool m_firstOnly = false;                   // guarded by m_mutex
    bool m_silent = false;                      // guarded by m_mutex
    uint32_t m_memoryBase = 0;                  // guarded by m_mutex
    Bytes m_memory;                             // guarded by m_mutex
    size_t m_ignoredBefore = 0;                 // commands cleared; guarded by m_mutex
    std::unique_ptr<CScriptedDevice> m_device;  // last: its thread stops before the state goes
};

}  // namespace Dadad::Test
