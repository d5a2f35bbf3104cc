// A minimal GVCP and GVSP peer for the simulator's in-process tests: a control client and a stream
// sink on loopback, every wait bounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>

namespace Dadad::Test {

using Bytes = std::vector<uint8_t>;

// One UDP socket bound to 127.0.0.1 (or a given loopback address) on a free port.
class CUdpPeer
{
public:
    explicit CUdpPeer(const std::string& address = "127.0.0.1");
    ~CUdpPeer();
    CUdpPeer(const CUdpPeer&) = delete;
    CUdpPeer& operator=(const CUdpPeer&) = delete;

    uint16_t port() const;
    uint32_t ip() const;  // host order
    bool sendTo(const Bytes& data, const std::string& ip, uint16_t port) const;
    // One datagram, or empty after timeoutMs; `from` receives the sender's port when given.
    Bytes receive(int timeoutMs, uint16_t* fromPort = nullptr, uint32_t* fromIp = nullptr) const;

private:
    int m_fd = -1;
};

// GVCP commands to one device, with its own request ids.
class CGvcpClient : public CUdpPeer
{
public:
    CGvcpClient(const std::string& deviceIp, uint16_t devicePort, const std::string& ownAddress = "127.0.0.1")
        : CUdpPeer(ownAddress)
        , m_deviceIp(deviceIp)
        , m_devicePort(devicePort)
    {}

    uint16_t nextId() { return m_id = static_cast<uint16_t>(m_id == 0xFFFF ? 1 : m_id + 1); }
    void retarget(const std::string& ip) { m_deviceIp = ip; }
    bool send(const Bytes& command) const { return sendTo(command, m_deviceIp, m_devicePort); }
    // Sends and returns the first answer with the command's request id (PENDING_ACKs skipped), or
    // empty after timeoutMs.
    Bytes transact(const Bytes& command, int timeoutMs = 1000) const;

    // Status of the answer (0x9000 when none came); values in host order.
    uint16_t readRegs(const std::vector<uint32_t>& addresses, std::vector<uint32_t>& values);
    uint16_t readReg(uint32_t address, uint32_t& value);
    uint16_t writeRegs(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, uint16_t* index = nullptr);
    uint16_t writeReg(uint32_t address, uint32_t value) { return writeRegs({{address, value}}); }
    uint16_t readMem(uint32_t address, uint16_t count, Bytes& data);
    uint16_t writeMem(uint32_t address, const Bytes& data);

private:
    std::string m_deviceIp;
    uint16_t m_devicePort;
    uint16_t m_id = 0;
};

// Command bytes.
Bytes gvcpCommand(uint8_t flags, uint16_t command, uint16_t requestId, const Bytes& payload);
void appendU16(Bytes& out, uint16_t value);
void appendU32(Bytes& out, uint32_t value);
void appendU64(Bytes& out, uint64_t value);
uint16_t readU16(const Bytes& in, size_t at);
uint32_t readU32(const Bytes& in, size_t at);
uint64_t readU64(const Bytes& in, size_t at);

}  // namespace Dadad::Test
