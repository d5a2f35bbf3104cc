// The simulated camera's upgrade registers and its TFTP client, one transfer at a time.
#include "SimulatorUpgrade.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>

#include "Config.h"
#include "SimulatorImpl.h"
#include "Wire.h"

namespace Dadad::Gvsim {

using namespace Detail;

namespace {

namespace Tftp {
// Opcodes take two bytes on the wire; request, ack and the ERROR answer write them as a zero byte
// and this value, so each must fit in one byte.
constexpr uint16_t Read = 1;
constexpr uint16_t Data = 3;
constexpr uint16_t Ack = 4;
constexpr uint16_t Error = 5;
constexpr size_t kHeaderBytes = 4;
// A DATA payload shorter than this ends the transfer, so a file of 1024 bytes takes three blocks:
// 512, 512 and 0 bytes.
constexpr size_t kBlockBytes = 512;
}  // namespace Tftp

// A wait for the next datagram is cut into slices, so that a new command or the end is seen soon.
constexpr int kSliceMs = 50;
constexpr size_t kMaxFileName = 200;      // a read request with its mode stays one small datagram
constexpr uint16_t kDoneWord = 100 << 8;  // state 0 with 100 %
constexpr uint16_t kReceivingWord = 4;

// Port 0 lets the system pick a free local port, which stays the device's side of the transfer.
// The caller owns the descriptor returned; -1 means that the socket could not be made or bound to
// ip.
int boundUdp(uint32_t ip)
{
    CFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in local = socketAddress(ip, 0);
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
        return -1;
    return fd.release();
}

}  // namespace

// The meeting point of two threads: a start command leaves a bound socket in pending and raises
// generation, and clientLoop takes the socket and runs a transfer with it. The transfer writes its
// results to record and compares generation to see whether it has been replaced.
struct CSimulatorUpgrade::SState
{
    explicit SState(SUpgradeConfig c)
        : config(std::move(c))
    {}

    const SUpgradeConfig config;
    std::mutex mutex;
    std::condition_variable changed;  // a command, the end, a transfer ended
    // guarded by mutex
    SUpgradeFaults faults;
    uint16_t progress = Upgrade::StateBusy;
    bool handshakeAccepted = false;
    std::array<uint8_t, Upgrade::ServerAddressBytes> server{};
    SUpgradeRecord record;
    CFd pending;  // the socket of the next transfer, made on the control thread in the device's namespace
    uint32_t pendingServer = 0;
    uint64_t generation = 0;  // one per accepted command: a transfer under way ends when it changes
    bool stop = false;

    uint16_t writeHandshake(const CRegisterMap& map, uint32_t value);
    uint16_t writeCommand(const CRegisterMap& map, uint32_t value);
    void install(CRegisterMap& map, const std::shared_ptr<SState>& self);
};

namespace {

// One transfer of the client thread: the read request, then DATA after DATA until the short last one.
// Every wait is bounded by the configured repeats and the transfer's time limit.
class CTftpSession
{
public:
    CTftpSession(CSimulatorUpgrade::SState& state, int fd, uint32_t server, const SUpgradeFaults& faults,
                 uint64_t generation)
        : m_state(state)
        , m_fd(fd)
        , m_server(server)
        , m_faults(faults)
        , m_generation(generation)
    {}

    void run();

private:
    using Lock = std::lock_guard<std::mutex>;

    bool superseded() const;
    void request();
    void send(const std::vector<uint8_t>& datagram);
    void ack(uint16_t block);
    // false once the transfer has ended
    bool onDatagram(const uint8_t* data, size_t bytes, uint16_t port);
    bool onData(uint16_t block, const uint8_t* payload, size_t bytes);
    bool take(uint16_t block, const uint8_t* payload, size_t bytes);
    void stray();
    void finish(ETransferEnd end);
    // The caller holds the mutex. The entry is found by index each time, because a push_back in
    // request may move the vector's elements and would leave a kept reference dangling.
    SUpgradeTransfer& transferLocked() { return m_state.record.transfers[m_record]; }

