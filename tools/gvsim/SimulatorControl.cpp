// The GVCP server: discovery, FORCEIP, register and memory access, privilege, duplicates, pending
// acknowledges and the hostile modes of the control channel. Runs on the control thread.
#include "SimulatorImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "Wire.h"

namespace Dadad::Gvsim {

using namespace Detail;

namespace {

constexpr int kControlWaitMs = 100;  // the longest wait, so that the heartbeat is checked
constexpr size_t kMaxDeferred = 64;  // slow commands in work at once; more get no answer, as if lost

// Hostile modes. pending-forever announces the longest time a PENDING_ACK can carry, again and again;
// stale-ack-id sends the last acknowledges again before each one, more than a client's three tries, as
// a camera answering its backlog after a pause; wrong-ack-id answers with id 0, which no command
// carries; wrong-status with Generic Error.
constexpr uint16_t kForeverMs = 0xFFFF;
constexpr size_t kStaleAcks = 4;
constexpr uint16_t kWrongAckId = 0;

// The commands the hostile answer modes act on.
bool isAccess(uint16_t command)
{
    return command == Gvcp::ReadReg || command == Gvcp::WriteReg || command == Gvcp::ReadMem ||
           command == Gvcp::WriteMem;
}

}  // namespace

void CSimulator::setControlHostile(uint32_t modes)
{
    m_impl->m_controlHostile = modes & kControlHostileModes;
}

// Each round waits for a datagram, a due answer or the wake-up, drains the sockets, answers what
// is due and checks the heartbeat. Datagrams and deferred commands are handled on this one thread,
// which is why m_deferred and m_sentAcks are used without a lock.
void CSimulator::Impl::controlLoop()
{
    std::vector<uint8_t> buffer(2048);
    while (!m_stop.load()) {
        // Built anew each round because FORCEIP replaces m_gvcp. poll() ignores an entry with a
        // negative descriptor, so a broadcast socket that is not open needs no special case.
        pollfd fds[3] = {{m_gvcp.get(), POLLIN, 0}, {m_broadcast.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, controlWaitMs());
        if (ready > 0) {
            // The third entry is there only to end the wait; stop() sets m_stop before it writes
            // to the eventfd, so the loop condition does the rest.
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                // a bounded burst per wake-up
                for (int burst = 0; burst < 64; ++burst) {
                    sockaddr_in from{};
                    socklen_t fromBytes = sizeof(from);
                    const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr*>(&from), &fromBytes);
                    // Negative means the queue is empty or the read failed. Zero is an empty
                    // datagram, not the end of a stream, and goes on to be parsed.
                    if (n < 0)
                        break;
                    handleDatagram(buffer.data(), static_cast<size_t>(n),
                                   SPeer{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, i == 1);
                    if (m_stop.load())
                        break;
                }
            }
        }
        // Reached after every poll(), timeouts included. The limit of 64 datagrams per socket
        // keeps a flood of commands from holding back due answers and the heartbeat check.
        answerDeferred();
        checkHeartbeat();
    }
}

// Looks only at the front entry: commands are appended with the same delay, so the front is the
// first to come due.
int CSimulator::Impl::controlWaitMs() const
{
    if (m_deferred.empty())
        return kControlWaitMs;
    // Rounding up turns 0.4 ms into 1 ms; rounding down would give 0 and spin until the command is
    // due. The clamp makes an overdue command wait 0 ms and one due in 250 ms wait 100 ms, after
    // which the loop asks again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deferred.front().due - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, kControlWaitMs));
}

void CSimulator::Impl::answerDeferred()
{
    while (!m_deferred.empty() && m_deferred.front().due <= Clock::now() && !m_stop.load()) {
        // The entry is taken out of the queue before it is answered. The command is parsed again
        // from the stored copy, as the receive buffer has been reused since it arrived.
        const SDeferred deferred = std::move(m_deferred.front());
        m_deferred.pop_front();
        SGvcpCommand cmd;
        if (parseGvcpCommand(deferred.datagram.data(), deferred.datagram.size(), cmd))
            answerAccess(cmd, deferred.peer, deferred.datagram.data(), deferred.datagram.size());
    }
}

// Ends the control of an owner that has been silent too long. Accesses, replayed duplicates and
// writes to CCP by the owner renew m_ownerSeen.
void CSimulator::Impl::checkHeartbeat()
{
    uint32_t actions = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ownerValid || (m_map.value(Bootstrap::GvcpConfiguration) & Bootstrap::GvcpConfigHeartbeatDisable))
            return;
        const auto timeout = std::chrono::milliseconds(m_map.value(Bootstrap::HeartbeatTimeout));
        // Control lasts through the timeout itself: with 3000 ms it is kept at exactly 3000 and
        // lost at the first check after that, which can come about 100 ms later on an idle loop.
        if (Clock::now() - m_ownerSeen <= timeout)
            return;
        log("control of %s:%u expired", ipv4Text(m_owner.ip).c_str(), m_owner.port);
        releaseControl();
        // Taken under the lock but run after it, because runActions() locks m_mutex itself.
        actions = takeActions();
    }
    runActions(actions);
}

