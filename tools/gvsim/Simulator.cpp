#include "Simulator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Gvcp.h"
#include "Gvsp.h"
#include "LineRate.h"
#include "Protocol.h"
#include "RegisterMap.h"
#include "Wire.h"
#include "Zip.h"

namespace Dadad::Gvsim {
namespace {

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

sockaddr_in socketAddress(uint32_t ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// A UDP socket bound to ip:port; -1 with errno on failure.
int openUdp(uint32_t ip, uint16_t port, bool reuse, bool broadcast)
{
    CFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return -1;
    const int one = 1;
    if (reuse) {
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
    }
    if (broadcast)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    const sockaddr_in a = socketAddress(ip, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0)
        return -1;
    return fd.release();
}

uint16_t localPort(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return 0;
    return ntohs(a.sin_port);
}

uint32_t floatBits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

float bitsFloat(uint32_t u)
{
    float f = 0;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

bool isBadUnicast(uint32_t ip)
{
    return ip == 0 || ip == 0xFFFFFFFF || (ip >> 28) >= 0xE;
}

std::vector<uint8_t> textBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

uint64_t nextBlockId(uint64_t blockId, bool extended)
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

// Deferred work that must not run under the state mutex (thread joins, sends).
enum EAction : uint32_t
{
    ActStartStream = 1,
    ActStopStream = 2,
    ActTestPacket = 4,
};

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
    Feature::TriggerMode,
    Feature::TriggerSource,
    Feature::ExposureTime,
    Feature::Gain,
    Feature::ChunkModeActive,
    Feature::ChunkEnableBase,
    Feature::ChunkEnableBase + 4,
};
constexpr size_t kUserSetSize = std::size(kUserSetRegisters);

}  // namespace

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
    SPeer m_owner;
    uint32_t m_ccp = 0;
    Clock::time_point m_ownerSeen;
    std::deque<SAnswered> m_answered;
    bool m_acquiring = false;
    uint32_t m_triggers = 0;
    uint64_t m_nextBlock = 1;
    uint64_t m_frameCounter = 0;
    std::deque<SBlock> m_history;
    Clock::time_point m_timeOrigin = Clock::now();
    uint64_t m_latched = 0;
    uint32_t m_actions = 0;
    std::array<std::array<uint32_t, kUserSetSize>, Feature::UserSetCount> m_userSets{};
    std::vector<uint8_t> m_userDataCommitted;
    std::mt19937 m_rng;  // faults; used by the stream thread only once it runs
    bool m_started = false;

    // ---- sockets; replaced only while no stream or message thread runs (FORCEIP)
    CFd m_gvcp;
    CFd m_broadcast;
    CFd m_stream;
    CFd m_message;
    CFd m_wake;

    // ---- message channel
    std::mutex m_eventMutex;
    std::condition_variable m_eventWake;
    std::deque<SEvent> m_events;  // guarded by m_eventMutex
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

    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        if (!m_config.verbose)
            return;
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        std::fprintf(stderr, "gvsim[%s]: %s\n", m_config.serial.c_str(), line);
    }

