// A minimal GVCP client for tests that need a camera's registers: READREG, WRITEREG, READMEM and
// WRITEMEM to one fake camera inside the test network. A test helper, not the library's client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Dadad::Test {

// Owns:      one UDP socket to the camera's port 3956, from open() to the destructor, and while it
//            holds control privilege a heartbeat thread that reads the privilege register every second.
// Calls in:  thread-safe; every command waits for its acknowledge under m_commandMutex, so the
//            heartbeat and the test's commands never interleave on the socket.
// Writes:    take control privilege (CCP register 0x0A00 := 2) first, since the camera ignores writes
//            from a client without it; the destructor gives it back.
// Bounds:    each command is tried 3 times with a 300 ms wait for its acknowledge.
class CGvcpTestClient
{
public:
    explicit CGvcpTestClient(std::string cameraIp);
    ~CGvcpTestClient();
    CGvcpTestClient(const CGvcpTestClient&) = delete;
    CGvcpTestClient& operator=(const CGvcpTestClient&) = delete;

    // False when the address is not a dotted IPv4 address or the socket cannot be made.
    bool open();

    bool readRegister(uint32_t address, uint32_t& value);
    bool writeRegister(uint32_t address, uint32_t value);
    // Any address and count: split into aligned READMEM/WRITEMEM commands of at most 512 bytes
    // (a write of an unaligned range reads the bytes around it first).
    bool readMemory(uint32_t address, uint8_t* data, size_t count);
    bool writeMemory(uint32_t address, const uint8_t* data, size_t count);

    bool takeControl();
    void releaseControl();

private:
    static constexpr uint32_t kControlRegister = 0x0A00;
    static constexpr size_t kMaxChunk = 512;

    // One command with its acknowledge; false on a timeout, a foreign answer or a non-zero status.
    bool transact(uint16_t command, const std::vector<uint8_t>& payload, std::vector<uint8_t>& answer);
    bool readAligned(uint32_t address, uint8_t* data, size_t count);
    bool writeAligned(uint32_t address, const uint8_t* data, size_t count);
    void heartbeat();

    std::string m_cameraIp;
    int m_socket = -1;
    std::mutex m_commandMutex;
    uint16_t m_requestId = 0;     // guarded by m_commandMutex
    std::mutex m_privilegeMutex;  // held through a whole take or release, before m_controlMutex
    std::mutex m_controlMutex;
    std::condition_variable m_wake;
    bool m_controlling = false;  // guarded by m_controlMutex
    bool m_stopping = false;     // guarded by m_controlMutex
    std::thread m_heartbeat;
};

}  // namespace Dadad::Test
