#include "GigEStack/Src/GigEProtocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <Infra/Error.h>
#include <Infra/Time.h>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GigETools.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

constexpr unsigned short kFirstRequestId = 4097;
constexpr unsigned short kLastRequestId = 59999;
constexpr unsigned short kFirstUnackRequestId = 60001;
constexpr unsigned long kDefaultTimeoutUs = 1000000;
constexpr unsigned short kRetryCount = 3;
constexpr uint32_t kRecvBufferBytes = 1024;
constexpr size_t kEventBufferBytes = 576;
// The largest command record: a WRITEREG of 136 pairs.
constexpr size_t kCommandBytes = kGvcpHeaderBytes + 8 * kGvcpMaxRegisters;
using CommandBytes = uint8_t[kCommandBytes];

// Stamps a command's header (key, command code, the request id given) and encodes the command: its size,
// 0 when it does not encode. The caller sets what differs per command (length, flag) beforehand.
template <typename TCmd>
size_t encodeCommand(TCmd& cmd, uint16_t command, unsigned short requestId, CommandBytes& bytes)
{
    cmd.header.key = kGvcpKey;
    cmd.header.command = command;
    cmd.header.reqId = requestId;
    return gvcpEncode(cmd, bytes, sizeof(bytes));
}

// Datagrams one try takes before it gives up and sends again: stale answers are dropped, so a peer
// that floods the socket cannot hold a command beyond its time budget either.
constexpr int kMaxDatagramsPerTry = 256;
// A command the device announces as pending (PENDING_ACK) waits what the device announces, but its whole
// wait stays within this many times the device's pending time-out (its register, when known) and never
// beyond the ceiling: a device that keeps a command pending for ever would otherwise hold the command
// mutex, and with it the heartbeat and every other caller, for minutes.
constexpr unsigned long kPendingTimeoutFactor = 3;
constexpr unsigned long kMaxCommandWaitUs = 10000000;
// Dropped answers logged as warnings before they go to the trace level.
constexpr uint64_t kLoggedDroppedAnswers = 10;
// Receives of one discovery window, however fast a socket fails or a flood arrives.
constexpr int kMaxDiscoveryReceives = 4096;
// Foreign datagrams on the message channel logged as warnings before they go to the trace level.
constexpr unsigned int kLoggedDroppedEvents = 10;

void recordSocketError(const char* text)
{
    KXLOG_ERROR("%s", text);
    Infra::setErrMsg(6, text);
    Infra::setLastError(6);
}

// Sends to the limited broadcast from the card's address while the socket is bound to the wildcard one:
// without a source, a broadcast takes the default route's card, or fails where there is no default route.
bool sendBroadcastFrom(int fd, const uint8_t* data, size_t size, const std::string& cardIp)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    iovec part{const_cast<uint8_t*>(data), size};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof(to);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    in_addr source{};
    if (::inet_pton(AF_INET, cardIp.c_str(), &source) == 1 && source.s_addr != htonl(INADDR_ANY)) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = source;
        std::memcpy(CMSG_DATA(header), &info, sizeof(info));
    }
    return fd >= 0 && ::sendmsg(fd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Waits up to timeoutUs for the socket to become readable; true when it did.
bool waitReadable(int fd, unsigned long timeoutUs)
{
    if (fd < 0 || fd >= FD_SETSIZE)
        return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
    wait.tv_usec = static_cast<suseconds_t>(timeoutUs % 1000000);
    const int ready = ::select(fd + 1, &readable, nullptr, nullptr, &wait);
    if (ready == 0) {
        KXLOG_TRACE("select timeout");
        return false;
    }
    if (ready < 0) {
        KXLOG_TRACE("select error");
        return false;
    }
    return true;
}

int receiveOn(RQN::CSockDgram& socket, char* buffer, unsigned long length, RQN::CSockAddr* from,
              unsigned long timeoutUs)
{
    if (!waitReadable(socket.GetHandle(), timeoutUs))
        return -1;
    const int received =
        socket.Recv(buffer, static_cast<unsigned int>(std::min<unsigned long>(length, 0xFFFFFFFFu)), from);
    return received > 0 ? received : -1;
}

std::string dotted(unsigned int ip)
{
    char text[16] = {};
    CGigETools::netip_ntoa(ip, text, sizeof(text));
    return text;
}

// What is left at now of spanUs from start (microsecond clock), 0 once it has passed.
unsigned long remainingUs(unsigned long start, unsigned long spanUs, unsigned long now)
{
    const unsigned long elapsed = now - start;
    return elapsed < spanUs ? spanUs - elapsed : 0;
}

}  // namespace

