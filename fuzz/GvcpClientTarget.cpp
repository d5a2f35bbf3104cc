// Fuzz target: the control client's commands answered by a scripted peer on loopback. The input says,
// per command, which answers the peer has sent before the command goes out (they wait in the client's
// socket), so a run is one thread and its outcome the input's alone.
#include "fuzz/FuzzTargets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "GigEStack/Src/GigEProtocol.h"
#include "GigEStack/Src/GvcpCodec.h"
#include "fuzz/FuzzInput.h"

namespace Dadad::Fuzz {
namespace {

using namespace Vorna::QXGenTL;

// Each wait for an answer that is not there costs this; loopback delivers a sent datagram at once.
constexpr unsigned long kAnswerTimeoutUs = 1000;
// A PENDING_ACK makes the client wait what the device says (up to 65 s); capped, so that a run stays
// within the fuzzer's time-out without the client's own bound being the one tested.
constexpr uint16_t kMaxPendingMs = 3;
constexpr int kMaxCommands = 8;
constexpr int kMaxAnswersPerCommand = 4;
// The client's first acknowledged request id; it counts up by one per command.
constexpr uint16_t kFirstRequestId = 4097;

// The device's side: a UDP socket on loopback that sends the scripted answers to the client.
class CLoopbackPeer
{
public:
    CLoopbackPeer()
        : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(local);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return;
        m_port = ntohs(local.sin_port);
    }
    ~CLoopbackPeer()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    uint16_t port() const { return m_port; }
    void send(const std::vector<uint8_t>& datagram, uint16_t toPort) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(toPort);
        sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }

private:
    int m_fd;
    uint16_t m_port = 0;
};

// An answer piece: a flag byte (bit 0: carry the command's request id), then the datagram.
std::vector<uint8_t> answer(CFuzzInput& input, uint16_t requestId)
{
    std::vector<uint8_t> datagram = input.piece();
    if (datagram.empty())
        return datagram;
    const uint8_t flag = datagram.front();
    datagram.erase(datagram.begin());
    if ((flag & 1) != 0 && datagram.size() >= 8) {
        datagram[6] = static_cast<uint8_t>(requestId >> 8);
        datagram[7] = static_cast<uint8_t>(requestId);
    }
    if (datagram.size() >= 12 && datagram[2] == 0 && datagram[3] == GVCP_PENDING_ACK) {
        const auto ms = static_cast<uint16_t>((datagram[10] << 8) | datagram[11]);
        datagram[10] = 0;
        datagram[11] = static_cast<uint8_t>(std::min(ms, kMaxPendingMs));
    }
    return datagram;
}

void runCommand(CGigEProtocol& client, uint8_t kind, CFuzzInput& input)
{
    const uint32_t count = 1 + input.u8() % 8;
    const uint32_t address = 0x0A00u + 4u * input.u8();
    switch (kind % 4) {
    case 0: {
        GvcpReadRegCmd cmd{};
        cmd.count = count;
        for (uint32_t i = 0; i < count; ++i)
            cmd.address[i] = address + 4 * i;
        GvcpReadRegAck ack{};
        uint32_t values = 0;
        client.readReg(cmd, ack, &values);
        break;
    }
    case 1: {
        GvcpWriteRegCmd cmd{};
        cmd.count = count;
        for (uint32_t i = 0; i < count; ++i)
            cmd.pair[i] = GvcpRegPair{address + 4 * i, i};
        GvcpWriteRegAck ack{};
        client.writeReg(cmd, ack);
        break;
    }
    case 2: {
        GvcpReadMemCmd cmd{};
        cmd.address = address;
        cmd.count = static_cast<uint16_t>(4 * count * 16);
        GvcpReadMemAck ack{};
        client.readMemory(cmd, ack);
        break;
    }
    default: {
        GvcpWriteMemCmd cmd{};
        cmd.address = address;
        cmd.header.length = static_cast<uint16_t>(4 + 4 * count);
        GvcpWriteMemAck ack{};
        client.writeMemory(cmd, ack);
        break;
    }
    }
}

}  // namespace

int gvcpClient(const uint8_t* data, size_t size)
{
    CLoopbackPeer peer;
    if (peer.port() == 0)
        return 0;
    CGigEProtocol client;
    if (client.setLocalAddr("127.0.0.1", 0) != 0 || client.setRemoteAddr("127.0.0.1", peer.port()) != 0)
        return 0;
    client.setTimeout(kAnswerTimeoutUs);
    CFuzzInput input(data, size);
    for (int command = 0; command < kMaxCommands && !input.empty(); ++command) {
        const uint8_t kind = input.u8();
        const int answers = input.u8() % (kMaxAnswersPerCommand + 1);
        const auto requestId = static_cast<uint16_t>(kFirstRequestId + command);
        for (int i = 0; i < answers; ++i)
            peer.send(answer(input, requestId), client.getIPPort());
        runCommand(client, kind, input);
    }
    return 0;
}

}  // namespace Dadad::Fuzz