// The caller holds m_mutex and must afterwards pass takeActions() to runActions(): the stream
// thread is only asked to stop here, not joined.
void CSimulator::Impl::releaseControl()
{
    m_ownerValid = false;
    m_ccp = 0;
    // setValue() bypasses locks and hooks, so the ports are cleared even while the map is locked
    // for an acquisition.
    m_map.setValue(Bootstrap::Scp, 0);
    m_map.setValue(Bootstrap::Mcp, 0);
    m_map.setValue(Feature::TLParamsLocked, 0);
    if (m_acquiring) {
        setAcquiring(false);
        // A start still pending is replaced by the stop. When one command both starts acquisition
        // and gives up control, only the stop is left to run.
        m_actions = (m_actions | ActStopStream) & ~ActStartStream;
    }
    // Needed when nothing was acquiring: setAcquiring() was then not called, and the map may still
    // be locked from TLParamsLocked.
    m_map.setLocked(false);
}

// Stores command and answer, then sends the answer if the command asked for one. What is stored is
// the true answer, before sendAccessAck() alters a copy for a hostile mode. The entry found for
// the peer is overwritten, so after commands A and B a late copy of A is acted on again.
void CSimulator::Impl::sendAnswer(const SGvcpCommand& cmd, const uint8_t* answer, size_t bytes, const SPeer& peer,
                                  const uint8_t* datagram, size_t datagramBytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // remember it, so a retransmission is answered the same without acting twice
        auto it =
            std::find_if(m_answered.begin(), m_answered.end(), [&](const SAnswered& a) { return a.peer == peer; });
        if (it == m_answered.end()) {
            // The oldest entry makes room, which keeps the list at 16.
            if (m_answered.size() >= 16)
                m_answered.pop_front();
            m_answered.push_back({peer, {}, {}});
            it = std::prev(m_answered.end());
        }
        it->command.assign(datagram, datagram + datagramBytes);
        it->answer.assign(answer, answer + bytes);
    }
    // Checked after storing, so a repeated command that wants no acknowledge is not acted on twice
    // either.
    if (!cmd.wantsAck())
        return;
    if (isAccess(cmd.command))
        sendAccessAck(answer, bytes, peer);
    else
        sendTo(m_gvcp.get(), answer, bytes, peer.ip, peer.port);
}