CGigEProtocol::CGigEProtocol()
    : m_recvBuffer(new uint8_t[kRecvBufferBytes]())
    , m_recvBufferSize(kRecvBufferBytes)
    , m_recvBytes(0)
    , m_controlSocket()
    , m_broadcastSocket()
    , m_remoteAddr()
    , m_commandMutex()
    , m_sendMutex()
    , m_requestId(kFirstRequestId)
    , m_unackRequestId(kFirstUnackRequestId)
    , m_retryCount(kRetryCount)
    , m_answerTimeoutUs(kDefaultTimeoutUs)
    , m_localIp()
    , m_localPort(0)
    , m_eventSourceIp(0)
    , m_droppedEvents(0)
    , m_pendingTimeoutMs(0)
    , m_droppedAnswers(0)
{}

CGigEProtocol::~CGigEProtocol()
{
    m_controlSocket.Close();
    m_broadcastSocket.Close();
}

int CGigEProtocol::setRemoteAddr(const char* ip, int port)
{
    Guard guard(m_sendMutex);
    int result = m_remoteAddr.SetAddr(ip, static_cast<unsigned short>(port));
    // an address that does not resolve would leave 255.255.255.255, which the socket takes for broadcast
    if (result == 0)
        result = m_controlSocket.SetRemote(&m_remoteAddr);
    if (result != 0) {
        char text[512];
        std::snprintf(text, sizeof(text), "set remote socket error(%d), pszAddr(%s), port(%d)", result,
                      ip != nullptr ? ip : "", port);
        recordSocketError(text);
    }
    return result;
}

int CGigEProtocol::setLocalAddr(const char* ip, int port)
{
    Guard guard(m_sendMutex);
    m_controlSocket.Close();
    const RQN::CSockAddrIPv4 local(ip, static_cast<unsigned short>(port));
    const int result = m_controlSocket.Open(&local, true);
    if (result != 0) {
        char text[512];
        std::snprintf(text, sizeof(text), "open socket error(%d), pszAddr(%s), port(%d)", result,
                      ip != nullptr ? ip : "", port);
        recordSocketError(text);
        return result;
    }
    if (port == 0) {
        RQN::CSockAddrIPv4 bound;
        m_localIp = ip != nullptr ? ip : "";
        m_localPort = m_controlSocket.GetLocalAddr(&bound) == 0 ? bound.GetPort() : 0;
    }
    return 0;
}

int CGigEProtocol::setLocalAddrBroadcast(const char* ip, int port)
{
    Guard guard(m_sendMutex);
    const RQN::CSockAddrIPv4 local(ip, static_cast<unsigned short>(port));
    const int result = m_broadcastSocket.Open(&local, true);
    if (result != 0) {
        char text[512];
        std::snprintf(text, sizeof(text), "open socket Broadcast error(%d), pszAddr(%s), port(%d)", result,
                      ip != nullptr ? ip : "", port);
        recordSocketError(text);
    }
    return result;
}

unsigned int CGigEProtocol::sendData(const char* data, unsigned long length, RQN::CSockAddr* to)
{
    Guard guard(m_sendMutex);
    return static_cast<unsigned int>(
        m_controlSocket.Send(data, static_cast<unsigned int>(std::min<unsigned long>(length, 0xFFFFFFFFu)), to));
}

