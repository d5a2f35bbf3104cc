/*
 * Talks GVCP to a device over a UDP socket: a command is built as big-endian bytes, sent, and
 * matched to its answer by request id. The register and memory calls encode their arguments with
 * the append functions, add the 8-byte header through gvcpCommand and pass the result to transact.
 * They return the status from the answer's first two bytes, or 0x9000 when no answer came. The
 * read functions give 0 past the end of the data, so a short answer decodes without a length check
 * at each use.
 */
#include "GvcpPeer.h"

#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Dadad::Test {

void appendU16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void appendU32(Bytes& out, uint32_t value)
{
    appendU16(out, static_cast<uint16_t>(value >> 16));
    appendU16(out, static_cast<uint16_t>(value));
}

void appendU64(Bytes& out, uint64_t value)
{
    appendU32(out, static_cast<uint32_t>(value >> 32));
    appendU32(out, static_cast<uint32_t>(value));
}

// Big-endian, and 0 when fewer than two bytes are left at the position. The wider readers are
// built on this one, so a half that is cut off reads as zero: the two bytes 12 34 read as 32 bits
// give 0x12340000.
uint16_t readU16(const Bytes& in, size_t at)
{
    return at + 2 <= in.size() ? static_cast<uint16_t>(in[at] << 8 | in[at + 1]) : 0;
}

uint32_t readU32(const Bytes& in, size_t at)
{
    return uint32_t(readU16(in, at)) << 16 | readU16(in, at + 2);
}

uint64_t readU64(const Bytes& in, size_t at)
{
    return uint64_t(readU32(in, at)) << 32 | readU32(in, at + 4);
}

Bytes gvcpCommand(uint8_t flags, uint16_t command, uint16_t requestId, const Bytes& payload)
{
    Bytes out = {0x42, flags};
    appendU16(out, command);
    // The length field counts the payload without the header: a READREG of one address carries 4
    // here and is 12 bytes long in all.
    appendU16(out, static_cast<uint16_t>(payload.size()));
    appendU16(out, requestId);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

CUdpPeer::CUdpPeer(const std::string& address)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind lets the kernel pick a free one; port() asks the socket for it
    // afterwards.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // 4 MiB, so that a burst of stream packets can queue while the test is busy. SO_RCVBUFFORCE
    // may exceed the system's limit but needs CAP_NET_ADMIN; without it the default size stays.
    const int bytes = 4 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes));
}

CUdpPeer::~CUdpPeer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

uint16_t CUdpPeer::port() const
{
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

uint32_t CUdpPeer::ip() const
{
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohl(a.sin_addr.s_addr);
}

bool CUdpPeer::sendTo(const Bytes& data, const std::string& ip, uint16_t port) const
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)) ==
           static_cast<ssize_t>(data.size());
}

Bytes CUdpPeer::receive(int timeoutMs, uint16_t* fromPort, uint32_t* fromIp) const
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return {};
    // Larger than any UDP payload over IPv4, so no datagram is cut; the vector shrinks to the
    // received size below.
    Bytes data(65536);
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    const ssize_t got = ::recvfrom(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), &n);
    if (got < 0)
        return {};
    data.resize(static_cast<size_t>(got));
    if (fromPort != nullptr)
        *fromPort = ntohs(a.sin_port);
    if (fromIp != nullptr)
        *fromIp = ntohl(a.sin_addr.s_addr);
    return data;
}

Bytes CGvcpClient::transact(const Bytes& command, int timeoutMs) const
{
    if (!send(command))
        return {};
    const uint16_t id = readU16(command, 6);
    // One deadline covers the whole call, so skipped datagrams use up the wait instead of
    // restarting it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int guard = 0; guard < 1000; ++guard) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        Bytes answer = receive(static_cast<int>(left));
        // The id sits at byte 6 of both command and answer. A late answer to an earlier command
        // has another id and is dropped; a PENDING_ACK (0x0089) has the right id but only
        // announces the real answer, so the wait goes on.
        if (answer.size() >= 8 && readU16(answer, 6) == id && readU16(answer, 2) != 0x0089)
            return answer;
    }
    return {};
}

uint16_t CGvcpClient::readRegs(const std::vector<uint32_t>& addresses, std::vector<uint32_t>& values)
{
    Bytes payload;
    for (uint32_t a : addresses)
        appendU32(payload, a);
    const Bytes answer = transact(gvcpCommand(0x01, 0x0080, nextId(), payload));
    if (answer.size() < 8)
        return 0x9000;
    // Cleared only once an answer is there; after 0x9000 the caller's values are unchanged. Values
    // follow the 8-byte header, so a 16-byte answer yields two, from offsets 8 and 12.
    values.clear();
    for (size_t at = 8; at + 4 <= answer.size(); at += 4)
        values.push_back(readU32(answer, at));
    return readU16(answer, 0);
}

uint16_t CGvcpClient::readReg(uint32_t address, uint32_t& value)
{
    std::vector<uint32_t> values;
    const uint16_t status = readRegs({address}, values);
    value = values.empty() ? 0 : values[0];
    return status;
}

uint16_t CGvcpClient::writeRegs(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, uint16_t* index)
{
    Bytes payload;
    for (const auto& [a, v] : pairs) {
        appendU32(payload, a);
        appendU32(payload, v);
    }
    const Bytes answer = transact(gvcpCommand(0x01, 0x0082, nextId(), payload));
    if (answer.size() < 8)
        return 0x9000;
    // The index is in the last two bytes of a 12-byte answer. A shorter answer gives 0, and no
    // answer leaves the caller's variable as it was.
    if (index != nullptr)
        *index = readU16(answer, 10);
    return readU16(answer, 0);
}

uint16_t CGvcpClient::readMem(uint32_t address, uint16_t count, Bytes& data)
{
    Bytes payload;
    appendU32(payload, address);
    appendU16(payload, 0);
    appendU16(payload, count);
    const Bytes answer = transact(gvcpCommand(0x01, 0x0084, nextId(), payload));
    if (answer.size() < 8)
        return 0x9000;
    // Data starts after the header and the 4-byte echoed address. The min keeps the start within
    // an answer that ends earlier, such as an error with a bare header, which leaves data empty.
    data.assign(answer.begin() + std::min<size_t>(answer.size(), 12), answer.end());
    return readU16(answer, 0);
}

uint16_t CGvcpClient::writeMem(uint32_t address, const Bytes& data)
{
    Bytes payload;
    appendU32(payload, address);
    payload.insert(payload.end(), data.begin(), data.end());
    const Bytes answer = transact(gvcpCommand(0x01, 0x0086, nextId(), payload));
    return answer.size() < 8 ? 0x9000 : readU16(answer, 0);
}

}  // namespace Dadad::Test