// Sends an answer to a register or memory command, first ones and replays alike, bent as the
// hostile modes ask. The earlier answers go out before this one is added to m_sentAcks, and the
// changes are made to a copy, so the list holds true answers.
void CSimulator::Impl::sendAccessAck(const uint8_t* answer, size_t bytes, const SPeer& peer)
{
    // The modes below write into the header, up to its last two bytes at offset 6.
    if (bytes < Gvcp::kHeaderBytes)
        return;
    if (hostile(EHostile::kStaleAckId)) {
        for (const auto& [to, earlier] : m_sentAcks) {
            if (to == peer)
                sendTo(m_gvcp.get(), earlier.data(), earlier.size(), peer.ip, peer.port);
        }
    }
    // the true answers, so that a stale one is what was once sent; a replay is not remembered twice
    if (m_sentAcks.empty() || !(m_sentAcks.back().first == peer) ||
        !std::equal(answer, answer + bytes, m_sentAcks.back().second.begin(), m_sentAcks.back().second.end())) {
        m_sentAcks.emplace_back(peer, std::vector<uint8_t>(answer, answer + bytes));
        // The list is shared by all peers: four answers to others push out the ones kept for this
        // peer.
        if (m_sentAcks.size() > kStaleAcks)
            m_sentAcks.pop_front();
    }
    std::vector<uint8_t> sent(answer, answer + bytes);
    if (hostile(EHostile::kWrongAckId))
        putU16(sent.data() + 6, kWrongAckId);
    // Only a success is turned into an error; a true error keeps its own status.
    if (hostile(EHostile::kWrongStatus) && getU16(sent.data()) == Gvcp::Success)
        putU16(sent.data(), Gvcp::GenericError);
    if (hostile(EHostile::kTruncatedAck)) {
        // With a payload of 8 bytes, 12 of the 16 bytes are sent while the length field still says
        // 8. With no payload there is nothing to cut, so the length field is raised from 0 to 4
        // instead.
        const size_t payload = bytes - Gvcp::kHeaderBytes;
        if (payload >= 2)
            sent.resize(Gvcp::kHeaderBytes + payload / 2);  // the length field still says all
        else
            putU16(sent.data() + 4, static_cast<uint16_t>(payload + 4));  // announces what never comes
    }
    sendTo(m_gvcp.get(), sent.data(), sent.size(), peer.ip, peer.port);
}

// Sorts a datagram in a fixed order: unreadable ones are counted and dropped, then come the silent
// mode, the broadcast rule and the duplicate check, and only then is the command carried out.
void CSimulator::Impl::handleDatagram(const uint8_t* data, size_t bytes, const SPeer& peer, bool viaBroadcast)
{
    SGvcpCommand cmd;
    if (!parseGvcpCommand(data, bytes, cmd)) {
        ++m_counters.malformed;
        return;
    }
    ++m_counters.commands;
    // The counter already includes this command: with hostileAfter at 10 the tenth is still
    // handled and the eleventh is not. Malformed datagrams do not count.
    if (hostile(EHostile::kSilentAfter) && m_counters.commands > m_config.hostileAfter)
        return;  // fallen silent, to everyone
    // only discovery and FORCEIP may come by broadcast
    if (viaBroadcast && cmd.command != Gvcp::Discovery && cmd.command != Gvcp::ForceIp)
        return;
    // A repeated PACKETRESEND asks for the packets once more, and discovery changes nothing, so
    // both are carried out each time instead of being replayed.
    if (cmd.command != Gvcp::PacketResend && cmd.command != Gvcp::Discovery && replayIfDuplicate(data, bytes, peer))
        return;
    switch (cmd.command) {
    case Gvcp::Discovery:
        answerDiscovery(cmd, peer);
        return;
    case Gvcp::ForceIp:
        handleForceIp(cmd, peer, data, bytes);
        return;
    case Gvcp::PacketResend:
        handleResend(cmd, peer);
        return;
    case Gvcp::ReadReg:
    case Gvcp::WriteReg:
    case Gvcp::ReadMem:
    case Gvcp::WriteMem:
        handleAccess(cmd, peer, data, bytes);
        return;
    default: {
        uint8_t ack[Gvcp::kHeaderBytes];
        // An acknowledge's code is the command's plus one, so even an unknown command gets an
        // answer its sender can match.
        writeGvcpAckHeader(ack, Gvcp::NotImplemented, static_cast<uint16_t>(cmd.command + 1), 0, cmd.requestId);
        sendAnswer(cmd, ack, sizeof(ack), peer, data, bytes);
        return;
    }
    }
}