int CGigEProtocol::recvData(char* buffer, unsigned long length, RQN::CSockAddr* from)
{
    return receiveOn(m_controlSocket, buffer, length, from, m_answerTimeoutUs.load());
}

int CGigEProtocol::recvBroadcastData(char* buffer, unsigned long length, RQN::CSockAddr* from)
{
    return receiveOn(m_broadcastSocket, buffer, length, from, m_answerTimeoutUs.load());
}

unsigned long CGigEProtocol::getTimeout() const
{
    return m_answerTimeoutUs.load();
}

void CGigEProtocol::setTimeout(unsigned long timeoutUs)
{
    Guard guard(m_commandMutex);
    m_answerTimeoutUs = timeoutUs;
}

void CGigEProtocol::setPendingTimeout(unsigned long ms)
{
    m_pendingTimeoutMs = ms;
}

unsigned long CGigEProtocol::pendingTimeout() const
{
    return m_pendingTimeoutMs.load();
}

uint64_t CGigEProtocol::droppedAnswers() const
{
    return m_droppedAnswers.load();
}

unsigned int CGigEProtocol::getIpAddress()
{
    Guard guard(m_sendMutex);
    RQN::CSockAddrIPv4 local;
    return m_controlSocket.GetLocalAddr(&local) == 0 ? local.GetIp() : 0;
}

unsigned short CGigEProtocol::getIPPort()
{
    Guard guard(m_sendMutex);
    RQN::CSockAddrIPv4 local;
    return m_controlSocket.GetLocalAddr(&local) == 0 ? local.GetPort() : 0;
}

unsigned short CGigEProtocol::increaseID(bool unacknowledged)
{
    if (unacknowledged) {
        unsigned short current = m_unackRequestId.load();
        unsigned short next = 0;
        do {
            next = static_cast<unsigned short>(current + 1);
            if (next == 0)
                next = kFirstUnackRequestId;
        } while (!m_unackRequestId.compare_exchange_weak(current, next));
        return current;
    }
    unsigned short current = m_requestId.load();
    unsigned short next = 0;
    do {
        next = current + 1u <= kLastRequestId ? static_cast<unsigned short>(current + 1) : kFirstRequestId;
    } while (!m_requestId.compare_exchange_weak(current, next));
    return current;
}

CGigEProtocol::SPeer CGigEProtocol::remotePeer()
{
    Guard guard(m_sendMutex);
    return SPeer{m_remoteAddr.GetIp(), m_remoteAddr.GetPort()};
}

int CGigEProtocol::receiveAnswer(const SPeer& expected, bool anySender, const SPeer* alternative)
{
    RQN::CSockAddrIPv4 sender;
    const int received = recvData(reinterpret_cast<char*>(m_recvBuffer.get()), m_recvBufferSize, &sender);
    if (received <= 0)
        return -1;
    m_recvBytes = static_cast<size_t>(received);
    const SPeer from{sender.GetIp(), sender.GetPort()};
    const auto same = [&from](const SPeer& peer) { return peer.ip == from.ip && peer.port == from.port; };
    if (anySender || same(expected) || (alternative != nullptr && same(*alternative)))
        return received;
    KXLOG_WARN("drop %d bytes from %s:%u, the command went to %s:%u", received, dotted(from.ip).c_str(), from.port,
               dotted(expected.ip).c_str(), expected.port);
    return 0;
}

unsigned long CGigEProtocol::commandBudgetUs(unsigned long answerTimeoutUs) const
{
    const unsigned long plainUs =
        answerTimeoutUs > ULONG_MAX / m_retryCount ? ULONG_MAX : answerTimeoutUs * m_retryCount;
    const unsigned long pendingMs = m_pendingTimeoutMs.load();
    // compared before multiplying, so that no setting overflows; unknown, only the ceiling bounds it
    const unsigned long pendingUs = pendingMs == 0 || pendingMs >= kMaxCommandWaitUs / (1000 * kPendingTimeoutFactor)
                                        ? kMaxCommandWaitUs
                                        : pendingMs * 1000 * kPendingTimeoutFactor;
    return std::max(plainUs, pendingUs);
}