    CSimulatorUpgrade::SState& m_state;
    const int m_fd;
    const uint32_t m_server;
    // A copy of its own: loseAcks and loseBlocks lose their entries as they are used, while the
    // set given to setFaults stays whole for the next transfer.
    SUpgradeFaults m_faults;
    const uint64_t m_generation;
    std::vector<uint8_t> m_last;  // sent again after a wait
    Clock::time_point m_lastSent;
    uint32_t m_repeatsInRow = 0;
    // The block to be taken next. It moves on only after the block before it was taken and
    // acknowledged, and goes back to 1 with a new read request.
    uint32_t m_expected = 1;
    uint16_t m_serverPort = 0;
    std::vector<uint8_t> m_lastBlock;
    bool m_requestedAgain = false;
    size_t m_record = 0;
    Clock::time_point m_started;
};

bool CTftpSession::superseded() const
{
    Lock lock(m_state.mutex);
    return m_state.stop || m_state.generation != m_generation;
}

// Opens a new entry in the record and starts the file from block 1. Setting the server port to 0
// sends the request to the well-known port and lets the next block 1 choose the transfer port
// anew.
void CTftpSession::request()
{
    {
        Lock lock(m_state.mutex);
        SUpgradeTransfer transfer;
        transfer.server = ipv4Text(m_server);
        m_record = m_state.record.transfers.size();
        m_state.record.transfers.push_back(std::move(transfer));
    }
    m_started = Clock::now();
    m_expected = 1;
    m_serverPort = 0;
    m_lastBlock.clear();
    // The layout is opcode, name, zero, mode, zero; sizeof(kMode) counts the mode's own closing
    // zero. For "firmware.bin" that makes 2 + 12 + 1 + 6 = 21 bytes.
    std::vector<uint8_t> datagram = {0, Tftp::Read};
    const std::string& name = m_state.config.fileName;
    datagram.insert(datagram.end(), name.begin(), name.end());
    static const char kMode[] = "octet";
    datagram.push_back(0);
    datagram.insert(datagram.end(), kMode, kMode + sizeof(kMode));
    send(datagram);
}

// Keeps the datagram as the one to repeat and restarts the wait. Before block 1 has fixed the
// server's port the datagram goes to TftpPort, afterwards to that port.
void CTftpSession::send(const std::vector<uint8_t>& datagram)
{
    m_last = datagram;
    m_lastSent = Clock::now();
    const uint16_t port = m_serverPort != 0 ? m_serverPort : Upgrade::TftpPort;
    const sockaddr_in to = socketAddress(m_server, port);
    // a lost send is recovered like a lost datagram: by the repeat after a wait
    [[maybe_unused]] const ssize_t sent =
        ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// The block number goes out high byte first: block 258 gives the bytes 1 and 2. A loss is
// simulated once per block, since erase removes the number, so the repeat sent by run goes
// through.
void CTftpSession::ack(uint16_t block)
{
    const std::vector<uint8_t> datagram = {0, Tftp::Ack, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    if (m_faults.loseAcks.erase(block) != 0) {
        m_last = datagram;  // "sent": the wait for the next block repeats it
        m_lastSent = Clock::now();
        return;
    }
    send(datagram);
    if (m_faults.repeatAcks.count(block) != 0)
        send(datagram);
}

void CTftpSession::stray()
{
    Lock lock(m_state.mutex);
    ++transferLocked().strayDatagrams;
}

// Closes the current entry and wakes waitTransfers. It takes the mutex itself, so it must not be
// called with the mutex held. After it the transfer must either return up through run or open a
// new entry with request, or the end would be overwritten.
void CTftpSession::finish(ETransferEnd end)
{
    Lock lock(m_state.mutex);
    SUpgradeTransfer& transfer = transferLocked();
    transfer.end = end;
    transfer.seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
    m_state.changed.notify_all();
}

void CTftpSession::run()
{
    // The limit covers the whole session: a second read request after requestAgainAfter does not
    // extend it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_state.config.transferLimitMs);
    request();
    // One byte more than the largest valid datagram. A longer one then reads as 517 bytes and is
    // rejected by onDatagram; with 516 it would be cut to size and pass for a full block.
    std::array<uint8_t, Tftp::kHeaderBytes + Tftp::kBlockBytes + 1> datagram{};
    while (Clock::now() < deadline) {
        pollfd watched{m_fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, kSliceMs);
        // Checked after each slice, before any datagram is read, so a new command or the
        // destructor waits about one slice and not a whole repeat interval.
        if (superseded()) {
            finish(ETransferEnd::kStopped);
            return;
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0) {
            if (Clock::now() - m_lastSent < std::chrono::milliseconds(m_state.config.waitMs))
                continue;
            // With the default 8 retries and 300 ms, eight repeats go out and the ninth silent
            // wait gives up, after about 2.7 seconds. Taking a block sets the count back to 0.
            if (++m_repeatsInRow > m_state.config.retries)
                break;
            send(m_last);
            Lock lock(m_state.mutex);
            ++transferLocked().repeats;
            continue;
        }
        sockaddr_in from{};
        socklen_t fromBytes = sizeof(from);
        // MSG_DONTWAIT keeps the thread from blocking here when poll reported a datagram that can
        // no longer be read; the loop then goes back to its bounded wait.
        const ssize_t got = ::recvfrom(m_fd, datagram.data(), datagram.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromBytes);
        if (got < 0)
            continue;
        if (ntohl(from.sin_addr.s_addr) != m_server) {
            stray();
            continue;
        }
        if (!onDatagram(datagram.data(), static_cast<size_t>(got), ntohs(from.sin_port)))
            return;
    }
    finish(ETransferEnd::kGaveUp);
}

// Sorts a datagram by size, port and opcode before its payload is looked at. What does not belong
// to the transfer is only counted, and the transfer goes on.
bool CTftpSession::onDatagram(const uint8_t* data, size_t bytes, uint16_t port)
{
    if (bytes < Tftp::kHeaderBytes || bytes > Tftp::kHeaderBytes + Tftp::kBlockBytes) {
        stray();
        return true;
    }
    const uint16_t opcode = getU16(data);
    const uint16_t block = getU16(data + 2);
    // the server's transfer socket is the one that sent block 1; any other port is not this transfer's
    if (m_serverPort == 0 && opcode == Tftp::Data && block == 1) {
        m_serverPort = port;
        Lock lock(m_state.mutex);
        transferLocked().serverPort = port;
    }
    if (port != m_serverPort) {
        stray();
        return true;
    }
    if (opcode == Tftp::Error) {
        finish(ETransferEnd::kServerError);
        return false;
    }
    if (opcode != Tftp::Data) {
        stray();
        return true;
    }
    return onData(block, data + Tftp::kHeaderBytes, bytes - Tftp::kHeaderBytes);
}

// Takes the expected block, counts the one before it as a duplicate and anything else as stray.
// With m_expected at 3, block 3 is taken, block 2 is a duplicate and block 5 is stray.
bool CTftpSession::onData(uint16_t block, const uint8_t* payload, size_t bytes)
{
    const auto expected = static_cast<uint16_t>(m_expected);
    if (block == expected)
        return take(block, payload, bytes);
    // The first test keeps a block 0 that comes before block 1 from counting as a duplicate, as no
    // block has been taken yet. A server that resends because an ACK was lost gets its answer from
    // the repeat in run, not from here.
    if (m_expected > 1 && block == static_cast<uint16_t>(expected - 1)) {
        // sent again for a repeated ACK: not acknowledged twice, so that the server does not send twice
        const bool unchanged = m_lastBlock.size() == bytes && std::equal(payload, payload + bytes, m_lastBlock.data());
        Lock lock(m_state.mutex);
        SUpgradeTransfer& transfer = transferLocked();
        ++transfer.duplicates;
        transfer.duplicatesUnchanged = transfer.duplicatesUnchanged && unchanged;
        return true;
    }
    stray();
    return true;
}

// Stores the payload first and then picks the answer: an ERROR, a new read request or the ACK.
// Returns false when the transfer has ended, which makes run return without a second finish.
bool CTftpSession::take(uint16_t block, const uint8_t* payload, size_t bytes)
{
    if (m_faults.loseBlocks.erase(block) != 0)
        return true;  // as if it never came: the wait repeats the last ACK
    m_repeatsInRow = 0;
    m_lastBlock.assign(payload, payload + bytes);
    {
        Lock lock(m_state.mutex);
        SUpgradeTransfer& transfer = transferLocked();
        if (m_state.config.keepData)
            transfer.file.insert(transfer.file.end(), payload, payload + bytes);
        transfer.blockSizes.push_back(static_cast<uint32_t>(bytes));
        if (m_state.config.autoProgress)
            m_state.progress = bytes < Tftp::kBlockBytes ? kDoneWord : kReceivingWord;
    }
    if (block == m_faults.errorAfter) {
        static const char kText[] = "simulated device error";
        std::vector<uint8_t> error = {0, Tftp::Error, 0, 0};
        error.insert(error.end(), kText, kText + sizeof(kText));
        send(error);
        finish(ETransferEnd::kErrorSent);
        return false;
    }
    // finish must come before request, because request moves m_record to the new entry. The flag
    // survives request, so the same block of the second round is acknowledged normally and the
    // device does not ask forever.
    if (block == m_faults.requestAgainAfter && !m_requestedAgain) {
        m_requestedAgain = true;
        finish(ETransferEnd::kRequestedAgain);
        request();
        return true;
    }
    // The last block is acknowledged too before the transfer is closed, so that the server learns
    // that the file arrived.
    ack(block);
    ++m_expected;
    if (bytes < Tftp::kBlockBytes) {
        finish(ETransferEnd::kComplete);
        return false;
    }
    return true;
}

}  // namespace

// Compares the value with the answer computed from the device ID in the register map. The latest
// write decides: a wrong value also withdraws an earlier accepted handshake. An ID that cannot be
// read refuses every value.
uint16_t CSimulatorUpgrade::SState::writeHandshake(const CRegisterMap& map, uint32_t value)
{
    std::array<uint8_t, Upgrade::DeviceIdBytes> id{};
    const bool readable = map.readMemory(Upgrade::DeviceId, id.data(), Upgrade::DeviceIdBytes) == Gvcp::Success;
    const bool accepted = readable && value == expectedHandshake(id.data());
    std::lock_guard<std::mutex> lock(mutex);
    record.writes.push_back(Upgrade::Handshake);
    record.handshakes.push_back(value);
    handshakeAccepted = accepted;
    return accepted ? Gvcp::Success : Gvcp::AccessDenied;
}

// Checks the value, the handshake and the server address in this order, then hands a socket to the
// client thread. A refused command leaves generation alone, so a transfer under way continues.
uint16_t CSimulatorUpgrade::SState::writeCommand(const CRegisterMap& map, uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex);
    record.writes.push_back(Upgrade::Command);
    record.commands.push_back(value);
    if (value != Upgrade::CommandStart)
        return Gvcp::InvalidParameter;
    // one handshake per command
    const bool accepted = handshakeAccepted;
    // Spent before the address is checked: after a bad address the host has to write the handshake
    // again as well. A value other than CommandStart returns earlier and does not use it up.
    handshakeAccepted = false;
    if (!accepted)
        return Gvcp::AccessDenied;
    uint32_t serverIp = 0;
    // The field need not end in a zero when all 16 bytes are used, so the length is limited to its
    // size.
    const std::string text(reinterpret_cast<const char*>(server.data()),
                           strnlen(reinterpret_cast<const char*>(server.data()), server.size()));
    if (!parseIpv4(text, serverIp) || isBadUnicast(serverIp))
        return Gvcp::InvalidParameter;
    CFd fd(boundUdp(map.value(Bootstrap::CurrentIp)));
    if (fd.get() < 0)
        return Gvcp::GenericError;
    // Only the newest command is kept: if a second one comes before the client thread wakes, its
    // socket and server replace the first, which then leaves no entry in transfers.
    pending = std::move(fd);
    pendingServer = serverIp;
    // the state of an earlier upgrade must not read as this one's
    if (config.autoProgress)
        progress = kReceivingWord;
    ++generation;
    changed.notify_all();
    return Gvcp::Success;
}

void CSimulatorUpgrade::SState::install(CRegisterMap& map, const std::shared_ptr<SState>& self)
{
    // the hooks keep the state and the map they live in
    const CRegisterMap* device = &map;
    map.addHookedRegister(Upgrade::Handshake, EAccess::WriteOnly, {},
                          [self, device](uint32_t v) { return self->writeHandshake(*device, v); });
    map.addHookedRegister(Upgrade::Command, EAccess::WriteOnly, {},
                          [self, device](uint32_t v) { return self->writeCommand(*device, v); });
    map.addHookedRegister(Upgrade::Progress, EAccess::ReadOnly,
                          [self] {
                              std::lock_guard<std::mutex> lock(self->mutex);
                              self->record.progressReads.push_back(Clock::now());
                              return uint32_t{self->progress};
                          },
                          {});
    map.addHookedRegister(Upgrade::Done, EAccess::WriteOnly, {}, [self](uint32_t v) {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->record.writes.push_back(Upgrade::Done);
        self->record.doneWrites.push_back(v);
        return uint16_t(Gvcp::Success);
    });
    map.addWindow(
        Upgrade::ServerAddress, Upgrade::ServerAddressBytes,
        [self](uint8_t* out, uint32_t bytes) {
            std::lock_guard<std::mutex> lock(self->mutex);
            std::memcpy(out, self->server.data(), std::min<size_t>(bytes, self->server.size()));
        },
        [self](const uint8_t* data, uint32_t bytes) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->server.fill(0);
            std::memcpy(self->server.data(), data, std::min<size_t>(bytes, self->server.size()));
            const char* text = reinterpret_cast<const char*>(self->server.data());
            self->record.writes.push_back(Upgrade::ServerAddress);
            self->record.serverAddress.assign(text, strnlen(text, self->server.size()));
        });
}

CSimulatorUpgrade::CSimulatorUpgrade(CSimulator& simulator, SUpgradeConfig config)
    : m_state(std::make_shared<SState>(std::move(config)))
{
    simulator.extend([this](CRegisterMap& map) { m_state->install(map, m_state); });
    m_client = std::thread([this] { clientLoop(); });
}

// The mutex is released before the join, since the client thread needs it to see stop and to close
// its transfer as kStopped.
CSimulatorUpgrade::~CSimulatorUpgrade()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
        m_state->changed.notify_all();
    }
    m_client.join();
}

