// CGigEProtocol: the GVCP client over UDP: discovery, register and memory commands with retries and
// PENDING_ACK, FORCEIP, PACKETRESEND, and the receiving side of a device's message channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Infra/Mutex.h>
#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockDgram.h>

#include "GigEStack/Src/GvcpCodec.h"

namespace Vorna {
namespace QXGenTL {

class CTLInfo;

// Discovery modes of discoveryDeviceList (the values of the system's discovery mode).
enum EGvcpDiscoveryMode : int
{
    GVCP_DISCOVERY_BROADCAST = 0,
    GVCP_DISCOVERY_UNICAST = 1,
};

// Owns:      the receive buffer (1024 bytes), the control socket, which sends every command and receives
//            unicast answers, and the broadcast socket, used only by broadcast discovery. Both close in
//            the destructor.
// Calls in:  the acknowledged commands, forceIpAddress and discoveryDeviceList are thread-safe and
//            strictly serial: each holds m_commandMutex for the command and its answer, so a second
//            caller waits. writeRegWithoutResp, resendPacket and sendData take only m_sendMutex and may
//            run while another thread waits for an answer (they go to the remote of the moment, which
//            forceIpAddress and broadcast discovery change for their run). setLocalAddr, setLocalAddrBroadcast and
//            setRemoteAddr reopen or retarget sockets: call them while no command runs (at set-up), as
//            the commands themselves do under their mutex. getEventMessage runs on one thread only (the
//            message channel's) of a protocol object that sends no commands.
// Locks:     m_commandMutex, then m_sendMutex; never the other way round.
// Answers:   an answer counts only when its acknowledge id is the command's request id and it comes from
//            the device the command went to (from the remote's address and port; any sender for
//            broadcast discovery, the device's old or new address for FORCEIP). Others are logged and
//            dropped, which matters where the socket stays unconnected (broadcast-like destinations), and
//            neither end a wait nor stop a command being sent again (a device answering its backlog after
//            a pause sends many stale answers).
class CGigEProtocol
{
public:
    CGigEProtocol();
    CGigEProtocol(const CGigEProtocol&) = delete;
    CGigEProtocol& operator=(const CGigEProtocol&) = delete;
    virtual ~CGigEProtocol();

    // The destination of every command; the control socket connects to it unless the socket layer
    // treats it as broadcast. 0, or the socket's result with error 6 "set remote socket error(...)".
    virtual int setRemoteAddr(const char* ip, int port);
    // Reopens the control socket bound to ip:port (address reuse on). With port 0 the IP and the port
    // the system picked are remembered for later reopenings. 0, or the result with error 6 "open
    // socket error(...)". The remote is dropped: set it again afterwards.
    virtual int setLocalAddr(const char* ip, int port);
    // Opens the broadcast socket bound to ip:port; error 6 "open socket Broadcast error(...)".
    virtual int setLocalAddrBroadcast(const char* ip, int port);
    // One datagram from the control socket to `to`, or to the remote when null: the socket's result
    // (bytes, 0, or -1 as 0xFFFFFFFF).
    virtual unsigned int sendData(const char* data, unsigned long length, RQN::CSockAddr* to);
    // Waits up to the answer timeout for one datagram on the control socket (broadcast socket); its
    // size, or -1 on a time-out or error. `from` (IPv4) receives the sender when given.
    virtual int recvData(char* buffer, unsigned long length, RQN::CSockAddr* from);
    virtual int recvBroadcastData(char* buffer, unsigned long length, RQN::CSockAddr* from);

    // The wait of every single receive, in microseconds; 1000000 at first. A PENDING_ACK lengthens it
    // for the rest of one command only.
    unsigned long getTimeout() const;
    void setTimeout(unsigned long timeoutUs);
    // The device's pending time-out (its GVCP register, in milliseconds; 0 when unknown). A command the
    // device keeps pending waits at most 3 times this and at most 10 s (only that when unknown), but
    // never less than its plain tries (3 answer timeouts). Thread-safe.
    void setPendingTimeout(unsigned long ms);
    unsigned long pendingTimeout() const;
    // Answers dropped because they were not the one awaited: stale ones (an earlier command's id),
    // foreign ids or codes, malformed acknowledges. Thread-safe.
    uint64_t droppedAnswers() const;

    // Host-order local address and port of the control socket; 0 when unknown.
    unsigned int getIpAddress();
    unsigned short getIPPort();

    // The next request id: 4097 ... 59999 and round for acknowledged commands, 60001 ... 65535 and round
    // for commands sent without acknowledge, so the two never meet. Thread-safe.
    unsigned short increaseID(bool unacknowledged);