// Returns true when the datagram was a repeat and needs no more work. The same peer must have sent
// the same bytes, request id included, so the same access under a new id counts as a new command.
bool CSimulator::Impl::replayIfDuplicate(const uint8_t* data, size_t bytes, const SPeer& peer)
{
    std::vector<uint8_t> answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The loop runs to the end, so of several matches the newest answer is used.
        for (const SAnswered& a : m_answered)
            if (a.peer == peer && a.command.size() == bytes && std::equal(a.command.begin(), a.command.end(), data))
                answer = a.answer;
        // Stored answers hold at least a header, so an empty one means that nothing matched.
        if (answer.empty())
            return false;
        // A retransmission shows that the owner is alive, so it renews the heartbeat as the first
        // copy did.
        if (m_ownerValid && m_owner == peer)
            m_ownerSeen = Clock::now();
    }
    ++m_counters.duplicates;
    // Offsets 1 and 2 hold the flags and the command; parseGvcpCommand() has accepted the datagram
    // before this is called.
    if (!(data[1] & Gvcp::kFlagAck))
        return true;
    if (isAccess(getU16(data + 2)))
        sendAccessAck(answer.data(), answer.size(), peer);
    else
        sendTo(m_gvcp.get(), answer.data(), answer.size(), peer.ip, peer.port);
    return true;
}

// Builds the answer from the current registers each time and sends it directly, not through
// sendAnswer(), so it does not take the place of a peer's remembered command.
void CSimulator::Impl::answerDiscovery(const SGvcpCommand& cmd, const SPeer& peer)
{
    uint8_t ack[Gvcp::kHeaderBytes + 248];
    writeGvcpAckHeader(ack, Gvcp::Success, Gvcp::DiscoveryAck, 248, cmd.requestId);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The fields must fill 248 bytes exactly: 72 up to and including the gateway, then texts
        // of 32 + 32 + 32 + 48 + 16 + 16 = 176. The addresses take 4 bytes each after 12 zero
        // bytes.
        CWireWriter w(ack + Gvcp::kHeaderBytes, 248);
        const uint32_t version = m_map.value(Bootstrap::Version);
        w.u16(static_cast<uint16_t>(version >> 16));
        w.u16(static_cast<uint16_t>(version));
        w.u32(m_map.value(Bootstrap::DeviceMode));
        w.u16(0);
        w.bytes(m_config.mac.data(), 6);
        w.u32(m_map.value(Bootstrap::IpConfigOptions));
        w.u32(m_map.value(Bootstrap::IpConfigCurrent));
        w.zeros(12);
        w.u32(m_currentIp);
        w.zeros(12);
        w.u32(m_map.value(Bootstrap::CurrentMask));
        w.zeros(12);
        w.u32(m_map.value(Bootstrap::CurrentGateway));
        // Sized for the longest text, 48 bytes. The sizes in the table are multiples of 4, as
        // readMemory() requires.
        uint8_t text[48];
        const std::pair<uint32_t, size_t> fields[] = {
            {Bootstrap::ManufacturerName, 32}, {Bootstrap::ModelName, 32},    {Bootstrap::DeviceVersion, 32},
            {Bootstrap::ManufacturerInfo, 48}, {Bootstrap::SerialNumber, 16}, {Bootstrap::UserName, 16}};
        for (const auto& [address, size] : fields) {
            m_map.readMemory(address, text, static_cast<uint32_t>(size));
            w.bytes(text, size);
        }
    }
    // A broadcast answer needs both the client's flag and listenBroadcast; otherwise it goes to
    // the sender alone. Either way it goes to the port the request came from.
    const bool broadcast = (cmd.flags & Gvcp::kFlagBroadcastAck) && m_config.listenBroadcast;
    sendTo(m_gvcp.get(), ack, sizeof(ack), broadcast ? 0xFFFFFFFF : peer.ip, peer.port);
}