    uint64_t ticks() const  // 1 GHz device clock
    {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_timeOrigin).count());
    }

    bool extendedIds() const
    {
        return (m_map.value(Bootstrap::GvspConfiguration) & Bootstrap::GvspConfigExtendedIds) != 0;
    }

    uint32_t capability() const
    {
        uint32_t cap = Bootstrap::CapUserName | Bootstrap::CapSerialNumber | Bootstrap::CapHeartbeatDisable |
                       Bootstrap::CapLinkSpeed | Bootstrap::CapCcpApplication | Bootstrap::CapExtendedStatus;
        if (m_config.concatenation)
            cap |= Bootstrap::CapConcatenation;
        if (m_config.writeMem)
            cap |= Bootstrap::CapWriteMem;
        if (m_config.resend)
            cap |= Bootstrap::CapPacketResend;
        if (m_config.events)
            cap |= Bootstrap::CapEvent | Bootstrap::CapEventData;
        if (m_config.pendingAck)
            cap |= Bootstrap::CapPendingAck;
        return cap;
    }

    // ---------------------------------------------------------------- image geometry
    uint32_t imageBytes() const
    {
        const uint64_t bytes = uint64_t(m_map.value(Feature::Width)) * m_map.value(Feature::Height) *
                               bitsPerPixel(m_map.value(Feature::PixelFormat)) / 8;
        return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFF0u));
    }

    bool chunkMode() const { return m_map.value(Feature::ChunkModeActive) != 0; }

    uint32_t payloadSize() const
    {
        uint32_t bytes = imageBytes();
        if (chunkMode()) {
            bytes += 8;  // the image chunk's tag
            for (uint32_t c = 0; c < Feature::ChunkCount; ++c)
                if (m_map.value(Feature::ChunkEnableBase + 4 * c) != 0)
                    bytes += 16;
        }
        return bytes;
    }

    uint32_t packetDataBytes() const
    {
        const uint32_t packet = m_map.value(Bootstrap::Scps) & 0xFFFF;
        const uint32_t header = static_cast<uint32_t>(extendedIds() ? Gvsp::kExtendedHeaderBytes : Gvsp::kHeaderBytes);
        const uint32_t room = packet > Gvsp::kIpUdpBytes + header + 4 ? packet - Gvsp::kIpUdpBytes - header : 4;
        return std::max<uint32_t>(4, room & ~3u);
    }

    // The next block, under m_mutex; it goes into the resend history.
    SBlock makeBlock()
    {
        SBlock b;
        b.extendedIds = extendedIds();
        b.blockId = m_nextBlock;
        m_nextBlock = nextBlockId(m_nextBlock, b.extendedIds);
        b.timestamp = ticks();
        b.pixelFormat = m_map.value(Feature::PixelFormat);
        b.width = m_map.value(Feature::Width);
        b.height = m_map.value(Feature::Height);
        b.offsetX = m_map.value(Feature::OffsetX);
        b.offsetY = m_map.value(Feature::OffsetY);
        b.imageBytes = imageBytes();
        b.packetDataBytes = packetDataBytes();
        ++m_frameCounter;
        if (m_config.errorEvery != 0 && m_frameCounter % m_config.errorEvery == 0)
            b.status = m_config.errorStatus;
        if (chunkMode() && !m_config.lineRate) {
            b.payloadType = m_config.chunkPayloadType;
            uint8_t tag[8];
            putU32(tag, Feature::ImageChunkId);
            putU32(tag + 4, b.imageBytes);
            b.tail.assign(tag, tag + 8);
            uint8_t value[8];
            if (m_map.value(Feature::ChunkEnableBase + 4 * Feature::ChunkTimestamp) != 0) {
                putU64(value, b.timestamp);
                appendChunk(b.tail, Feature::TimestampChunkId, value, 8);
            }
            if (m_map.value(Feature::ChunkEnableBase + 4 * Feature::ChunkFrameId) != 0) {
                putU64(value, b.blockId);
                appendChunk(b.tail, Feature::FrameIdChunkId, value, 8);
            }
        }
        m_history.push_back(b);
        while (m_history.size() > std::max<uint32_t>(1, m_config.historyBlocks))
            m_history.pop_front();
        return b;
    }

    void setAcquiring(bool on)
    {
        m_acquiring = on;
        m_map.setLocked(on || m_map.value(Feature::TLParamsLocked) != 0);
    }

    // ---------------------------------------------------------------- register map
    void buildMap()
    {
        CRegisterMap& m = m_map;
        const SConfig& c = m_config;
        using A = EAccess;
        m.addRegister(Bootstrap::Version, A::ReadOnly, 0x00020000);     // 2.0
        m.addRegister(Bootstrap::DeviceMode, A::ReadOnly, 0x80000001);  // big-endian transmitter, UTF-8
        m.addRegister(Bootstrap::MacHigh, A::ReadOnly, uint32_t(c.mac[0]) << 8 | c.mac[1]);
        m.addRegister(Bootstrap::MacLow, A::ReadOnly,
                      uint32_t(c.mac[2]) << 24 | uint32_t(c.mac[3]) << 16 | uint32_t(c.mac[4]) << 8 | c.mac[5]);
        m.addRegister(Bootstrap::IpConfigOptions, A::ReadOnly, 0x7);
        m.addRegister(Bootstrap::IpConfigCurrent, A::ReadWrite, c.ipConfig | 0x4);
        m.addHookedRegister(Bootstrap::CurrentIp, A::ReadOnly, [this] { return m_currentIp; }, {});
        m.addRegister(Bootstrap::CurrentMask, A::ReadOnly, c.subnetMask);
        m.addRegister(Bootstrap::CurrentGateway, A::ReadOnly, c.gateway);
        m.addBlock(Bootstrap::ManufacturerName, 32, A::ReadOnly, textBytes(c.manufacturer));
        m.addBlock(Bootstrap::ModelName, 32, A::ReadOnly, textBytes(c.model));
        m.addBlock(Bootstrap::DeviceVersion, 32, A::ReadOnly, textBytes(c.deviceVersion));
        m.addBlock(Bootstrap::ManufacturerInfo, 48, A::ReadOnly, textBytes(c.manufacturerInfo));
        m.addBlock(Bootstrap::SerialNumber, 16, A::ReadOnly, textBytes(c.serial));
        m.addBlock(Bootstrap::UserName, 16, A::ReadWrite, textBytes(c.userName));
        m.addBlock(Bootstrap::FirstUrl, 512, A::ReadOnly, textBytes(m_url));
        m.addBlock(Bootstrap::SecondUrl, 512, A::ReadOnly);
        m.addRegister(Bootstrap::NetworkInterfaces, A::ReadOnly, 1);
        m.addRegister(Bootstrap::PersistentIp, A::ReadWrite, 0);
        m.addRegister(Bootstrap::PersistentMask, A::ReadWrite, 0);
        m.addRegister(Bootstrap::PersistentGateway, A::ReadWrite, 0);
        m.addRegister(Bootstrap::LinkSpeed, A::ReadOnly, 10000);
        m.addRegister(Bootstrap::MessageChannels, A::ReadOnly, c.events ? 1 : 0);
        m.addRegister(Bootstrap::StreamChannels, A::ReadOnly, 1);
        m.addRegister(Bootstrap::GvspConfiguration, A::ReadWrite, c.extendedIds ? Bootstrap::GvspConfigExtendedIds : 0,
                      true);
        m.addRegister(Bootstrap::GvspCapability, A::ReadOnly, Bootstrap::GvspCapScsp | Bootstrap::GvspCapLegacyBlockId);
        m.addRegister(Bootstrap::MessageCapability, A::ReadOnly, 0x80000000);  // MCSP present
        m.addHookedRegister(Bootstrap::GvcpCapability, A::ReadOnly, [this] { return capability(); }, {});
        m.addHookedRegister(Bootstrap::HeartbeatTimeout, A::ReadWrite, {}, [this](uint32_t v) {
            m_map.setValue(Bootstrap::HeartbeatTimeout, std::max<uint32_t>(v, 500));  // a floor, as devices have
            return uint16_t(Gvcp::Success);
        });
        m.setValue(Bootstrap::HeartbeatTimeout, c.heartbeatTimeoutMs);
        m.addRegister(Bootstrap::TickFrequencyHigh, A::ReadOnly, 0);
        m.addRegister(Bootstrap::TickFrequencyLow, A::ReadOnly, 1000000000);
        m.addHookedRegister(Bootstrap::TimestampControl, A::WriteOnly, {}, [this](uint32_t v) {
            if (v & Bootstrap::TimestampReset)
                m_timeOrigin = Clock::now();
            if (v & Bootstrap::TimestampLatch)
                m_latched = ticks();
            return uint16_t(Gvcp::Success);
        });
        m.addHookedRegister(Bootstrap::TimestampValueHigh, A::ReadOnly, [this] { return uint32_t(m_latched >> 32); },
                            {});
        m.addHookedRegister(Bootstrap::TimestampValueLow, A::ReadOnly, [this] { return uint32_t(m_latched); }, {});
        m.addRegister(Bootstrap::GvcpConfiguration, A::ReadWrite, 0);
        m.addRegister(Bootstrap::PendingTimeout, A::ReadOnly, std::max<uint32_t>(c.pendingMs, 100));
        m.addHookedRegister(Bootstrap::Ccp, A::ReadWrite, [this] { return m_ccp; }, {});  // writes: handled per peer
        m.addHookedRegister(Bootstrap::PrimaryPort, A::ReadOnly, [this] { return m_ownerValid ? m_owner.port : 0u; },
                            {});
        m.addHookedRegister(Bootstrap::PrimaryAddress, A::ReadOnly, [this] { return m_ownerValid ? m_owner.ip : 0u; },
                            {});
        m.addRegister(Bootstrap::Mcp, A::ReadWrite, 0);
        m.addRegister(Bootstrap::Mcda, A::ReadWrite, 0);
        m.addRegister(Bootstrap::Mctt, A::ReadWrite, 300);
        m.addRegister(Bootstrap::Mcrc, A::ReadWrite, 2);
        m.addHookedRegister(Bootstrap::Mcsp, A::ReadOnly, [this] { return uint32_t(localPort(m_message.get())); }, {});
        m.addHookedRegister(Bootstrap::Scp, A::ReadWrite, {}, [this](uint32_t v) {
            m_map.setValue(Bootstrap::Scp, v & 0xFFFF);
            return uint16_t(Gvcp::Success);
        });
        m.addHookedRegister(Bootstrap::Scps, A::ReadWrite, {}, [this](uint32_t v) {
            const uint32_t size = v & 0xFFFF;
            if (size < 68 + Gvsp::kIpUdpBytes || size > 16000)
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Bootstrap::Scps, v & ~Bootstrap::ScpsFireTestPacket);
            if (v & Bootstrap::ScpsFireTestPacket)
                m_actions |= ActTestPacket;
            return uint16_t(Gvcp::Success);
        });
        m.setValue(Bootstrap::Scps, Bootstrap::ScpsDoNotFragment | std::clamp<uint32_t>(c.packetSize, 96, 16000));
        m.addRegister(Bootstrap::Scpd, A::ReadWrite, 0);
        m.addRegister(Bootstrap::Scda, A::ReadWrite, 0);
        m.addHookedRegister(Bootstrap::Scsp, A::ReadOnly, [this] { return uint32_t(localPort(m_stream.get())); }, {});

        // features
        auto checked = [this](uint32_t address, std::function<bool(uint32_t)> valid) {
            m_map.addHookedRegister(
                address, EAccess::ReadWrite, {},
                [this, address, valid](uint32_t v) {
                    if (!valid(v))
                        return uint16_t(Gvcp::InvalidParameter);
                    m_map.setValue(address, v);
                    return uint16_t(Gvcp::Success);
                },
                true);
        };
        checked(Feature::Width, [this](uint32_t v) {
            return v >= 16 && v % 4 == 0 && uint64_t(v) + m_map.value(Feature::OffsetX) <= m_config.sensorWidth;
        });
        checked(Feature::Height, [this](uint32_t v) {
            return v >= 1 && uint64_t(v) + m_map.value(Feature::OffsetY) <= m_config.sensorHeight;
        });
        checked(Feature::OffsetX, [this](uint32_t v) {
            return v % 4 == 0 && uint64_t(v) + m_map.value(Feature::Width) <= m_config.sensorWidth;
        });
        checked(Feature::OffsetY,
                [this](uint32_t v) { return uint64_t(v) + m_map.value(Feature::Height) <= m_config.sensorHeight; });
        checked(Feature::PixelFormat, [](uint32_t v) {
            for (const char* name : {"Mono8", "Mono10", "Mono12", "Mono16", "BayerGR8", "BayerRG8", "BayerGB8",
                                     "BayerBG8", "RGB8", "BGR8"})
                if (pixelFormatValue(name) == v)
                    return true;
            return false;
        });
        m.setValue(Feature::Width, std::clamp<uint32_t>(c.width & ~3u, 16, c.sensorWidth & ~3u));
        m.setValue(Feature::Height, std::clamp<uint32_t>(c.height, 1, c.sensorHeight));
        m.setValue(Feature::PixelFormat, c.pixelFormat);
        m.addHookedRegister(Feature::PayloadSize, A::ReadOnly, [this] { return payloadSize(); }, {});
        m.addRegister(Feature::WidthMax, A::ReadOnly, c.sensorWidth);
        m.addRegister(Feature::HeightMax, A::ReadOnly, c.sensorHeight);
        m.addRegister(Feature::SensorWidth, A::ReadOnly, c.sensorWidth);
        m.addRegister(Feature::SensorHeight, A::ReadOnly, c.sensorHeight);
        m.addHookedRegister(Feature::TLParamsLocked, A::ReadWrite, {}, [this](uint32_t v) {
            m_map.setValue(Feature::TLParamsLocked, v != 0 ? 1 : 0);
            m_map.setLocked(m_acquiring || v != 0);
            return uint16_t(Gvcp::Success);
        });
        checked(Feature::AcquisitionMode, [](uint32_t v) { return v <= 2; });
        m.addHookedRegister(Feature::AcquisitionStart, A::WriteOnly, {}, [this](uint32_t) {
            if (!m_acquiring) {
                setAcquiring(true);
                m_actions = (m_actions | ActStartStream) & ~ActStopStream;
            }
            return uint16_t(Gvcp::Success);
        });
        m.addHookedRegister(Feature::AcquisitionStop, A::WriteOnly, {}, [this](uint32_t) {
            if (m_acquiring) {
                setAcquiring(false);
                m_actions = (m_actions | ActStopStream) & ~ActStartStream;
            }
            return uint16_t(Gvcp::Success);
        });
        m.addRegister(Feature::AcquisitionFrameCount, A::ReadWrite, 1);
        m.addHookedRegister(Feature::AcquisitionFrameRate, A::ReadWrite, {}, [this](uint32_t v) {
            const float f = bitsFloat(v);
            if (!(f >= 0.1f && f <= 100000.0f))
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Feature::AcquisitionFrameRate, v);
            return uint16_t(Gvcp::Success);
        });
        m.setValue(Feature::AcquisitionFrameRate, floatBits(static_cast<float>(c.frameRate)));
        checked(Feature::TriggerSelector, [](uint32_t v) { return v == 0; });
        m.addHookedRegister(Feature::TriggerMode, A::ReadWrite, {}, [this](uint32_t v) {
            if (v > 1)
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Feature::TriggerMode, v);
            m_streamWake.notify_all();
            return uint16_t(Gvcp::Success);
        });
        checked(Feature::TriggerSource, [](uint32_t v) { return v <= 1; });
        m.addHookedRegister(Feature::TriggerSoftware, A::WriteOnly, {}, [this](uint32_t) {
            if (m_acquiring && m_triggers < 1000)
                ++m_triggers;
            m_streamWake.notify_all();
            return uint16_t(Gvcp::Success);
        });
        m.addHookedRegister(Feature::ExposureTime, A::ReadWrite, {}, [this](uint32_t v) {
            const float f = bitsFloat(v);
            if (!(f >= 10.0f && f <= 10000000.0f))
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Feature::ExposureTime, v);
            return uint16_t(Gvcp::Success);
        });
        m.setValue(Feature::ExposureTime, floatBits(10000.0f));
        m.addHookedRegister(Feature::Gain, A::ReadWrite, {}, [this](uint32_t v) {
            const float f = bitsFloat(v);
            if (!(f >= 0.0f && f <= 48.0f))
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Feature::Gain, v);
            return uint16_t(Gvcp::Success);
        });
        m.setValue(Feature::Gain, floatBits(0.0f));
        checked(Feature::ChunkModeActive, [](uint32_t v) { return v <= 1; });
        m.addHookedRegister(Feature::ChunkSelector, A::ReadWrite, {}, [this](uint32_t v) {
            if (v >= Feature::ChunkCount)
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Feature::ChunkSelector, v);
            return uint16_t(Gvcp::Success);
        });
        for (uint32_t i = 0; i < Feature::ChunkCount; ++i)
            checked(Feature::ChunkEnableBase + 4 * i, [](uint32_t v) { return v <= 1; });
        m.addHookedRegister(Feature::EventSelector, A::ReadWrite, {}, [this](uint32_t v) {
            if (v >= Feature::EventCount)
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Feature::EventSelector, v);
            return uint16_t(Gvcp::Success);
        });
        for (uint32_t i = 0; i < Feature::EventCount; ++i) {
            const uint32_t address = Feature::EventNotificationBase + 4 * i;
            m.addHookedRegister(address, A::ReadWrite, {}, [this, address](uint32_t v) {
                if (v > 1)
                    return uint16_t(Gvcp::InvalidParameter);
                m_map.setValue(address, v);
                return uint16_t(Gvcp::Success);
            });
        }
        m.addHookedRegister(Feature::UserSetSelector, A::ReadWrite, {}, [this](uint32_t v) {
            if (v >= Feature::UserSetCount)
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Feature::UserSetSelector, v);
            return uint16_t(Gvcp::Success);
        });
        m.addHookedRegister(
            Feature::UserSetLoad, A::WriteOnly, {},
            [this](uint32_t) {
                const auto& set = m_userSets[m_map.value(Feature::UserSetSelector)];
                for (size_t i = 0; i < kUserSetSize; ++i)
                    m_map.setValue(kUserSetRegisters[i], set[i]);
                return uint16_t(Gvcp::Success);
            },
            true);
        m.addHookedRegister(Feature::UserSetSave, A::WriteOnly, {}, [this](uint32_t) {
            const uint32_t selected = m_map.value(Feature::UserSetSelector);
            if (selected == 0)
                return uint16_t(Gvcp::WriteProtect);  // the factory set stays as it is
            for (size_t i = 0; i < kUserSetSize; ++i)
                m_userSets[selected][i] = m_map.value(kUserSetRegisters[i]);
            return uint16_t(Gvcp::Success);
        });
        m.addHookedRegister(Feature::UserSetDefault, A::ReadWrite, {}, [this](uint32_t v) {
            if (v >= Feature::UserSetCount)
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(Feature::UserSetDefault, v);
            return uint16_t(Gvcp::Success);
        });
        m.addHookedRegister(Feature::TestEventGenerate, A::WriteOnly, {}, [this](uint32_t v) {
            queueEvent(SEvent{static_cast<uint16_t>(v), 0, ticks(), {}, false});
            return uint16_t(Gvcp::Success);
        });
        // every user set starts as the factory settings
        for (auto& set : m_userSets)
            for (size_t i = 0; i < kUserSetSize; ++i)
                set[i] = m_map.value(kUserSetRegisters[i]);

        m.addBlock(Feature::XmlBase, static_cast<uint32_t>(m_servedXml.size()), A::ReadOnly, m_servedXml);
        m.addBlock(Feature::UserDataBase, Feature::UserDataBytes, A::ReadWrite);
        m.addHookedRegister(Feature::UserDataCommit, A::WriteOnly, {}, [this](uint32_t v) {
            if (v == 1)
                m_userDataCommitted = *m_map.block(Feature::UserDataBase);
            return uint16_t(Gvcp::Success);
        });
    }

    bool loadXml(std::string& error)
    {
        std::string name = "gvsim.xml";
        if (m_config.xmlFile.empty()) {
            m_plainXml = textBytes(builtinXml());
        } else {
            std::ifstream in(m_config.xmlFile, std::ios::binary);
            if (!in) {
                error = "cannot read " + m_config.xmlFile;
                return false;
            }
            m_plainXml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            name = m_config.xmlFile.substr(m_config.xmlFile.find_last_of('/') + 1);
            if (m_plainXml.size() > 0x4000000) {
                error = "GenICam file too large";
                return false;
            }
        }
        const bool alreadyZip = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
        m_servedXml = m_plainXml;
        if (m_config.xmlZipped && !alreadyZip) {
            m_servedXml = zipOneFile(name, m_plainXml);
            if (m_servedXml.empty()) {
                error = "cannot zip the GenICam file";
                return false;
            }
            name = name.substr(0, name.find_last_of('.')) + ".zip";
        }
        char url[512];
        std::snprintf(url, sizeof(url), "Local:%s;%x;%zx", name.c_str(), Feature::XmlBase, m_servedXml.size());
        m_url = url;
        return true;
    }

    // ---------------------------------------------------------------- sockets
    bool openSockets(uint32_t ip, uint16_t port, std::string& error)
    {
        CFd gvcp(openUdp(ip, port, false, true));
        if (gvcp.get() < 0) {
            error = "cannot bind GVCP to " + ipv4Text(ip) + ":" + std::to_string(port) + ": " + std::strerror(errno);
            return false;
        }
        CFd stream(openUdp(ip, 0, true, false));
        CFd message(openUdp(ip, 0, false, false));
        if (stream.get() < 0 || message.get() < 0) {
            error = "cannot bind the stream or message socket to " + ipv4Text(ip) + ": " + std::strerror(errno);
            return false;
        }
        const int sendBytes = 4 << 20;
        if (::setsockopt(stream.get(), SOL_SOCKET, SO_SNDBUFFORCE, &sendBytes, sizeof(sendBytes)) != 0)
            ::setsockopt(stream.get(), SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof(sendBytes));
        m_gvcp = std::move(gvcp);
        m_stream = std::move(stream);
        m_message = std::move(message);
        m_gvcpPort = localPort(m_gvcp.get());
        m_currentIp = ip;
        return true;
    }

    void sendTo(int fd, const uint8_t* data, size_t bytes, uint32_t ip, uint16_t port) const
    {
        const sockaddr_in to = socketAddress(ip, port);
        if (::sendto(fd, data, bytes, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) < 0)
            log("send to %s:%u failed: %s", ipv4Text(ip).c_str(), port, std::strerror(errno));
    }

    // ---------------------------------------------------------------- control thread
    void controlLoop()
    {
        std::vector<uint8_t> buffer(2048);
        while (!m_stop.load()) {
            pollfd fds[3] = {{m_gvcp.get(), POLLIN, 0}, {m_broadcast.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
            const int ready = ::poll(fds, 3, 100);
            if (ready > 0) {
                for (int i = 0; i < 2; ++i) {
                    if (!(fds[i].revents & POLLIN))
                        continue;
                    // a bounded burst per wake-up
                    for (int burst = 0; burst < 64; ++burst) {
                        sockaddr_in from{};
                        socklen_t fromBytes = sizeof(from);
                        const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                     reinterpret_cast<sockaddr*>(&from), &fromBytes);
                        if (n < 0)
                            break;
                        handleDatagram(buffer.data(), static_cast<size_t>(n),
                                       SPeer{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, i == 1);
                        if (m_stop.load())
                            break;
                    }
                }
            }
            checkHeartbeat();
        }
    }

    void checkHeartbeat()
    {
        uint32_t actions = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_ownerValid || (m_map.value(Bootstrap::GvcpConfiguration) & Bootstrap::GvcpConfigHeartbeatDisable))
                return;
            const auto timeout = std::chrono::milliseconds(m_map.value(Bootstrap::HeartbeatTimeout));
            if (Clock::now() - m_ownerSeen <= timeout)
                return;
            log("control of %s:%u expired", ipv4Text(m_owner.ip).c_str(), m_owner.port);
            releaseControl();
            actions = takeActions();
        }
        runActions(actions);
    }

    // Under m_mutex: the owner is gone; its channels close with it.
    void releaseControl()
    {
        m_ownerValid = false;
        m_ccp = 0;
        m_map.setValue(Bootstrap::Scp, 0);
        m_map.setValue(Bootstrap::Mcp, 0);
        m_map.setValue(Feature::TLParamsLocked, 0);
        if (m_acquiring) {
            setAcquiring(false);
            m_actions = (m_actions | ActStopStream) & ~ActStartStream;
        }
        m_map.setLocked(false);
    }

    uint32_t takeActions()
    {
        const uint32_t a = m_actions;
        m_actions = 0;
        return a;
    }

    void runActions(uint32_t actions)
    {
        if (actions & ActStopStream)
            stopStreamThread();
        if (actions & ActStartStream) {
            stopStreamThread();  // one that ended by itself
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_acquiring)
                    return;
            }
            m_streamStop = false;
            m_streamThread = std::thread([this] { streamLoop(); });
        }
        if (actions & ActTestPacket)
            fireTestPacket();
    }

    void stopStreamThread()
    {
        m_streamStop = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_streamWake.notify_all();
        }
        if (m_streamThread.joinable())
            m_streamThread.join();
    }

    void sendAnswer(const SGvcpCommand& cmd, const uint8_t* answer, size_t bytes, const SPeer& peer,
                    const uint8_t* datagram, size_t datagramBytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // remember it, so a retransmission is answered the same without acting twice
            auto it =
                std::find_if(m_answered.begin(), m_answered.end(), [&](const SAnswered& a) { return a.peer == peer; });
            if (it == m_answered.end()) {
                if (m_answered.size() >= 16)
                    m_answered.pop_front();
                m_answered.push_back({peer, {}, {}});
                it = std::prev(m_answered.end());
            }
            it->command.assign(datagram, datagram + datagramBytes);
            it->answer.assign(answer, answer + bytes);
        }
        if (cmd.wantsAck())
            sendTo(m_gvcp.get(), answer, bytes, peer.ip, peer.port);
    }

    void handleDatagram(const uint8_t* data, size_t bytes, const SPeer& peer, bool viaBroadcast)
    {
        SGvcpCommand cmd;
        if (!parseGvcpCommand(data, bytes, cmd)) {
            ++m_counters.malformed;
            return;
        }
        ++m_counters.commands;
        // only discovery and FORCEIP may come by broadcast
        if (viaBroadcast && cmd.command != Gvcp::Discovery && cmd.command != Gvcp::ForceIp)
            return;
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
            writeGvcpAckHeader(ack, Gvcp::NotImplemented, static_cast<uint16_t>(cmd.command + 1), 0, cmd.requestId);
            sendAnswer(cmd, ack, sizeof(ack), peer, data, bytes);
            return;
        }
        }
    }

    bool replayIfDuplicate(const uint8_t* data, size_t bytes, const SPeer& peer)
    {
        std::vector<uint8_t> answer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const SAnswered& a : m_answered)
                if (a.peer == peer && a.command.size() == bytes && std::equal(a.command.begin(), a.command.end(), data))
                    answer = a.answer;
            if (answer.empty())
                return false;
            if (m_ownerValid && m_owner == peer)
                m_ownerSeen = Clock::now();
        }
        ++m_counters.duplicates;
        if (data[1] & Gvcp::kFlagAck)
            sendTo(m_gvcp.get(), answer.data(), answer.size(), peer.ip, peer.port);
        return true;
    }

    void answerDiscovery(const SGvcpCommand& cmd, const SPeer& peer)
    {
        uint8_t ack[Gvcp::kHeaderBytes + 248];
        writeGvcpAckHeader(ack, Gvcp::Success, Gvcp::DiscoveryAck, 248, cmd.requestId);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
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
            uint8_t text[48];
            const std::pair<uint32_t, size_t> fields[] = {
                {Bootstrap::ManufacturerName, 32}, {Bootstrap::ModelName, 32},    {Bootstrap::DeviceVersion, 32},
                {Bootstrap::ManufacturerInfo, 48}, {Bootstrap::SerialNumber, 16}, {Bootstrap::UserName, 16}};
            for (const auto& [address, size] : fields) {
                m_map.readMemory(address, text, static_cast<uint32_t>(size));
                w.bytes(text, size);
            }
        }
        const bool broadcast = (cmd.flags & Gvcp::kFlagBroadcastAck) && m_config.listenBroadcast;
        sendTo(m_gvcp.get(), ack, sizeof(ack), broadcast ? 0xFFFFFFFF : peer.ip, peer.port);
    }

    void handleForceIp(const SGvcpCommand& cmd, const SPeer& peer, const uint8_t* data, size_t bytes)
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
        if (macHigh != (uint32_t(mac[0]) << 8 | mac[1]) ||
            macLow != (uint32_t(mac[2]) << 24 | uint32_t(mac[3]) << 16 | uint32_t(mac[4]) << 8 | mac[5]))
            return;  // for another device

        uint16_t status = Gvcp::Success;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_ownerValid)
                status = Gvcp::AccessDenied;  // not while an application controls the device
        }
        if (status == Gvcp::Success && ip != 0) {
            if (isBadUnicast(ip) || (mask != 0 && (ip & ~mask) == 0))
                status = Gvcp::InvalidParameter;
            else
                status = applyAddress(ip, mask, gateway);
        }
        uint8_t ack[Gvcp::kHeaderBytes];
        writeGvcpAckHeader(ack, status, Gvcp::ForceIpAck, 0, cmd.requestId);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answered.push_back({peer, std::vector<uint8_t>(data, data + bytes), std::vector<uint8_t>(ack, ack + 8)});
            if (m_answered.size() > 16)
                m_answered.pop_front();
        }
        const bool broadcast = (cmd.flags & Gvcp::kFlagBroadcastAck) && m_config.listenBroadcast;
        if (cmd.wantsAck())
            sendTo(m_gvcp.get(), ack, sizeof(ack), broadcast ? 0xFFFFFFFF : peer.ip, peer.port);
    }

    // Moves the device to ip: the card's address when configured, then every socket. Runs on the
    // control thread; the stream and message threads keep no socket across this (stream stopped).
    uint16_t applyAddress(uint32_t ip, uint32_t mask, uint32_t gateway)
    {
        stopStreamThread();
        if (!m_config.interfaceName.empty() && !setInterfaceAddress(ip, mask))
            return Gvcp::GenericError;
        std::string error;
        std::lock_guard<std::mutex> lock(m_mutex);
        std::lock_guard<std::mutex> eventLock(m_eventMutex);  // the message thread uses m_message
        const uint32_t oldIp = m_currentIp;
        const uint16_t port = m_gvcpPort;
        m_gvcp.reset();
        if (!openSockets(ip, port, error)) {
            log("FORCEIP: %s; back to %s", error.c_str(), ipv4Text(oldIp).c_str());
            if (!openSockets(oldIp, port, error))
                log("FORCEIP: cannot go back: %s", error.c_str());
            return Gvcp::GenericError;
        }
        if (mask != 0)
            m_map.setValue(Bootstrap::CurrentMask, mask);
        m_map.setValue(Bootstrap::CurrentGateway, gateway);
        setAcquiring(false);
        log("FORCEIP: now %s", ipv4Text(ip).c_str());
        return Gvcp::Success;
    }

    bool setInterfaceAddress(uint32_t ip, uint32_t mask) const
    {
        CFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq req{};
        std::snprintf(req.ifr_name, sizeof(req.ifr_name), "%s", m_config.interfaceName.c_str());
        sockaddr_in a = socketAddress(ip, 0);
        std::memcpy(&req.ifr_addr, &a, sizeof(a));
        if (fd.get() < 0 || ::ioctl(fd.get(), SIOCSIFADDR, &req) != 0) {
            log("FORCEIP: cannot set the address of %s: %s", req.ifr_name, std::strerror(errno));
            return false;
        }
        if (mask != 0) {
            a = socketAddress(mask, 0);
            std::memcpy(&req.ifr_netmask, &a, sizeof(a));
            ::ioctl(fd.get(), SIOCSIFNETMASK, &req);
        }
        return true;
    }

    void handleResend(const SGvcpCommand& cmd, const SPeer& peer)
    {
        ++m_counters.resendRequests;
        const bool extended = (cmd.flags & Gvcp::kFlagExtendedIds) != 0;
        CWireReader in(cmd.payload, cmd.payloadBytes);
        uint16_t channel = 0, block16 = 0;
        uint32_t first = 0, last = 0;
        uint64_t block64 = 0;
        in.readU16(channel);
        in.readU16(block16);
        in.readU32(first);
        in.readU32(last);
        if (extended)
            in.readU64(block64);
        if (in.failed() || channel != 0 || !m_config.resend) {
            if (cmd.wantsAck()) {
                uint8_t ack[Gvcp::kHeaderBytes];
                writeGvcpAckHeader(ack, m_config.resend ? Gvcp::InvalidParameter : Gvcp::NotImplemented,
                                   static_cast<uint16_t>(Gvcp::PacketResend + 1), 0, cmd.requestId);
                sendTo(m_gvcp.get(), ack, sizeof(ack), peer.ip, peer.port);
            }
            return;
        }
        if (!extended) {
            first &= 0xFFFFFF;
            last &= 0xFFFFFF;
        }
        const uint64_t wanted = extended ? block64 : block16;
        SBlock block;
        bool found = false;
        uint32_t destIp = 0, destPort = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_history.rbegin(); it != m_history.rend(); ++it) {
                if ((it->extendedIds ? it->blockId : (it->blockId & 0xFFFF)) == wanted) {
                    block = *it;
                    found = true;
                    break;
                }
            }
            destIp = m_map.value(Bootstrap::Scda);
            destPort = m_map.value(Bootstrap::Scp) & 0xFFFF;
        }
        if (destPort == 0 || destIp == 0)
            return;
        std::vector<uint8_t> packet(found ? maxGvspPacketBytes(block) : 64);
        if (!found) {
            const size_t n =
                writeGvspHeader(packet.data(), Gvcp::PacketUnavailable, wanted, Gvsp::Payload, first, extended);
            sendTo(m_stream.get(), packet.data(), n, destIp, static_cast<uint16_t>(destPort));
            ++m_counters.unavailablePackets;
            return;
        }
        last = std::min(last, block.trailerPacketId());  // the end marker asks for the rest of the block
        for (uint64_t id = first; id <= last; ++id) {
            const size_t n =
                buildGvspPacket(block, static_cast<uint32_t>(id), Gvcp::PacketResent, packet.data(), packet.size());
            if (n == 0)
                break;
            sendTo(m_stream.get(), packet.data(), n, destIp, static_cast<uint16_t>(destPort));
            ++m_counters.resentPackets;
        }
    }

    bool privileged(const SPeer& peer) const { return m_ownerValid && m_owner == peer; }

    bool isSlow(const SGvcpCommand& cmd) const
    {
        if (m_config.pendingMs == 0)
            return false;
        if (m_config.slowAll)
            return true;
        if (cmd.command != Gvcp::WriteReg)
            return false;
        for (size_t at = 0; at + 8 <= cmd.payloadBytes; at += 8) {
            const uint32_t address = getU32(cmd.payload + at);
            if (address == Feature::UserSetLoad || address == Feature::UserSetSave)
                return true;
        }
        return false;
    }

    void handleAccess(const SGvcpCommand& cmd, const SPeer& peer, const uint8_t* data, size_t bytes)
    {
        if (isSlow(cmd)) {
            if (m_config.pendingAck && cmd.wantsAck()) {
                uint8_t pending[Gvcp::kHeaderBytes + 4];
                writeGvcpAckHeader(pending, Gvcp::Success, Gvcp::PendingAck, 4, cmd.requestId);
                putU16(pending + 8, 0);
                putU16(pending + 10, static_cast<uint16_t>(m_config.pendingMs));
                sendTo(m_gvcp.get(), pending, sizeof(pending), peer.ip, peer.port);
                ++m_counters.pendingAcks;
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            m_streamWake.wait_for(lock, std::chrono::milliseconds(m_config.pendingMs),
                                  [this] { return m_stop.load(); });
            if (m_stop.load())
                return;
        }

        uint8_t ack[Gvcp::kHeaderBytes + Gvcp::kMaxDataBytes] = {};
        size_t ackBytes = Gvcp::kHeaderBytes;
        uint16_t status = Gvcp::Success;
        uint32_t actions = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_ownerValid && m_owner == peer)
                m_ownerSeen = Clock::now();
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
        runActions(actions);
        writeGvcpAckHeader(ack, status, static_cast<uint16_t>(cmd.command + 1),
                           static_cast<uint16_t>(ackBytes - Gvcp::kHeaderBytes), cmd.requestId);
        sendAnswer(cmd, ack, ackBytes, peer, data, bytes);
    }

    // The four access commands, under m_mutex; each fills the acknowledge's data and its size.
    uint16_t readRegisters(const SGvcpCommand& cmd, bool lockedOut, uint8_t* out, size_t& ackBytes)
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

    uint16_t writeRegisters(const SGvcpCommand& cmd, const SPeer& peer, uint8_t* out, size_t& ackBytes)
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
        putU16(out + 2, written);
        return status;
    }

    uint16_t writeCcp(const SPeer& peer, uint32_t value)
    {
        if (m_ownerValid && !(m_owner == peer))
            return Gvcp::AccessDenied;
        if (value & (Bootstrap::CcpExclusive | Bootstrap::CcpControl)) {
            if (!m_ownerValid)
                log("control taken by %s:%u", ipv4Text(peer.ip).c_str(), peer.port);
            m_ownerValid = true;
            m_owner = peer;
            m_ccp = value & (Bootstrap::CcpExclusive | Bootstrap::CcpControl | Bootstrap::CcpSwitchover);
            m_ownerSeen = Clock::now();
        } else if (m_ownerValid) {
            log("control released by %s:%u", ipv4Text(peer.ip).c_str(), peer.port);
            releaseControl();
        }
        return Gvcp::Success;
    }

    uint16_t readMemory(const SGvcpCommand& cmd, bool lockedOut, uint8_t* out, size_t& ackBytes)
    {
        CWireReader in(cmd.payload, cmd.payloadBytes);
        uint32_t address = 0;
        uint16_t count = 0;
        in.readU32(address);
        in.skip(2);
        in.readU16(count);
        if (in.failed() || cmd.truncated || cmd.length != 8)
            return Gvcp::InvalidParameter;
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

    uint16_t writeMemory(const SGvcpCommand& cmd, const SPeer& peer, uint8_t* out, size_t& ackBytes)
    {
        ackBytes += 4;
        putU16(out, 0);
        putU16(out + 2, 0);
        if (!m_config.writeMem)
            return Gvcp::NotImplemented;
        if (cmd.truncated || cmd.length < 8 || (cmd.length - 4) % 4 != 0 ||
            size_t(cmd.length) - 4 > Gvcp::kMaxMemoryBytes)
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

    // ---------------------------------------------------------------- stream
    void fireTestPacket()
    {
        uint32_t ip = 0, port = 0, scps = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ip = m_map.value(Bootstrap::Scda);
            port = m_map.value(Bootstrap::Scp) & 0xFFFF;
            scps = m_map.value(Bootstrap::Scps);
        }
        const uint32_t size = scps & 0xFFFF;
        if (ip == 0 || port == 0 || size <= Gvsp::kIpUdpBytes + Gvsp::kHeaderBytes)
            return;
        setDoNotFragment(m_stream.get(), (scps & Bootstrap::ScpsDoNotFragment) != 0);
        std::vector<uint8_t> packet(size - Gvsp::kIpUdpBytes);
        // block id 0: receivers ignore it as stream data
        const size_t n = writeGvspHeader(packet.data(), 0, 0, Gvsp::Payload, 0, false);
        fillPattern(0, 0, packet.data() + n, packet.size() - n);
        sendTo(m_stream.get(), packet.data(), packet.size(), ip, static_cast<uint16_t>(port));
        ++m_counters.testPackets;
    }

    static void setDoNotFragment(int fd, bool on)
    {
        const int pmtu = on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
        ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof(pmtu));
    }

    // Runs on the stream thread; ends with the acquisition.
    void streamLoop()
    {
        uint32_t framesLimit = 0;
        bool lineRate = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const uint32_t mode = m_map.value(Feature::AcquisitionMode);
            framesLimit = mode == 1   ? 1
                          : mode == 2 ? std::max<uint32_t>(1, m_map.value(Feature::AcquisitionFrameCount))
                                      : m_config.frames;
            lineRate = m_config.lineRate;
            if (m_map.value(Feature::EventNotificationBase + 4 * Feature::EventAcquisitionStart) != 0)
                queueEvent(SEvent{Feature::AcquisitionStartEventId, 0, ticks(), {}, false});
        }
        const Clock::time_point begin = Clock::now();
        const uint64_t packetsBefore = m_counters.packets.load();
        if (lineRate)
            streamLineRate(framesLimit);
        else
            streamPaced(framesLimit);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        m_counters.streamSeconds = seconds;
        m_counters.streamPps = seconds > 0 ? double(m_counters.packets.load() - packetsBefore) / seconds : 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_acquiring)
            setAcquiring(false);  // frame count reached
        m_streamWake.notify_all();
    }

    void streamPaced(uint32_t framesLimit)
    {
        Clock::time_point due = Clock::now();
        std::vector<uint8_t> packets;
        std::vector<mmsghdr> msgs;
        std::vector<iovec> iov;
        for (uint64_t frame = 0; framesLimit == 0 || frame < framesLimit; ++frame) {
            SBlock block;
            uint32_t ip = 0, port = 0;
            bool doNotFragment = true, frameEndEvent = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                const bool triggered = m_map.value(Feature::TriggerMode) != 0;
                if (triggered) {
                    m_streamWake.wait(lock, [this] {
                        return m_streamStop.load() || m_triggers > 0 || m_map.value(Feature::TriggerMode) == 0;
                    });
                    if (m_triggers > 0)
                        --m_triggers;
                } else {
                    m_streamWake.wait_until(lock, due, [this] { return m_streamStop.load(); });
                }
                if (m_streamStop.load() || !m_acquiring)
                    return;
                const double rate = std::max(0.1f, bitsFloat(m_map.value(Feature::AcquisitionFrameRate)));
                due = std::max(due, Clock::now() - std::chrono::milliseconds(100)) +
                      std::chrono::nanoseconds(static_cast<int64_t>(1e9 / rate));
                block = makeBlock();
                ip = m_map.value(Bootstrap::Scda);
                port = m_map.value(Bootstrap::Scp) & 0xFFFF;
                doNotFragment = (m_map.value(Bootstrap::Scps) & Bootstrap::ScpsDoNotFragment) != 0;
                frameEndEvent = m_map.value(Feature::EventNotificationBase + 4 * Feature::EventFrameEnd) != 0;
            }
            ++m_counters.frames;
            if (ip != 0 && port != 0)
                sendFrame(block, ip, static_cast<uint16_t>(port), doNotFragment, packets, msgs, iov);
            if (frameEndEvent)
                queueEvent(SEvent{Feature::FrameEndEventId, block.blockId, ticks(), {}, false});
        }
    }

    // The packets of one block in sending order, with the configured faults.
    std::vector<uint32_t> sendingOrder(const SBlock& block)
    {
        std::vector<uint32_t> order;
        const uint32_t last = block.trailerPacketId();
        std::uniform_int_distribution<uint32_t> permille(0, 999);
        for (uint32_t id = 0; id <= last; ++id) {
            if (m_config.dropPacketIds.count(id) != 0 ||
                (m_config.dropPermille != 0 && permille(m_rng) < m_config.dropPermille)) {
                ++m_counters.droppedPackets;
                continue;
            }
            order.push_back(id);
            if (m_config.duplicatePermille != 0 && permille(m_rng) < m_config.duplicatePermille)
                order.push_back(id);
        }
        if (m_config.reorderWindow > 1)
            for (size_t at = 0; at < order.size(); at += m_config.reorderWindow)
                std::shuffle(order.begin() + static_cast<std::ptrdiff_t>(at),
                             order.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min<size_t>(order.size(), at + m_config.reorderWindow)),
                             m_rng);
        return order;
    }

    void sendFrame(const SBlock& block, uint32_t ip, uint16_t port, bool doNotFragment, std::vector<uint8_t>& packets,
                   std::vector<mmsghdr>& msgs, std::vector<iovec>& iov)
    {
        setDoNotFragment(m_stream.get(), doNotFragment);
        const std::vector<uint32_t> order = sendingOrder(block);
        const size_t room = maxGvspPacketBytes(block);
        constexpr size_t kBatch = 64;
        packets.resize(room * kBatch);
        msgs.resize(kBatch);
        iov.resize(kBatch);
        sockaddr_in to = socketAddress(ip, port);
        for (size_t at = 0; at < order.size() && !m_streamStop.load(); at += kBatch) {
            const size_t count = std::min(kBatch, order.size() - at);
            for (size_t i = 0; i < count; ++i) {
                uint8_t* p = packets.data() + i * room;
                iov[i].iov_base = p;
                iov[i].iov_len = buildGvspPacket(block, order[at + i], block.status, p, room);
                std::memset(&msgs[i], 0, sizeof(mmsghdr));
                msgs[i].msg_hdr.msg_name = &to;
                msgs[i].msg_hdr.msg_namelen = sizeof(to);
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            size_t sent = 0;
            for (int tries = 0; sent < count && tries < 100; ++tries) {
                const int n = ::sendmmsg(m_stream.get(), &msgs[sent], static_cast<unsigned>(count - sent), 0);
                if (n <= 0) {
                    // a packet the stack refuses (too large with don't-fragment, dropped by a filter) is
                    // lost as on a wire; only a full queue is waited for
                    if (errno != EINTR && errno != EAGAIN && errno != ENOBUFS)
                        ++sent;
                    continue;
                }
                for (int k = 0; k < n; ++k)
                    m_counters.payloadBytes += msgs[sent + k].msg_len;
                sent += static_cast<size_t>(n);
                m_counters.packets += static_cast<uint64_t>(n);
                // a short count means the next message failed (its error is not reported): lost
                if (sent < count)
                    ++sent;
            }
        }
    }

    void streamLineRate(uint32_t framesLimit)
    {
        SLineRateJob job;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            job.frame.extendedIds = extendedIds();
            job.frame.pixelFormat = m_map.value(Feature::PixelFormat);
            job.frame.width = m_map.value(Feature::Width);
            job.frame.height = m_map.value(Feature::Height);
            job.frame.imageBytes = imageBytes();
            job.frame.packetDataBytes = packetDataBytes();
            job.source = socketAddress(m_currentIp, localPort(m_stream.get()));
            job.destination = socketAddress(m_map.value(Bootstrap::Scda), m_map.value(Bootstrap::Scp) & 0xFFFF);
            job.doNotFragment = (m_map.value(Bootstrap::Scps) & Bootstrap::ScpsDoNotFragment) != 0;
        }
        job.threads = m_config.threads;
        job.ratePps = m_config.ratePps;
        job.frames = framesLimit;
        job.stop = &m_streamStop;
        job.nextFrame = [this](SBlock& frame) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_acquiring)
                return false;
            const SBlock made = makeBlock();
            frame.blockId = made.blockId;
            frame.timestamp = made.timestamp;
            frame.status = made.status;
            ++m_counters.frames;
            return true;
        };
        const SLineRateResult r = runLineRate(job);
        if (!r.ok)
            log("line rate: cannot open the sender sockets: %s", std::strerror(errno));
        m_counters.packets += r.packets;
        m_counters.payloadBytes += r.bytes;
        log("line rate: %llu packets in %.3f s, %.0f packets/s, %.3f Gbit/s",
            static_cast<unsigned long long>(r.packets), r.seconds, r.seconds > 0 ? r.packets / r.seconds : 0.0,
            r.seconds > 0 ? r.bytes * 8 / r.seconds / 1e9 : 0.0);
    }

    // ---------------------------------------------------------------- message channel
    // Thread-safe; never blocks.
    bool queueEvent(SEvent event)
    {
        if (!m_config.events)
            return false;
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (m_events.size() >= 256) {
            ++m_counters.eventsLost;
            return false;
        }
        m_events.push_back(std::move(event));
        m_eventWake.notify_all();
        return true;
    }

    void messageLoop()
    {
        uint8_t packet[Gvcp::kMaxPacketBytes];
        uint8_t answer[64];
        while (!m_stop.load()) {
            SEvent event;
            {
                std::unique_lock<std::mutex> lock(m_eventMutex);
                m_eventWake.wait_for(lock, std::chrono::milliseconds(200),
                                     [this] { return m_stop.load() || !m_events.empty(); });
                if (m_stop.load())
                    return;
                if (m_events.empty())
                    continue;
                event = std::move(m_events.front());
                m_events.pop_front();
            }
            uint32_t ip = 0, port = 0, timeoutMs = 0, retries = 0;
            bool extended = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ip = m_map.value(Bootstrap::Mcda);
                port = m_map.value(Bootstrap::Mcp) & 0xFFFF;
                timeoutMs = std::clamp<uint32_t>(m_map.value(Bootstrap::Mctt), 10, 10000);
                retries = std::min<uint32_t>(m_map.value(Bootstrap::Mcrc), 100);
                extended = extendedIds();
            }
            if (ip == 0 || port == 0) {
                ++m_counters.eventsLost;
                continue;
            }
            m_eventRequestId = static_cast<uint16_t>(m_eventRequestId + 1 == 0 ? 1 : m_eventRequestId + 1);
            const uint16_t id = m_eventRequestId;
            CWireWriter w(packet + Gvcp::kHeaderBytes, sizeof(packet) - Gvcp::kHeaderBytes);
            w.u16(0);
            w.u16(event.id);
            w.u16(0);  // stream channel
            if (extended) {
                w.u16(0);
                w.u64(event.blockId);
            } else {
                w.u16(static_cast<uint16_t>(event.blockId));
            }
            w.u64(event.timestamp);
            if (event.withData)
                w.bytes(event.data.data(), event.data.size());
            if (w.failed()) {
                ++m_counters.eventsLost;
                continue;
            }
            const uint16_t command = event.withData ? Gvcp::EventData : Gvcp::Event;
            writeGvcpCommandHeader(packet,
                                   static_cast<uint8_t>(Gvcp::kFlagAck | (extended ? Gvcp::kFlagExtendedIds : 0)),
                                   command, static_cast<uint16_t>(w.size()), id);
            bool acked = false;
            for (uint32_t attempt = 0; attempt <= retries && !acked && !m_stop.load(); ++attempt) {
                if (attempt > 0)
                    ++m_counters.eventRetries;
                {
                    std::lock_guard<std::mutex> lock(m_eventMutex);
                    sendTo(m_message.get(), packet, Gvcp::kHeaderBytes + w.size(), ip, static_cast<uint16_t>(port));
                }
                const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
                while (!acked && Clock::now() < until && !m_stop.load()) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                    pollfd pfd{m_message.get(), POLLIN, 0};
                    if (::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(1, left.count()))) <= 0)
                        continue;
                    const ssize_t n = ::recv(m_message.get(), answer, sizeof(answer), MSG_DONTWAIT);
                    if (n >= static_cast<ssize_t>(Gvcp::kHeaderBytes) && getU16(answer + 2) == command + 1 &&
                        getU16(answer + 6) == id)
                        acked = true;
                }
            }
            if (acked)
                ++m_counters.eventsAcked;
            else
                ++m_counters.eventsLost;
        }
    }
};

