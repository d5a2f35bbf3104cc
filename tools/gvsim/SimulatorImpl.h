// Internal state and threads of CSimulator, shared by its sources: Simulator.cpp (life cycle, sockets),
// SimulatorRegisters.cpp (the register map), SimulatorControl.cpp (the GVCP server),
// SimulatorStream.cpp (GVSP and resends) and SimulatorEvents.cpp (the message channel).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Gvcp.h"
#include "Gvsp.h"
#include "Protocol.h"
#include "RegisterMap.h"
#include "Simulator.h"

namespace Dadad::Gvsim {
namespace Detail {

using Clock = std::chrono::steady_clock;

class CFd  // owns one descriptor
{
public:
    CFd() = default;
    explicit CFd(int fd)
        : m_fd(fd)
    {}
    ~CFd() { reset(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    CFd& operator=(CFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    [[nodiscard]] int release()  // the caller owns the descriptor afterwards
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

inline sockaddr_in socketAddress(uint32_t ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

inline uint16_t localPort(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return 0;
    return ntohs(a.sin_port);
}

inline uint32_t floatBits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

inline float bitsFloat(uint32_t u)
{
    float f = 0;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

inline bool isBadUnicast(uint32_t ip)
{
    return ip == 0 || ip == 0xFFFFFFFF || (ip >> 28) >= 0xE;
}

inline std::vector<uint8_t> textBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline uint64_t nextBlockId(uint64_t blockId, bool extended)
{
    if (extended)
        return blockId + 1 == 0 ? 1 : blockId + 1;
    return (blockId & 0xFFFF) >= 0xFFFF ? 1 : (blockId & 0xFFFF) + 1;  // 0 is never a block id
}

struct SPeer
{
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const SPeer& o) const { return ip == o.ip && port == o.port; }
};

struct SEvent
{
    uint16_t id = 0;
    uint64_t blockId = 0;
    uint64_t timestamp = 0;
    std::vector<uint8_t> data;
    bool withData = false;
};

// The last answer to each recent peer, to answer a retransmission without acting twice.
struct SAnswered
{
    SPeer peer;
    std::vector<uint8_t> command;
    std::vector<uint8_t> answer;
};

// A slow command whose answer is due later; the control thread serves other commands meanwhile.
struct SDeferred
{
    Clock::time_point due;
    SPeer peer;
    std::vector<uint8_t> datagram;
};

// Deferred work that must not run under the state mutex (thread joins, sends).
enum EAction : uint32_t
{
    ActStartStream = 1,
    ActStopStream = 2,
    ActTestPacket = 4,
};

// The hostile modes of the control channel (EHostile bits kPendingForever to kSilentAfter).
constexpr uint32_t kControlHostileModes = (1u << (static_cast<uint32_t>(EHostile::kSilentAfter) + 1)) - 1;

// the feature registers a user set keeps
constexpr uint32_t kUserSetRegisters[] = {
    Feature::Width,
    Feature::Height,
    Feature::OffsetX,
    Feature::OffsetY,
    Feature::PixelFormat,
    Feature::AcquisitionMode,
    Feature::AcquisitionFrameCount,
    Feature::AcquisitionFrameRate,
    Feature::TriggerModeBase,  // with every trigger selector entry
    Feature::TriggerModeBase + 4,
    Feature::TriggerModeBase + 8,
    Feature::TriggerSourceBase,
    Feature::TriggerSourceBase + 4,
    Feature::TriggerSourceBase + 8,
    Feature::ExposureTime,
    Feature::Gain,
    Feature::ChunkModeActive,
    Feature::ChunkEnableBase,
    Feature::ChunkEnableBase + 4,
};
constexpr size_t kUserSetSize = std::size(kUserSetRegisters);

}  // namespace Detail

// Members are grouped by what guards them; see CSimulator for threads and locks.
struct CSimulator::Impl
{
    explicit Impl(const SConfig& config)
        : m_config(config)
        , m_rng(config.seed)
    {}

    // ---- configuration, fixed after start
    SConfig m_config;
    std::vector<uint8_t> m_plainXml;
    std::vector<uint8_t> m_servedXml;
    std::string m_url;

    // ---- state, guarded by m_mutex
    mutable std::mutex m_mutex;
    std::condition_variable m_streamWake;  // triggers, stop
    CRegisterMap m_map;
    uint32_t m_currentIp = 0;
    uint16_t m_gvcpPort = 0;
    bool m_ownerValid = false;
    Detail::SPeer m_owner;
    uint32_t m_ccp = 0;
    Detail::Clock::time_point m_ownerSeen;
    std::deque<Detail::SAnswered> m_answered;
    bool m_acquiring = false;
    uint32_t m_triggers = 0;
    uint64_t m_nextBlock = 1;
    uint64_t m_frameCounter = 0;
    std::deque<SBlock> m_history;
    Detail::Clock::time_point m_timeOrigin = Detail::Clock::now();
    uint64_t m_latched = 0;
    uint32_t m_actions = 0;
    std::array<std::array<uint32_t, Detail::kUserSetSize>, Feature::UserSetCount> m_userSets{};
    std::vector<uint8_t> m_userDataCommitted;
    // the serial bridge loops every byte it accepts back to be read
    struct SSerial
    {
        uint32_t command = 0;
        uint32_t count = 0;     // bytes of the current transfer
        uint32_t accepted = 0;  // of them taken so far
        uint32_t lastMoved = 0;
        std::deque<uint8_t> loopback;
    } m_serial;
    std::mt19937 m_rng;  // faults; used by the stream thread only once it runs
    bool m_started = false;

    // ---- control thread only
    std::deque<Detail::SDeferred> m_deferred;  // in order of their due times (one delay for all)
    // the last acknowledges of register and memory commands, which the stale-ack-id mode sends again
    std::deque<std::pair<Detail::SPeer, std::vector<uint8_t>>> m_sentAcks;

    // ---- the control channel's hostile modes: the configured ones until setControlHostile
    std::atomic<uint32_t> m_controlHostile{m_config.hostile & Detail::kControlHostileModes};

    // ---- sockets; replaced only while no stream or message thread runs (FORCEIP)
    Detail::CFd m_gvcp;
    Detail::CFd m_broadcast;
    Detail::CFd m_stream;
    Detail::CFd m_message;
    Detail::CFd m_wake;

    // ---- message channel
    std::mutex m_eventMutex;
    std::condition_variable m_eventWake;
    std::deque<Detail::SEvent> m_events;  // guarded by m_eventMutex
    uint16_t m_eventRequestId = 0;

    // ---- counters
    struct SCounters
    {
        std::atomic<uint64_t> commands{0}, malformed{0}, duplicates{0}, pendingAcks{0}, resendRequests{0},
            resentPackets{0}, unavailablePackets{0}, testPackets{0}, frames{0}, packets{0}, payloadBytes{0},
            droppedPackets{0}, eventsAcked{0}, eventRetries{0}, eventsLost{0};
        std::atomic<double> streamSeconds{0}, streamPps{0};
    } m_counters;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_streamStop{false};
    std::thread m_messageThread;
    std::thread m_streamThread;
    std::thread m_controlThread;  // last: ends first

    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    uint64_t ticks() const;  // 1 GHz device clock

    bool extendedIds() const;

    uint32_t capability() const;

    // ---------------------------------------------------------------- image geometry
    uint32_t imageBytes() const;

    bool chunkMode() const { return m_map.value(Feature::ChunkModeActive) != 0; }

    uint32_t payloadSize() const;

    uint32_t packetDataBytes() const;

    // The next block, under m_mutex; it goes into the resend history.
    SBlock makeBlock();

    void setAcquiring(bool on);

    // ---------------------------------------------------------------- register map
    void buildMap();

    // The features the public controls reach beyond those the stream uses; each keeps what is written.
    void addCommonFeatures();

    // A register taking 0 to count - 1.
    void addChoice(uint32_t address, uint32_t count, uint32_t initial);

    // A single-precision register taking min to max.
    void addRanged(uint32_t address, float min, float max, float initial);

    void addSerialBridge();

    bool loadXml(std::string& error);

    // ---------------------------------------------------------------- sockets
    bool openSockets(uint32_t ip, uint16_t port, std::string& error);

    void sendTo(int fd, const uint8_t* data, size_t bytes, uint32_t ip, uint16_t port) const;

    // ---------------------------------------------------------------- control thread
    void controlLoop();

    // How long the control thread may wait for a datagram before a deferred answer is due.
    int controlWaitMs() const;

    void answerDeferred();

    void checkHeartbeat();

    // Under m_mutex: the owner is gone; its channels close with it.
    void releaseControl();

    uint32_t takeActions();

    void runActions(uint32_t actions);

    void stopStreamThread();

    void sendAnswer(const SGvcpCommand& cmd, const uint8_t* answer, size_t bytes, const Detail::SPeer& peer,
                    const uint8_t* datagram, size_t datagramBytes);

    bool hostile(EHostile mode) const { return (m_controlHostile.load() & (1u << static_cast<uint32_t>(mode))) != 0; }

    // Sends the acknowledge of a register or memory command as the hostile modes have it.
    void sendAccessAck(const uint8_t* answer, size_t bytes, const Detail::SPeer& peer);

    void handleDatagram(const uint8_t* data, size_t bytes, const Detail::SPeer& peer, bool viaBroadcast);

    bool replayIfDuplicate(const uint8_t* data, size_t bytes, const Detail::SPeer& peer);

    void answerDiscovery(const SGvcpCommand& cmd, const Detail::SPeer& peer);

    void handleForceIp(const SGvcpCommand& cmd, const Detail::SPeer& peer, const uint8_t* data, size_t bytes);

    // Moves the device to ip: the card's address when configured, then every socket. Runs on the
    // control thread; the stream and message threads keep no socket across this (stream stopped).
    uint16_t applyAddress(uint32_t ip, uint32_t mask, uint32_t gateway);

    bool setInterfaceAddress(uint32_t ip, uint32_t mask) const;

    void handleResend(const SGvcpCommand& cmd, const Detail::SPeer& peer);

    bool privileged(const Detail::SPeer& peer) const { return m_ownerValid && m_owner == peer; }

    bool isSlow(const SGvcpCommand& cmd) const;

    void handleAccess(const SGvcpCommand& cmd, const Detail::SPeer& peer, const uint8_t* data, size_t bytes);

    void sendPending(const SGvcpCommand& cmd, const Detail::SPeer& peer, uint16_t completionMs);

    // Acts on an access command and answers it.
    void answerAccess(const SGvcpCommand& cmd, const Detail::SPeer& peer, const uint8_t* data, size_t bytes);

    // The four access commands, under m_mutex; each fills the acknowledge's data and its size.
    uint16_t readRegisters(const SGvcpCommand& cmd, bool lockedOut, uint8_t* out, size_t& ackBytes);

    uint16_t writeRegisters(const SGvcpCommand& cmd, const Detail::SPeer& peer, uint8_t* out, size_t& ackBytes);

    uint16_t writeCcp(const Detail::SPeer& peer, uint32_t value);

    uint16_t readMemory(const SGvcpCommand& cmd, bool lockedOut, uint8_t* out, size_t& ackBytes);

    uint16_t writeMemory(const SGvcpCommand& cmd, const Detail::SPeer& peer, uint8_t* out, size_t& ackBytes);

    // ---------------------------------------------------------------- stream
    void fireTestPacket();

    static void setDoNotFragment(int fd, bool on);

    // Runs on the stream thread; ends with the acquisition.
    void streamLoop();

    void streamPaced(uint32_t framesLimit);

    // The packets of one block in sending order, with the configured faults.
    std::vector<uint32_t> sendingOrder(const SBlock& block);

    void sendFrame(const SBlock& block, uint32_t ip, uint16_t port, bool doNotFragment, std::vector<uint8_t>& packets,
                   std::vector<mmsghdr>& msgs, std::vector<iovec>& iov);

    void streamLineRate(uint32_t framesLimit);

    // ---------------------------------------------------------------- message channel
    // Thread-safe; never blocks.
    bool queueEvent(Detail::SEvent event);

    void messageLoop();
};

}  // namespace Dadad::Gvsim