CGigEProtocol::EAnswer CGigEProtocol::classifyAnswer(unsigned short requestId, uint16_t ackCode,
                                                     unsigned long& completionUs) const
{
    GvcpAckHeader header{};
    if (!gvcpDecode(m_recvBuffer.get(), m_recvBytes, header) || header.ackId != requestId)
        return EAnswer::kOther;
    GvcpPendingACK pending{};
    if (header.ackCode == GVCP_PENDING_ACK && gvcpDecode(m_recvBuffer.get(), m_recvBytes, pending)) {
        completionUs = static_cast<unsigned long>(pending.timeToCompletion) * 1000;
        return EAnswer::kPending;
    }
    if (header.ackCode != ackCode)
        return EAnswer::kOther;
    return gvcpAckComplete(m_recvBuffer.get(), m_recvBytes) ? EAnswer::kOwn : EAnswer::kMalformed;
}

void CGigEProtocol::dropAnswer(const char* why, unsigned short requestId)
{
    GvcpAckHeader header{};
    gvcpDecode(m_recvBuffer.get(), m_recvBytes, header);
    const uint64_t dropped = ++m_droppedAnswers;
    if (dropped <= kLoggedDroppedAnswers)
        KXLOG_WARN("drop %s answer (ack id %u, code 0x%04x, %zu bytes) to request %u", why,
                   static_cast<unsigned>(header.ackId), static_cast<unsigned>(header.ackCode), m_recvBytes,
                   static_cast<unsigned>(requestId));
    else
        KXLOG_TRACE("drop %s answer (ack id %u) to request %u", why, static_cast<unsigned>(header.ackId),
                    static_cast<unsigned>(requestId));
}

// One acknowledged command under the command mutex (held by the caller). Only the command's own
// acknowledge or PENDING_ACK counts: another answer (a stale one from a device's backlog, a foreign id
// or code) is dropped and the try goes on listening, so that it neither ends the try nor stops the
// command being sent again. A malformed or cut acknowledge of the command is dropped too and ends the
// try, as the device answers each send once. accept() decodes the receive buffer into the caller's
// record; false for a malformed one. The whole wait stays within commandBudgetUs. Returns whether the
// acknowledge came; statusOut becomes 0x9000 when it did not.
template <typename TAccept>
bool CGigEProtocol::runTransaction(const uint8_t* command, size_t commandBytes, unsigned short requestId,
                                   uint16_t ackCode, const char* what, unsigned long logAddress, uint16_t& statusOut,
                                   TAccept accept)
{
    const unsigned long savedTimeoutUs = m_answerTimeoutUs.load();
    const unsigned long budgetUs = commandBudgetUs(savedTimeoutUs);
    const unsigned long commandStart = Infra::CTime::getCurrentMicroSecond();
    const SPeer device = remotePeer();
    unsigned long tryWaitUs = savedTimeoutUs;  // a PENDING_ACK lengthens it for the rest of the command
    bool pendingSeen = false;                  // the device works on it: a second send would queue it again
    bool answered = false;
    bool budgetSpent = false;
    for (int attempt = 0; attempt < m_retryCount && !answered && !budgetSpent; ++attempt) {
        if (!pendingSeen) {
            sendData(reinterpret_cast<const char*>(command), commandBytes, nullptr);
            if (attempt > 0)
                KXLOG_WARN("%s(0x%lx) failed! Retry (%d) times.", what, logAddress, attempt);
        }
        unsigned long tryStart = Infra::CTime::getCurrentMicroSecond();
        bool pending = false;
        for (int datagrams = 0; datagrams < kMaxDatagramsPerTry; ++datagrams) {
            const unsigned long now = Infra::CTime::getCurrentMicroSecond();
            const unsigned long waitUs =
                std::min(remainingUs(tryStart, tryWaitUs, now), remainingUs(commandStart, budgetUs, now));
            if (waitUs == 0)
                break;
            m_answerTimeoutUs = waitUs;
            const int got = receiveAnswer(device, false, nullptr);
            if (got < 0) {
                if (pending)
                    KXLOG_WARN("Already receive padding. Then recvData fail, and break the circle");
                break;
            }
            if (got == 0)
                continue;  // not from the device: not an answer at all
            unsigned long completionUs = 0;
            const EAnswer answer = classifyAnswer(requestId, ackCode, completionUs);
            if (answer == EAnswer::kPending) {
                if (completionUs > savedTimeoutUs)
                    tryWaitUs = std::max(tryWaitUs, completionUs + 10000);
                tryStart = Infra::CTime::getCurrentMicroSecond();
                KXLOG_DETAIL("receive panding timeout acknowledge");
                pending = pendingSeen = true;
            } else if (answer == EAnswer::kOther) {
                dropAnswer("a stale or foreign", requestId);
            } else {
                answered = answer == EAnswer::kOwn && accept();
                if (!answered)
                    dropAnswer("a malformed", requestId);
                break;
            }
        }
        budgetSpent = remainingUs(commandStart, budgetUs, Infra::CTime::getCurrentMicroSecond()) == 0;
        if (!answered && attempt + 1 < m_retryCount && !budgetSpent)
            KXLOG_WARN("receive %s(0x%lx) answer failed! Retry (%d) times.", what, logAddress, attempt + 1);
    }
    if (!answered && budgetSpent && pendingSeen)
        KXLOG_WARN("%s(0x%lx) still pending after %lu ms: given up", what, logAddress, budgetUs / 1000);
    m_answerTimeoutUs = savedTimeoutUs;
    if (!answered)
        statusOut = kGvcpStatusNoAnswer;
    return answered;
}