CSimulator::CSimulator(const SConfig& config)
    : m_impl(std::make_unique<Impl>(config))
{}

CSimulator::~CSimulator()
{
    stop();
}

bool CSimulator::start(std::string& error)
{
    Impl& s = *m_impl;
    if (s.m_started) {
        error = "already started";
        return false;
    }
    uint32_t ip = 0;
    if (!parseIpv4(s.m_config.address, ip) || isBadUnicast(ip)) {
        error = "bad address " + s.m_config.address;
        return false;
    }
    if (!s.loadXml(error))
        return false;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        if (!s.openSockets(ip, s.m_config.gvcpPort, error))
            return false;
        s.buildMap();
        s.m_nextBlock = s.m_config.blockIdStart;
    }
    if (s.m_config.listenBroadcast) {
        s.m_broadcast = CFd(openUdp(0xFFFFFFFF, s.m_gvcpPort, true, true));
        if (s.m_broadcast.get() < 0) {
            error = std::string("cannot bind the broadcast socket: ") + std::strerror(errno);
            return false;
        }
    }
    s.m_wake = CFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    s.m_stop = false;
    s.m_started = true;
    s.m_messageThread = std::thread([&s] { s.messageLoop(); });
    s.m_controlThread = std::thread([&s] { s.controlLoop(); });
    s.log("serving %s:%u", ipv4Text(ip).c_str(), s.m_gvcpPort);
    return true;
}

