/*
 * Reads and writes a camera's registers and memory over one connected UDP socket, retrying
 * commands whose acknowledge does not come. Every public access ends in transact, which lets one
 * command at a time onto the socket. Writes first pass through takeControl, which gains the
 * privilege once and starts a heartbeat thread that keeps it; releaseControl stops that thread
 * before giving the privilege back. open must succeed before any command, since transact fails
 * without a socket.
 */
#include "GvcpTestClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Dadad::Test {
namespace {

constexpr uint16_t kGvcpPort = 3956;
constexpr uint16_t kReadRegCommand = 0x0080;
constexpr uint16_t kWriteRegCommand = 0x0082;
constexpr uint16_t kReadMemCommand = 0x0084;
constexpr uint16_t kWriteMemCommand = 0x0086;
constexpr int kAttempts = 3;
constexpr int kAnswerTimeoutMs = 300;

void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    putU16(out, uint16_t(value >> 16));
    putU16(out, uint16_t(value));
}

uint16_t getU16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t getU32(const uint8_t* p)
{
    return (uint32_t(getU16(p)) << 16) | getU16(p + 2);
}

}  // namespace

CGvcpTestClient::CGvcpTestClient(std::string cameraIp)
    : m_cameraIp(std::move(cameraIp))
{}

// Control goes first, because giving it back still needs the socket and the heartbeat thread must
// be joined before its members are destroyed.
CGvcpTestClient::~CGvcpTestClient()
{
    releaseControl();
    if (m_socket >= 0)
        ::close(m_socket);
}

// True does not show that a camera is there: connecting a UDP socket sends nothing and only fixes
// the peer address.
bool CGvcpTestClient::open()
{
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(kGvcpPort);
    if (::inet_pton(AF_INET, m_cameraIp.c_str(), &camera.sin_addr) != 1)
        return false;
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // connected: only the camera's datagrams reach this socket
    return m_socket >= 0 && ::connect(m_socket, reinterpret_cast<const sockaddr*>(&camera), sizeof(camera)) == 0;
}

// Holds m_commandMutex through all attempts, so a silent camera can block other callers for about
// 900 ms (3 times 300 ms). A repeated write may reach the camera twice when only its acknowledge
// was lost.
bool CGvcpTestClient::transact(uint16_t command, const std::vector<uint8_t>& payload, std::vector<uint8_t>& answer)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (m_socket < 0)
        return false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Each attempt gets a new id, so a late answer to the previous one is not taken for this
        // one. Id 0 is left out: 0xFFFF is followed by 1.
        m_requestId = uint16_t(m_requestId == 0xFFFF ? 1 : m_requestId + 1);
        std::vector<uint8_t> packet;
        packet.push_back(0x42);                    // key
        packet.push_back(0x01);                    // flags: acknowledge wanted
        putU16(packet, command);                   // command
        putU16(packet, uint16_t(payload.size()));  // payload length
        putU16(packet, m_requestId);               // request id
        packet.insert(packet.end(), payload.begin(), payload.end());
        if (::send(m_socket, packet.data(), packet.size(), 0) != static_cast<ssize_t>(packet.size()))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        for (int stale = 0; stale < 16; ++stale) {  // answers to earlier attempts are skipped
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd wait{m_socket, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                break;
            // Room for the largest answer asked for here: 8 bytes of header, 4 of address and 512
            // of data make 524.
            uint8_t reply[1024];
            const ssize_t got = ::recv(m_socket, reply, sizeof(reply), 0);
            if (got < 8)
                continue;
            const uint16_t status = getU16(reply);           // status
            const uint16_t acknowledge = getU16(reply + 2);  // answer: the command's code plus one
            const uint16_t length = getU16(reply + 4);       // payload length
            const uint16_t answerId = getU16(reply + 6);     // request id answered
            if (answerId != m_requestId || acknowledge != command + 1)
                continue;
            // A refusal by the camera is final; only missing answers are tried again.
            if (status != 0)
                return false;
            // The smaller of the announced and the received length, so the copy never runs past
            // what arrived.
            const size_t bytes = std::min<size_t>(length, size_t(got) - 8);
            answer.assign(reply + 8, reply + 8 + bytes);
            return true;
        }
    }
    return false;
}

bool CGvcpTestClient::readRegister(uint32_t address, uint32_t& value)
{
    std::vector<uint8_t> payload;
    putU32(payload, address);
    std::vector<uint8_t> answer;
    if (!transact(kReadRegCommand, payload, answer) || answer.size() < 4)
        return false;
    value = getU32(answer.data());
    return true;
}