// Sleeps until a socket is pending, then takes socket, server, faults and generation under one
// lock, so that they belong to the same command. The transfer runs without the lock, which leaves
// the register hooks free to answer meanwhile. A stop wins over a pending socket.
void CSimulatorUpgrade::clientLoop()
{
    SState& s = *m_state;
    for (;;) {
        CFd fd;
        uint32_t server = 0;
        SUpgradeFaults faults;
        uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.changed.wait(lock, [&s] { return s.stop || s.pending.get() >= 0; });
            if (s.stop)
                return;
            fd = std::move(s.pending);
            server = s.pendingServer;
            faults = s.faults;
            generation = s.generation;
        }
        CTftpSession(s, fd.get(), server, faults, generation).run();
    }
}

void CSimulatorUpgrade::setFaults(const SUpgradeFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->faults = faults;
}

// With autoProgress the next accepted command or block taken overwrites this word.
void CSimulatorUpgrade::setProgress(uint16_t word)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->progress = word;
}

SUpgradeRecord CSimulatorUpgrade::record() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->record;
}

// Counts every ended transfer since construction, whatever its end, so count is a running total.
// One command with requestAgainAfter can add two: the entry given up and the one that follows it.
bool CSimulatorUpgrade::waitTransfers(size_t count, std::chrono::milliseconds limit) const
{
    SState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, limit, [&s, count] {
        const auto& transfers = s.record.transfers;
        return std::count_if(transfers.begin(), transfers.end(), [](const SUpgradeTransfer& t) {
                   return t.end != ETransferEnd::kRunning;
               }) >= static_cast<std::ptrdiff_t>(count);
    });
}