void CSimulator::stop()
{
    Impl& s = *m_impl;
    if (!s.m_started)
        return;
    s.m_stop = true;
    if (s.m_wake.get() >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(s.m_wake.get(), &one, sizeof(one));
    }
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_streamWake.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(s.m_eventMutex);
        s.m_eventWake.notify_all();
    }
    if (s.m_controlThread.joinable())
        s.m_controlThread.join();
    s.stopStreamThread();
    if (s.m_messageThread.joinable())
        s.m_messageThread.join();
    s.m_gvcp.reset();
    s.m_broadcast.reset();
    s.m_stream.reset();
    s.m_message.reset();
    s.m_wake.reset();
    s.m_started = false;
}

uint16_t CSimulator::gvcpPort() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_gvcpPort;
}

std::string CSimulator::address() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return ipv4Text(m_impl->m_currentIp);
}

void CSimulator::extend(const std::function<void(CRegisterMap&)>& change)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    change(m_impl->m_map);
}

bool CSimulator::fireEvent(uint16_t eventId, const std::vector<uint8_t>& data)
{
    if (data.size() > Gvcp::kMaxDataBytes - 24)
        return false;
    return m_impl->queueEvent(SEvent{eventId, 0, m_impl->ticks(), data, !data.empty()});
}

bool CSimulator::startStream(const std::string& ip, uint16_t port, std::string& error)
{
    uint32_t destination = 0;
    if (!parseIpv4(ip, destination) || isBadUnicast(destination) || port == 0) {
        error = "bad destination " + ip + ":" + std::to_string(port);
        return false;
    }
    Impl& s = *m_impl;
    uint32_t actions = 0;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_map.setValue(Bootstrap::Scda, destination);
        s.m_map.setValue(Bootstrap::Scp, port);
        if (s.m_map.write(Feature::AcquisitionStart, 1) != Gvcp::Success) {
            error = "acquisition does not start";
            return false;
        }
        actions = s.takeActions();
    }
    s.runActions(actions);
    return true;
}