bool CGigEProtocol::readReg(GvcpReadRegCmd& cmd, GvcpReadRegAck& ack, uint32_t* valuesReceived)
{
    if (valuesReceived != nullptr)
        *valuesReceived = 0;
    Guard guard(m_commandMutex);
    cmd.header.length = static_cast<uint16_t>(4 * std::min<uint32_t>(cmd.count, kGvcpMaxRegisters));
    CommandBytes bytes;
    const size_t size = encodeCommand(cmd, GVCP_READREG_CMD, increaseID(false), bytes);
    if (size == 0)
        return false;
    const bool answered = runTransaction(bytes, size, cmd.header.reqId, GVCP_READREG_ACK, "read register",
                                         cmd.count > 0 ? cmd.address[0] : 0, ack.header.status,
                                         [this, &ack] { return gvcpDecode(m_recvBuffer.get(), m_recvBytes, ack); });
    if (answered && ack.header.status == 0 && valuesReceived != nullptr)
        *valuesReceived = ack.count;
    // an answer with fewer values than addresses would hand back values that never came
    return answered && ack.header.status == 0 && ack.count >= cmd.count;
}

bool CGigEProtocol::writeReg(GvcpWriteRegCmd& cmd, GvcpWriteRegAck& ack)
{
    Guard guard(m_commandMutex);
    cmd.header.length = static_cast<uint16_t>(8 * std::min<uint32_t>(cmd.count, kGvcpMaxRegisters));
    CommandBytes bytes;
    const size_t size = encodeCommand(cmd, GVCP_WRITEREG_CMD, increaseID(false), bytes);
    if (size == 0)
        return false;
    const bool answered = runTransaction(bytes, size, cmd.header.reqId, GVCP_WRITEREG_ACK, "write register",
                                         cmd.count > 0 ? cmd.pair[0].address : 0, ack.header.status,
                                         [this, &ack] { return gvcpDecode(m_recvBuffer.get(), m_recvBytes, ack); });
    return answered && ack.header.status == 0;
}