// deviceId must point to at least 16 bytes. Words 1, 2, 4 and 8 give 15; two equal words cancel
// out.
uint32_t CSimulatorUpgrade::expectedHandshake(const uint8_t* deviceId)
{
    uint32_t answer = 0;
    for (uint32_t word = 0; word < Upgrade::DeviceIdBytes / 4; ++word)
        answer ^= getU32(deviceId + 4 * word);
    return answer;
}

bool isUpgradeOption(const std::string& key)
{
    return key == "upgrade" || key == "upgrade-file";
}

// Changes config or enabled only when the value is accepted. A key that is neither option also
// ends in the error text.
bool applyUpgradeOption(SUpgradeConfig& config, bool& enabled, const std::string& key, const std::string& value,
                        std::string& error)
{
    if (key == "upgrade" && (value == "0" || value == "1")) {
        enabled = value == "1";
        return true;
    }
    // Only printable ASCII without the space passes. A zero byte inside the name would end it
    // early in the read request, where a zero separates name and mode.
    const bool plainName = !value.empty() && value.size() <= kMaxFileName &&
                           std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (key == "upgrade-file" && plainName) {
        config.fileName = value;
        return true;
    }
    error = "bad value '" + value + "' for " + key;
    return false;
}

}  // namespace Dadad::Gvsim
