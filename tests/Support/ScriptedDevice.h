// A GVCP peer on loopback that answers commands as a test script says, on its own thread: for the
// corners a real device will not produce on demand (chosen statuses, silence, stray answers, delays).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/GvcpPeer.h"

namespace Dadad::Test {

// One received command and where it came from.
struct SReceived
{
    Bytes bytes;
    uint32_t fromIp = 0;  // host order
    uint16_t fromPort = 0;
};

// Owns:      its UDP socket and its thread, from construction to the destructor (which stops and joins).
// Calls out: the script runs on the device's thread for every datagram, after it was recorded.
// Calls in:  received() and reply() are thread-safe.
// Bounds:    the thread polls in 20 ms steps and stops within one step of the destructor.
class CScriptedDevice
{
public:
    using Script = std::function<void(const SReceived& command, CScriptedDevice& device)>;

    explicit CScriptedDevice(Script script, const std::string& address = "127.0.0.1");
    ~CScriptedDevice();
    CScriptedDevice(const CScriptedDevice&) = delete;
    CScriptedDevice& operator=(const CScriptedDevice&) = delete;

    uint16_t port() const { return m_peer.port(); }
    const std::string& address() const { return m_address; }
    void reply(const Bytes& datagram, const SReceived& to) const;
    std::vector<SReceived> received() const;
    // Waits up to timeoutMs until count datagrams arrived.
    bool waitReceived(size_t count, int timeoutMs) const;

private:
    void run();

    const std::string m_address;
    CUdpPeer m_peer;
    Script m_script;
    mutable std::mutex m_mutex;
    std::vector<SReceived> m_received;  // guarded by m_mutex
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An acknowledge: status, code, the payload's length, id, then the payload.
Bytes gvcpAck(uint16_t status, uint16_t ackCode, uint16_t ackId, const Bytes& payload = {});

}  // namespace Dadad::Test