// Reads MAC, address, mask and gateway, and answers only when the MAC is this device's. Since the
// command may come by broadcast, one meant for another device is dropped in silence.
void CSimulator::Impl::handleForceIp(const SGvcpCommand& cmd, const SPeer& peer, const uint8_t* data, size_t bytes)
{
    CWireReader in(cmd.payload, cmd.payloadBytes);
    uint16_t macHigh = 0;
    uint32_t macLow = 0, ip = 0, mask = 0, gateway = 0;
    in.skip(2);
    in.readU16(macHigh);
    in.readU32(macLow);
    in.skip(12);
    in.readU32(ip);
    in.skip(12);
    in.readU32(mask);
    in.skip(12);
    in.readU32(gateway);
    if (in.failed())
        return;  // too short to be ours
    const std::array<uint8_t, 6>& mac = m_config.mac;
    // With the mac bytes 1, 2, 3, 4, 5, 6 macHigh must be 0x0102 and macLow 0x03040506. The casts
    // keep a first byte of 0x80 or more from overflowing int in the shift by 24.
    if (macHigh != (uint32_t(mac[0]) << 8 | mac[1]) ||
        macLow != (uint32_t(mac[2]) << 24 | uint32_t(mac[3]) << 16 | uint32_t(mac[4]) << 8 | mac[5]))
        return;  // for another device

    uint16_t status = Gvcp::Success;
    {
        // Held only for this check: applyAddress() locks m_mutex itself.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ownerValid)
            status = Gvcp::AccessDenied;  // not while an application controls the device
    }
    // An ip of 0 changes nothing and is still acknowledged with success.
    if (status == Gvcp::Success && ip != 0) {
        // An address with no host bits names the network: with mask 0xFFFFFF00, one whose low byte
        // is 0 is refused. A mask of 0 skips this test.
        if (isBadUnicast(ip) || (mask != 0 && (ip & ~mask) == 0))
            status = Gvcp::InvalidParameter;
        else
            status = applyAddress(ip, mask, gateway);
    }
    uint8_t ack[Gvcp::kHeaderBytes];
    writeGvcpAckHeader(ack, status, Gvcp::ForceIpAck, 0, cmd.requestId);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Remembered so that a retransmission is answered from here and does not stop the stream
        // and bind the sockets a second time.
        m_answered.push_back({peer, std::vector<uint8_t>(data, data + bytes), std::vector<uint8_t>(ack, ack + 8)});
        if (m_answered.size() > 16)
            m_answered.pop_front();
    }
    const bool broadcast = (cmd.flags & Gvcp::kFlagBroadcastAck) && m_config.listenBroadcast;
    // After a successful change m_gvcp is already the new socket, so the acknowledge comes from
    // the new address.
    if (cmd.wantsAck())
        sendTo(m_gvcp.get(), ack, sizeof(ack), broadcast ? 0xFFFFFFFF : peer.ip, peer.port);
}

// Call it without m_mutex: stopStreamThread() needs it, and it is locked again below.
uint16_t CSimulator::Impl::applyAddress(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    // Joined first, because openSockets() replaces the stream socket.
    stopStreamThread();
    // Without an interface name the system's settings are left alone, and the binding below works
    // only if the address is already local.
    if (!m_config.interfaceName.empty() && !setInterfaceAddress(ip, mask))
        return Gvcp::GenericError;
    std::string error;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken inside m_mutex, so code that holds m_eventMutex must not wait for m_mutex.
    std::lock_guard<std::mutex> eventLock(m_eventMutex);  // the message thread uses m_message
    const uint32_t oldIp = m_currentIp;
    const uint16_t port = m_gvcpPort;
    // Closed before the new one is bound: a FORCEIP to the current address would otherwise find
    // its own port taken. If the new address fails, the old one is bound again on the same port.
    m_gvcp.reset();
    if (!openSockets(ip, port, error)) {
        log("FORCEIP: %s; back to %s", error.c_str(), ipv4Text(oldIp).c_str());
        if (!openSockets(oldIp, port, error))
            log("FORCEIP: cannot go back: %s", error.c_str());
        return Gvcp::GenericError;
    }
    // A mask of 0 keeps the old one; the gateway is stored whatever its value.
    if (mask != 0)
        m_map.setValue(Bootstrap::CurrentMask, mask);
    m_map.setValue(Bootstrap::CurrentGateway, gateway);
    setAcquiring(false);
    log("FORCEIP: now %s", ipv4Text(ip).c_str());
    return Gvcp::Success;
}