    // Acknowledged commands. Each sets key, command code, request id and (but for WRITEMEM, whose
    // length the caller sets to 4 + data bytes) the length in cmd; the flag stays as the caller set it.
    // A command without answer is sent up to 3 times with one wait each; once the device announced it as
    // pending it is not sent again, the remaining tries only listen. Answers other than the command's own
    // acknowledge or PENDING_ACK are dropped (droppedAnswers) and change nothing. True only for the
    // command's own acknowledge with status 0 that carries everything asked for (every register read;
    // every byte read). The status stays in ack.header: 0x9000 unless the acknowledge came.
    // valuesReceived, when given, receives how many values the command's own acknowledge with status 0
    // carried (0 for any other outcome), so that a short answer's values can still be used.
    bool readReg(GvcpReadRegCmd& cmd, GvcpReadRegAck& ack, uint32_t* valuesReceived = nullptr);
    bool writeReg(GvcpWriteRegCmd& cmd, GvcpWriteRegAck& ack);
    bool readMemory(GvcpReadMemCmd& cmd, GvcpReadMemAck& ack);
    bool writeMemory(GvcpWriteMemCmd& cmd, GvcpWriteMemAck& ack);
    // WRITEREG sent once with the caller's flag (normally no acknowledge requested) and an id of the
    // unacknowledged range; takes only the send mutex, so it never waits for a command in flight. Always
    // true, as nothing can be learnt without an answer; false only when cmd is inconsistent (more than
    // 136 pairs), which sends nothing.
    bool writeRegWithoutResp(GvcpWriteRegCmd& cmd);
    // PACKETRESEND (flag and length from the caller) with an id of the unacknowledged range; no answer
    // is awaited, and like writeRegWithoutResp it takes only the send mutex, so it never waits for a
    // command in flight. True once a send went out whole, tried up to 3 times.
    bool resendPacket(GvcpResendPacketCmd& cmd);
    // FORCEIP by broadcast to 255.255.255.255:3956. On success the remote becomes the forced address.
    // The control socket is reopened on the remembered local address and port before and after.
    bool forceIpAddress(GvcpForceIpCmd& cmd, GvcpForceIpAck& ack);

    // Discovery; always true. Broadcast: sends to the current remote and listens windowUs on the control
    // socket, then sends again to 255.255.255.255:3956 and listens windowUs on the broadcast socket.
    // Unicast: sends to the current remote, listens windowUs + 50000, and sets each record's "IP Address"
    // to the remote's. Other modes send nothing. Devices are appended to list once each.
    bool discoveryDeviceList(unsigned long windowUs, std::vector<CTLInfo>& list, int mode);
    // Takes the last datagram received into the receive buffer as a DISCOVERY answer to requestId and
    // appends its device; false for another id or code, a failure status or a short answer.
    bool parserDiscoveryAck(unsigned short requestId, std::vector<CTLInfo>& list);
    void parserDeviceInfo(const GvcpDiscoveryAck& ack, CTLInfo& info) const;

    // The device whose EVENT and EVENTDATA commands getEventMessage accepts (dotted text); until it is
    // set, none is accepted.
    void setEventSource(const char* deviceIp);
    // Receives one datagram (waiting up to the answer timeout); for an EVENT or EVENTDATA command of the
    // event source, acknowledges it, copies the bytes after its header into out (which must hold 568)
    // and returns its entry count, with dataLength the bytes copied (the length field clamped to what
    // arrived) and extended whether entries carry 64-bit block ids. 0 for anything else.
    unsigned int getEventMessage(unsigned int& dataLength, char* out, bool& extended);

private:
    struct SPeer
    {
        unsigned int ip;
        unsigned short port;
    };

    template <typename TAccept>
    bool runTransaction(const uint8_t* command, size_t commandBytes, unsigned short requestId, uint16_t ackCode,
                        const char* what, unsigned long logAddress, uint16_t& statusOut, TAccept accept);
    SPeer remotePeer();
    // What the datagram in the receive buffer is to the command awaited: its own whole acknowledge, its
    // PENDING_ACK (completionUs: the time announced), its acknowledge cut or malformed, or another's.
    enum class EAnswer
    {
        kOwn,
        kPending,
        kMalformed,
        kOther
    };

    // The longest a command started with this answer timeout may wait in all.
    unsigned long commandBudgetUs(unsigned long answerTimeoutUs) const;
    EAnswer classifyAnswer(unsigned short requestId, uint16_t ackCode, unsigned long& completionUs) const;
    // Counts and logs the datagram in the receive buffer as an answer not taken.
    void dropAnswer(const char* why, unsigned short requestId);
    // The receive buffer's datagram from a plausible sender, or -1; shared by the command paths.
    int receiveAnswer(const SPeer& expected, bool anySender, const SPeer* alternative);

    std::unique_ptr<uint8_t[]> m_recvBuffer;  // guarded by m_commandMutex
    const uint32_t m_recvBufferSize;
    size_t m_recvBytes;  // of the last datagram in m_recvBuffer; guarded by m_commandMutex
    RQN::CSockDgram m_controlSocket;
    RQN::CSockDgram m_broadcastSocket;
    RQN::CSockAddrIPv4 m_remoteAddr;  // guarded by m_sendMutex
    Infra::CMutex m_commandMutex;
    Infra::CMutex m_sendMutex;
    std::atomic<unsigned short> m_requestId;
    std::atomic<unsigned short> m_unackRequestId;
    const unsigned short m_retryCount;
    std::atomic<unsigned long> m_answerTimeoutUs;
    std::string m_localIp;                      // guarded by m_sendMutex
    unsigned short m_localPort;                 // guarded by m_sendMutex
    std::atomic<unsigned int> m_eventSourceIp;  // host order; 0 accepts nothing
    unsigned int m_droppedEvents;               // message-channel thread only
    std::atomic<unsigned long> m_pendingTimeoutMs;
    std::atomic<uint64_t> m_droppedAnswers;
};

}  // namespace QXGenTL
}  // namespace Vorna
