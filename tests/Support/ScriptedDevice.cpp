/*
 * A background thread polls a UDP socket, records what arrives and hands it to the script, which
 * may answer through reply(). Test threads see the record through received() and waitReceived(),
 * shared under m_mutex. Entries are added and not removed, so counts run from construction.
 */
#include "ScriptedDevice.h"

#include <chrono>

#include <arpa/inet.h>

namespace Dadad::Test {

// The thread starts in the last initializer, when the socket, script and mutex it uses already
// exist.
CScriptedDevice::CScriptedDevice(Script script, const std::string& address)
    : m_address(address)
    , m_peer(address)
    , m_script(std::move(script))
    , m_thread([this] { run(); })
{}

CScriptedDevice::~CScriptedDevice()
{
    m_stop = true;
    m_thread.join();
}

void CScriptedDevice::run()
{
    while (!m_stop.load()) {
        SReceived got;
        got.bytes = m_peer.receive(20, &got.fromPort, &got.fromIp);
        if (got.bytes.empty())
            continue;
        {
            // The lock ends before the script runs, so a script can call received() without
            // deadlock; a waiter may see the command before its reply is sent.
            std::lock_guard<std::mutex> guard(m_mutex);
            m_received.push_back(got);
        }
        if (m_script)
            m_script(got, *this);
    }
}

void CScriptedDevice::reply(const Bytes& datagram, const SReceived& to) const
{
    in_addr a{};
    a.s_addr = htonl(to.fromIp);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof(text));
    m_peer.sendTo(datagram, text, to.fromPort);
}

std::vector<SReceived> CScriptedDevice::received() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

bool CScriptedDevice::waitReceived(size_t count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_received.size() >= count)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

Bytes gvcpAck(uint16_t status, uint16_t ackCode, uint16_t ackId, const Bytes& payload)
{
    Bytes out;
    appendU16(out, status);
    appendU16(out, ackCode);
    // Counts the payload alone: 4 bytes of payload give length 4 in a 12-byte datagram.
    appendU16(out, static_cast<uint16_t>(payload.size()));
    appendU16(out, ackId);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace Dadad::Test