void CSimulator::stopStream()
{
    Impl& s = *m_impl;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        if (s.m_acquiring)
            s.setAcquiring(false);
        s.m_actions &= ~ActStartStream;
    }
    s.stopStreamThread();
}

bool CSimulator::waitStreamEnd(unsigned timeoutMs)
{
    Impl& s = *m_impl;
    std::unique_lock<std::mutex> lock(s.m_mutex);
    return s.m_streamWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&s] { return !s.m_acquiring; });
}

bool CSimulator::acquiring() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_acquiring;
}

SStats CSimulator::stats() const
{
    const Impl::SCounters& c = m_impl->m_counters;
    SStats s;
    s.commands = c.commands;
    s.malformed = c.malformed;
    s.duplicates = c.duplicates;
    s.pendingAcks = c.pendingAcks;
    s.resendRequests = c.resendRequests;
    s.resentPackets = c.resentPackets;
    s.unavailablePackets = c.unavailablePackets;
    s.testPackets = c.testPackets;
    s.frames = c.frames;
    s.packets = c.packets;
    s.payloadBytes = c.payloadBytes;
    s.droppedPackets = c.droppedPackets;
    s.eventsAcked = c.eventsAcked;
    s.eventRetries = c.eventRetries;
    s.eventsLost = c.eventsLost;
    s.lastStreamSeconds = c.streamSeconds;
    s.lastStreamPps = c.streamPps;
    return s;
}

uint32_t CSimulator::registerValue(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_map.value(address);
}

std::vector<uint8_t> CSimulator::servedXml() const
{
    return m_impl->m_servedXml;
}

std::string CSimulator::firstUrl() const
{
    return m_impl->m_url;
}

}  // namespace Dadad::Gvsim