bool CSimulator::Impl::setInterfaceAddress(uint32_t ip, uint32_t mask) const
{
    // No data passes through this socket; it only gives ioctl() a descriptor to work on.
    CFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq req{};
    std::snprintf(req.ifr_name, sizeof(req.ifr_name), "%s", m_config.interfaceName.c_str());
    sockaddr_in a = socketAddress(ip, 0);
    std::memcpy(&req.ifr_addr, &a, sizeof(a));
    if (fd.get() < 0 || ::ioctl(fd.get(), SIOCSIFADDR, &req) != 0) {
        log("FORCEIP: cannot set the address of %s: %s", req.ifr_name, std::strerror(errno));
        return false;
    }
    // The mask comes second because setting an address on Linux gives the interface a default mask
    // for it.
    if (mask != 0) {
        a = socketAddress(mask, 0);
        std::memcpy(&req.ifr_netmask, &a, sizeof(a));
        ::ioctl(fd.get(), SIOCSIFNETMASK, &req);
    }
    return true;
}

bool CSimulator::Impl::isSlow(const SGvcpCommand& cmd) const
{
    // A delay of 0 turns slow commands off altogether, slowAll included.
    if (m_config.pendingMs == 0)
        return false;
    if (m_config.slowAll)
        return true;
    if (cmd.command != Gvcp::WriteReg)
        return false;
    // Walks pairs of 4-byte address and 4-byte value, and stops before a pair the datagram does
    // not fully hold. One user set register among several pairs makes the whole command slow.
    for (size_t at = 0; at + 8 <= cmd.payloadBytes; at += 8) {
        const uint32_t address = getU32(cmd.payload + at);
        if (address == Feature::UserSetLoad || address == Feature::UserSetSave)
            return true;
    }
    return false;
}

// Answers a quick command at once and queues a slow one for answerDeferred(). The queued copy owns
// its bytes, since the receive buffer is reused for the next datagram.
void CSimulator::Impl::handleAccess(const SGvcpCommand& cmd, const SPeer& peer, const uint8_t* data, size_t bytes)
{
    if (hostile(EHostile::kPendingForever)) {
        // never acted on, never answered but by another PENDING_ACK
        if (cmd.wantsAck())
            sendPending(cmd, peer, kForeverMs);
        return;
    }
    if (!isSlow(cmd)) {
        answerAccess(cmd, peer, data, bytes);
        return;
    }
    // a retransmission of a command still being worked on is the same command
    for (const SDeferred& d : m_deferred) {
        if (d.peer == peer && d.datagram.size() == bytes && std::equal(d.datagram.begin(), d.datagram.end(), data)) {
            // The repeat is dropped without another PENDING_ACK. Once the command has been
            // answered, replayIfDuplicate() catches later copies instead.
            ++m_counters.duplicates;
            return;
        }
    }
    // Nothing is remembered of a command refused here, so its retransmission is taken as new once
    // there is room.
    if (m_deferred.size() >= kMaxDeferred)
        return;
    if (m_config.pendingAck && cmd.wantsAck())
        sendPending(cmd, peer, static_cast<uint16_t>(m_config.pendingMs));
    // acted on when due: meanwhile PACKETRESEND and other peers' commands are served, as by a camera
    m_deferred.push_back(
        SDeferred{Clock::now() + std::chrono::milliseconds(m_config.pendingMs), peer, {data, data + bytes}});
}

// Sends a reserved zero at offset 8 and the announced time in milliseconds at offset 10. It is not
// stored as an answer, so a replay gives the final acknowledge and not this one.
void CSimulator::Impl::sendPending(const SGvcpCommand& cmd, const SPeer& peer, uint16_t completionMs)
{
    uint8_t pending[Gvcp::kHeaderBytes + 4];
    writeGvcpAckHeader(pending, Gvcp::Success, Gvcp::PendingAck, 4, cmd.requestId);
    putU16(pending + 8, 0);
    putU16(pending + 10, completionMs);
    sendTo(m_gvcp.get(), pending, sizeof(pending), peer.ip, peer.port);
    ++m_counters.pendingAcks;
}