bool CGigEProtocol::readMemory(GvcpReadMemCmd& cmd, GvcpReadMemAck& ack)
{
    Guard guard(m_commandMutex);
    cmd.header.length = 8;
    CommandBytes bytes;
    const size_t size = encodeCommand(cmd, GVCP_READMEM_CMD, increaseID(false), bytes);
    if (size == 0)
        return false;
    const bool answered =
        runTransaction(bytes, size, cmd.header.reqId, GVCP_READMEM_ACK, "read Memory", cmd.address, ack.header.status,
                       [this, &ack] { return gvcpDecode(m_recvBuffer.get(), m_recvBytes, ack); });
    // fewer bytes than asked for would leave the rest of the caller's buffer as it was
    const size_t wanted = std::min<size_t>(cmd.count, kGvcpMaxMemoryBytes);
    return answered && ack.header.status == 0 && ack.header.length >= 4 + wanted;
}

bool CGigEProtocol::writeMemory(GvcpWriteMemCmd& cmd, GvcpWriteMemAck& ack)
{
    Guard guard(m_commandMutex);
    CommandBytes bytes;
    const size_t size = encodeCommand(cmd, GVCP_WRITEMEM_CMD, increaseID(false), bytes);
    if (size == 0)
        return false;
    const bool answered =
        runTransaction(bytes, size, cmd.header.reqId, GVCP_WRITEMEM_ACK, "write Memory", cmd.address, ack.header.status,
                       [this, &ack] { return gvcpDecode(m_recvBuffer.get(), m_recvBytes, ack); });
    return answered && ack.header.status == 0;
}

bool CGigEProtocol::writeRegWithoutResp(GvcpWriteRegCmd& cmd)
{
    cmd.header.length = static_cast<uint16_t>(8 * std::min<uint32_t>(cmd.count, kGvcpMaxRegisters));
    CommandBytes bytes;
    const size_t size = encodeCommand(cmd, GVCP_WRITEREG_CMD, increaseID(true), bytes);
    if (size == 0)
        return false;
    sendData(reinterpret_cast<const char*>(bytes), size, nullptr);
    return true;
}

bool CGigEProtocol::resendPacket(GvcpResendPacketCmd& cmd)
{
    // no answer comes, so nothing is received: the command mutex is not needed, and waiting for a
    // command in flight (which a camera may keep pending for seconds) would cost the packets asked for
    CommandBytes bytes;
    const size_t size = encodeCommand(cmd, GVCP_PACKETRESEND_CMD, increaseID(true), bytes);
    if (size == 0)
        return false;
    for (int attempt = 0; attempt < m_retryCount; ++attempt) {
        if (sendData(reinterpret_cast<const char*>(bytes), size, nullptr) == size)
            return true;
    }
    return false;
}