bool CGvcpTestClient::writeRegister(uint32_t address, uint32_t value)
{
    // The control register is exempt because takeControl writes it through this method while
    // holding m_privilegeMutex; calling takeControl again from here would lock that mutex twice.
    if (address != kControlRegister && !takeControl())
        return false;
    std::vector<uint8_t> payload;
    putU32(payload, address);
    putU32(payload, value);
    std::vector<uint8_t> answer;
    return transact(kWriteRegCommand, payload, answer);
}

// Address and count must be multiples of 4, which readMemory ensures. Chunks of 512 keep every
// later address aligned: 1200 bytes go as 512, 512 and 176.
bool CGvcpTestClient::readAligned(uint32_t address, uint8_t* data, size_t count)
{
    for (size_t done = 0; done < count;) {
        const size_t chunk = std::min(kMaxChunk, count - done);
        std::vector<uint8_t> payload;
        putU32(payload, uint32_t(address + done));  // address
        putU16(payload, 0);                         // reserved
        putU16(payload, uint16_t(chunk));           // count
        std::vector<uint8_t> answer;
        // The answer repeats the 4-byte address before the data, and a shorter one fails the whole
        // read; earlier chunks are then already in the caller's buffer.
        if (!transact(kReadMemCommand, payload, answer) || answer.size() < 4 + chunk)
            return false;
        std::memcpy(data + done, answer.data() + 4, chunk);  // after the echoed address
        done += chunk;
    }
    return true;
}

bool CGvcpTestClient::writeAligned(uint32_t address, const uint8_t* data, size_t count)
{
    if (!takeControl())
        return false;
    for (size_t done = 0; done < count;) {
        const size_t chunk = std::min(kMaxChunk, count - done);
        std::vector<uint8_t> payload;
        putU32(payload, uint32_t(address + done));
        payload.insert(payload.end(), data + done, data + done + chunk);
        std::vector<uint8_t> answer;
        if (!transact(kWriteMemCommand, payload, answer))
            return false;
        done += chunk;
    }
    return true;
}

bool CGvcpTestClient::readMemory(uint32_t address, uint8_t* data, size_t count)
{
    // Widens the range to whole 4-byte words. For address 0x1002 and count 5, start is 0x1000 and
    // span is (2 + 5 + 3) / 4 * 4 = 8; bytes 2 to 6 of those are then copied out.
    const uint32_t start = address & ~3U;
    const size_t span = ((address - start + count + 3) / 4) * 4;
    std::vector<uint8_t> bytes(span);
    if (!readAligned(start, bytes.data(), span))
        return false;
    std::memcpy(data, bytes.data() + (address - start), count);
    return true;
}

bool CGvcpTestClient::writeMemory(uint32_t address, const uint8_t* data, size_t count)
{
    const uint32_t start = address & ~3U;
    const size_t span = ((address - start + count + 3) / 4) * 4;
    std::vector<uint8_t> bytes(span);
    // Only a range that does not cover whole words needs the old contents, so that the
    // neighbouring bytes are written back with their own values. An aligned range of full words
    // skips the read.
    if ((start != address || span != count) && !readAligned(start, bytes.data(), span))
        return false;
    std::memcpy(bytes.data() + (address - start), data, count);
    return writeAligned(start, bytes.data(), span);
}

bool CGvcpTestClient::takeControl()
{
    std::lock_guard<std::mutex> privilege(m_privilegeMutex);
    {
        // Held only for the look at the flag. It must be free again during the register write
        // below, which waits for the camera.
        std::lock_guard<std::mutex> lock(m_controlMutex);
        if (m_controlling)
            return true;
    }
    if (!writeRegister(kControlRegister, 2))  // control access
        return false;
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_controlling = true;
    // Reset before the thread starts; after an earlier release the flag is still true and would
    // end the new heartbeat at once.
    m_stopping = false;
    m_heartbeat = std::thread([this] { heartbeat(); });
    return true;
}

void CGvcpTestClient::releaseControl()
{
    std::lock_guard<std::mutex> privilege(m_privilegeMutex);
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        if (!m_controlling)
            return;
        // Set under the mutex the heartbeat waits with, so the notification cannot slip in between
        // its check of the flag and its sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without m_controlMutex, which the heartbeat needs in order to finish. Joining before
    // the write below also means no heartbeat read follows the release.
    m_heartbeat.join();
    writeRegister(kControlRegister, 0);
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_controlling = false;
}

void CGvcpTestClient::heartbeat()
{
    std::unique_lock<std::mutex> lock(m_controlMutex);
    // the camera drops control after 3 s without traffic; a read each second keeps it
    while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
        // Unlocked during the read, which can take several time-outs; releaseControl can set
        // m_stopping meanwhile, and the next wait_for sees it without sleeping.
        lock.unlock();
        uint32_t privilege = 0;
        readRegister(kControlRegister, privilege);
        lock.lock();
    }
}

}  // namespace Dadad::Test