// Carries out a register or memory command, straight from handleAccess() or later from
// answerDeferred(). The handlers run under m_mutex and fill the payload after the 8 header bytes.
void CSimulator::Impl::answerAccess(const SGvcpCommand& cmd, const SPeer& peer, const uint8_t* data, size_t bytes)
{
    // Zeroed, so payload bytes that a handler counts but does not fill go out as 0.
    uint8_t ack[Gvcp::kHeaderBytes + Gvcp::kMaxDataBytes] = {};
    size_t ackBytes = Gvcp::kHeaderBytes;
    uint16_t status = Gvcp::Success;
    uint32_t actions = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ownerValid && m_owner == peer)
            m_ownerSeen = Clock::now();
        // Only the exclusive bit shuts other peers out of reading; under plain control they may
        // still read.
        const bool lockedOut = m_ownerValid && (m_ccp & Bootstrap::CcpExclusive) && !(m_owner == peer);
        switch (cmd.command) {
        case Gvcp::ReadReg:
            status = readRegisters(cmd, lockedOut, ack + 8, ackBytes);
            break;
        case Gvcp::WriteReg:
            status = writeRegisters(cmd, peer, ack + 8, ackBytes);
            break;
        case Gvcp::ReadMem:
            status = readMemory(cmd, lockedOut, ack + 8, ackBytes);
            break;
        case Gvcp::WriteMem:
            status = writeMemory(cmd, peer, ack + 8, ackBytes);
            break;
        }
        actions = takeActions();
    }
    // Run before the acknowledge is sent, so a client told that its stop succeeded gets the answer
    // after the stream thread has been joined.
    runActions(actions);
    // Written last, when ackBytes is known; the length field leaves out the header.
    writeGvcpAckHeader(ack, status, static_cast<uint16_t>(cmd.command + 1),
                       static_cast<uint16_t>(ackBytes - Gvcp::kHeaderBytes), cmd.requestId);
    sendAnswer(cmd, ack, ackBytes, peer, data, bytes);
}

// The caller holds m_mutex. Malformed requests are refused first, then unsupported ones, then
// locked-out peers. If the second of three addresses fails, the answer carries its status and the
// first value, 4 bytes.
uint16_t CSimulator::Impl::readRegisters(const SGvcpCommand& cmd, bool lockedOut, uint8_t* out, size_t& ackBytes)
{
    const size_t count = cmd.length / 4;
    if (cmd.truncated || cmd.length == 0 || cmd.length % 4 != 0 || count > Gvcp::kMaxReadRegAddresses)
        return Gvcp::InvalidParameter;
    if (count > 1 && !m_config.concatenation)
        return Gvcp::NotImplemented;
    if (lockedOut)
        return Gvcp::AccessDenied;
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        const uint16_t status = m_map.read(getU32(cmd.payload + 4 * i), value);
        if (status != Gvcp::Success)
            return status;  // the values read so far are in the answer
        putU32(out + 4 * i, value);
        ackBytes += 4;
    }
    return Gvcp::Success;
}

// The caller holds m_mutex. Pairs are applied in order up to the first failure, and those already
// written stay written.
uint16_t CSimulator::Impl::writeRegisters(const SGvcpCommand& cmd, const SPeer& peer, uint8_t* out, size_t& ackBytes)
{
    ackBytes += 4;  // reserved, index
    const size_t count = cmd.length / 8;
    if (cmd.truncated || cmd.length == 0 || cmd.length % 8 != 0 || count > Gvcp::kMaxWriteRegPairs)
        return Gvcp::InvalidParameter;
    if (count > 1 && !m_config.concatenation)
        return Gvcp::NotImplemented;
    uint16_t written = 0;
    uint16_t status = Gvcp::Success;
    for (size_t i = 0; i < count && status == Gvcp::Success; ++i) {
        const uint32_t address = getU32(cmd.payload + 8 * i);
        const uint32_t value = getU32(cmd.payload + 8 * i + 4);
        // CCP is handled before the privilege check, as writing it is how a peer gains control.
        // The check is made for each pair, so one command can take control first and write
        // registers after.
        if (address == Bootstrap::Ccp)
            status = writeCcp(peer, value);
        else if (!privileged(peer))
            status = Gvcp::AccessDenied;
        else
            status = m_map.write(address, value);
        if (status == Gvcp::Success)
            ++written;
    }
    putU16(out, 0);
    // The count of successful writes is also the index of the failed pair: when pairs 0 and 1
    // succeed and pair 2 fails, it is 2.
    putU16(out + 2, written);
    return status;
}