bool CGigEProtocol::forceIpAddress(GvcpForceIpCmd& cmd, GvcpForceIpAck& ack)
{
    Guard guard(m_commandMutex);
    cmd.header.flag = kGvcpFlagBroadcast;
    CommandBytes bytes;
    const size_t size = encodeCommand(cmd, GVCP_FORCEIP_CMD, increaseID(false), bytes);
    if (size == 0)
        return false;

    const SPeer device = remotePeer();
    std::string localIp;
    unsigned short localPort = 0;
    {
        Guard sendGuard(m_sendMutex);
        localIp = m_localIp;
        localPort = m_localPort;
    }
    // the answer may come from the old address or, already, from the forced one
    const SPeer forced{cmd.staticIp, kGvcpPort};
    const SPeer old{device.ip, kGvcpPort};

    // The answer may come by broadcast, which a socket bound to the card's address never sees, and at
    // once: the socket listens on the wildcard address before the first try and stays open throughout.
    setLocalAddr("0.0.0.0", localPort);
    const unsigned long savedTimeoutUs = m_answerTimeoutUs.load();
    bool success = false;
    bool answered = false;
    for (int attempt = 0; attempt < m_retryCount && !answered; ++attempt) {
        {
            // addressed by the send itself: the remote stays the device's for the commands sent meanwhile
            Guard sendGuard(m_sendMutex);
            m_controlSocket.EnableSendBroadcast();
            if (!sendBroadcastFrom(m_controlSocket.GetHandle(), bytes, size, localIp))
                KXLOG_ERROR("send to failed! errornum:[%d]", errno);
        }
        // as for the other commands, only the answer to this request counts; the rest is dropped
        const unsigned long tryStart = Infra::CTime::getCurrentMicroSecond();
        for (int datagrams = 0; datagrams < kMaxDatagramsPerTry; ++datagrams) {
            const unsigned long waitUs = remainingUs(tryStart, savedTimeoutUs, Infra::CTime::getCurrentMicroSecond());
            if (waitUs == 0)
                break;
            m_answerTimeoutUs = waitUs;
            const int got = receiveAnswer(old, false, &forced);
            if (got < 0)
                break;
            if (got == 0)
                continue;
            GvcpAckHeader header{};
            if (gvcpDecode(m_recvBuffer.get(), m_recvBytes, header) && header.ackId == cmd.header.reqId &&
                header.ackCode == GVCP_FORCEIP_ACK) {
                ack.header = header;
                answered = true;
                success = header.status == 0;
                break;
            }
            dropAnswer("a stale or foreign", cmd.header.reqId);
        }
    }
    m_answerTimeoutUs = savedTimeoutUs;
    if (!answered)
        ack.header.status = kGvcpStatusNoAnswer;

    setLocalAddr(localIp.c_str(), localPort);
    const std::string target = dotted(success ? cmd.staticIp : device.ip);
    setRemoteAddr(target.c_str(), device.port);
    return success;
}

bool CGigEProtocol::discoveryDeviceList(unsigned long windowUs, std::vector<CTLInfo>& list, int mode)
{
    Guard guard(m_commandMutex);
    if (mode != GVCP_DISCOVERY_BROADCAST && mode != GVCP_DISCOVERY_UNICAST)
        return true;
    GvcpCmdHeader header{kGvcpKey, mode == GVCP_DISCOVERY_BROADCAST ? kGvcpFlagBroadcast : kGvcpFlagAck,
                         GVCP_DISCOVERY_CMD, 0, increaseID(false)};
    uint8_t bytes[kGvcpHeaderBytes];
    const size_t size = gvcpEncode(header, bytes, sizeof(bytes));
    const SPeer device = remotePeer();

    // Listens until windowUs has passed since the send; each receive waits at most the answer timeout.
    const auto listen = [this, &header, &list](unsigned long listenUs, bool broadcastSocket, const SPeer* onlyFrom) {
        const unsigned long start = Infra::CTime::getCurrentMicroSecond();
        for (int receives = 0;
             receives < kMaxDiscoveryReceives && CGigETools::timer_elapsed(&start, nullptr) < listenUs; ++receives) {
            RQN::CSockAddrIPv4 sender;
            char* buffer = reinterpret_cast<char*>(m_recvBuffer.get());
            const int received = broadcastSocket ? recvBroadcastData(buffer, m_recvBufferSize, &sender)
                                                 : recvData(buffer, m_recvBufferSize, &sender);
            if (received <= 0)
                continue;
            m_recvBytes = static_cast<size_t>(received);
            if (onlyFrom != nullptr && (sender.GetIp() != onlyFrom->ip || sender.GetPort() != onlyFrom->port)) {
                KXLOG_WARN("drop a discovery answer from %s:%u, it went to %s:%u", dotted(sender.GetIp()).c_str(),
                           sender.GetPort(), dotted(onlyFrom->ip).c_str(), onlyFrom->port);
                continue;
            }
            if (!parserDiscoveryAck(header.reqId, list))
                KXLOG_ERROR("ReqId or AckId is not match.");
        }
    };

    if (mode == GVCP_DISCOVERY_BROADCAST) {
        sendData(reinterpret_cast<const char*>(bytes), size, nullptr);
        listen(windowUs, false, nullptr);

        std::string localIp;
        unsigned short localPort = 0;
        {
            Guard sendGuard(m_sendMutex);
            localIp = m_localIp;
            localPort = m_localPort;
        }
        setLocalAddr(localIp.c_str(), localPort);
        setRemoteAddr("255.255.255.255", kGvcpPort);
        setLocalAddrBroadcast("255.255.255.255", localPort);
        sendData(reinterpret_cast<const char*>(bytes), size, nullptr);
        listen(windowUs, true, nullptr);
        return true;
    }

    sendData(reinterpret_cast<const char*>(bytes), size, nullptr);
    listen(windowUs + 50000, false, &device);
    const std::string remoteIp = dotted(device.ip);
    for (CTLInfo& info : list) {
        std::string old;
        if (!info.getMetaValue("IP Address", old))
            continue;
        info.updateMetaValue("IP Address", remoteIp);
        KXLOG_TRACE("update ip: [%s] [%s]", old.c_str(), remoteIp.c_str());
    }
    return true;
}