// Takes, changes or gives up control. A value with neither the exclusive nor the control bit
// releases it when the owner writes it, and succeeds without effect when nobody owns the device.
uint16_t CSimulator::Impl::writeCcp(const SPeer& peer, uint32_t value)
{
    if (m_ownerValid && !(m_owner == peer))
        return Gvcp::AccessDenied;
    if (value & (Bootstrap::CcpExclusive | Bootstrap::CcpControl)) {
        if (!m_ownerValid)
            log("control taken by %s:%u", ipv4Text(peer.ip).c_str(), peer.port);
        m_ownerValid = true;
        m_owner = peer;
        m_ccp = value & (Bootstrap::CcpExclusive | Bootstrap::CcpControl | Bootstrap::CcpSwitchover);
        // Starts the heartbeat period; with an old time left here the next check could end the
        // control at once.
        m_ownerSeen = Clock::now();
    } else if (m_ownerValid) {
        log("control released by %s:%u", ipv4Text(peer.ip).c_str(), peer.port);
        releaseControl();
    }
    return Gvcp::Success;
}

// The payload is 8 bytes: address, two reserved bytes and the count. Unlike readRegisters() it
// returns all the bytes asked for or none.
uint16_t CSimulator::Impl::readMemory(const SGvcpCommand& cmd, bool lockedOut, uint8_t* out, size_t& ackBytes)
{
    CWireReader in(cmd.payload, cmd.payloadBytes);
    uint32_t address = 0;
    uint16_t count = 0;
    in.readU32(address);
    in.skip(2);
    in.readU16(count);
    if (in.failed() || cmd.truncated || cmd.length != 8)
        return Gvcp::InvalidParameter;
    // The address leads the answer, also when one of the checks below refuses the request.
    putU32(out, address);
    ackBytes += 4;
    if (count == 0 || count % 4 != 0 || count > Gvcp::kMaxMemoryBytes)
        return Gvcp::InvalidParameter;
    if (lockedOut)
        return Gvcp::AccessDenied;
    const uint16_t status = m_map.readMemory(address, out + 4, count);
    if (status == Gvcp::Success)
        ackBytes += count;
    return status;
}

uint16_t CSimulator::Impl::writeMemory(const SGvcpCommand& cmd, const SPeer& peer, uint8_t* out, size_t& ackBytes)
{
    // The answer has a reserved word and an index word even on failure, and the index then stays
    // 0.
    ackBytes += 4;
    putU16(out, 0);
    putU16(out + 2, 0);
    if (!m_config.writeMem)
        return Gvcp::NotImplemented;
    // The length covers the 4-byte address and the data: 12 means 8 bytes of data, and the
    // smallest accepted is 8, for one register.
    if (cmd.truncated || cmd.length < 8 || (cmd.length - 4) % 4 != 0 || size_t(cmd.length) - 4 > Gvcp::kMaxMemoryBytes)
        return Gvcp::InvalidParameter;
    if (!privileged(peer))
        return Gvcp::AccessDenied;
    const uint32_t address = getU32(cmd.payload);
    const uint32_t bytes = cmd.length - 4u;
    const uint16_t status = m_map.writeMemory(address, cmd.payload + 4, bytes);
    if (status == Gvcp::Success)
        putU16(out + 2, static_cast<uint16_t>(bytes));
    return status;
}

}  // namespace Dadad::Gvsim