bool CGigEProtocol::parserDiscoveryAck(unsigned short requestId, std::vector<CTLInfo>& list)
{
    GvcpAckHeader header{};
    if (!gvcpDecode(m_recvBuffer.get(), m_recvBytes, header) || header.ackId != requestId ||
        header.ackCode != GVCP_DISCOVERY_ACK)
        return false;
    GvcpDiscoveryAck ack{};
    if (!gvcpDecode(m_recvBuffer.get(), m_recvBytes, ack)) {
        KXLOG_WARN("Discovery Ack too short: %zu bytes", m_recvBytes);
        return false;
    }
    if (ack.header.status != 0) {
        KXLOG_ERROR("Discovery Ack Fail: [%0x]", ack.header.status);
        return false;
    }
    CTLInfo info;
    parserDeviceInfo(ack, info);
    gvcpAddDistinctDevice(list, info);
    return true;
}

void CGigEProtocol::parserDeviceInfo(const GvcpDiscoveryAck& ack, CTLInfo& info) const
{
    gvcpDeviceInfo(ack, info);
}

void CGigEProtocol::setEventSource(const char* deviceIp)
{
    const unsigned int ip = CGigETools::ipToUint32(deviceIp);
    m_eventSourceIp = ip == 0xFFFFFFFFu ? 0 : ip;
}

unsigned int CGigEProtocol::getEventMessage(unsigned int& dataLength, char* out, bool& extended)
{
    uint8_t buffer[kEventBufferBytes] = {};
    RQN::CSockAddrIPv4 sender;
    const int received = recvData(reinterpret_cast<char*>(buffer), sizeof(buffer), &sender);
    if (received <= 0)
        return 0;
    const unsigned int source = m_eventSourceIp.load();
    if (source == 0 || sender.GetIp() != source) {
        if (m_droppedEvents++ < kLoggedDroppedEvents)
            KXLOG_WARN("drop a message-channel datagram from %s, the channel belongs to %s",
                       dotted(sender.GetIp()).c_str(), dotted(source).c_str());
        else
            KXLOG_TRACE("drop a message-channel datagram from %s", dotted(sender.GetIp()).c_str());
        return 0;
    }
    SGvcpEventCommand event{};
    if (!gvcpDecodeEventCommand(buffer, static_cast<size_t>(received), event))
        return 0;
    if (event.header.command != GVCP_EVENT_CMD && event.header.command != GVCP_EVENTDATA_CMD)
        return 0;
    uint8_t ack[kGvcpHeaderBytes];
    const size_t ackBytes = gvcpEncodeEventAck(event.header, ack, sizeof(ack));
    sendData(reinterpret_cast<const char*>(ack), ackBytes, &sender);
    extended = event.extended;
    dataLength = static_cast<unsigned int>(event.payloadBytes);
    std::memcpy(out, event.payload, event.payloadBytes);
    return event.entryCount;
}

}  // namespace QXGenTL
}  // namespace Vorna
