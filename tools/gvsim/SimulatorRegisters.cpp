// The simulated device's register map: bootstrap registers, features and their checks.
#include "SimulatorImpl.h"

#include <algorithm>
#include <cmath>

#include "Config.h"

namespace Dadad::Gvsim {

using namespace Detail;

namespace {

// What the serial bridge holds for reading; bytes beyond it are not accepted.
constexpr size_t kSerialLoopbackBytes = 65536;

// Limits as the description states them.
constexpr float kMinFrameRate = 0.1f;
constexpr float kMaxFrameRate = 100000.0f;
constexpr float kMinExposureUs = 10.0f;
constexpr float kMaxExposureUs = 10000000.0f;
constexpr float kDefaultExposureUs = 10000.0f;
constexpr double kMicrosecondsPerSecond = 1e6;
// These are counts, not highest values, since addChoice refuses a value equal to the count.
constexpr uint32_t kPercentValues = 101;     // Brightness and the other image controls: 0 to 100
constexpr uint32_t kBlackLevelValues = 256;  // 0 to 255
constexpr uint32_t kFlagValues = 2;          // Booleans and the Off/On enumerations

}  // namespace

// Built from the configuration on each read of GvcpCapability, so an option that is off is not
// announced to the client.
uint32_t CSimulator::Impl::capability() const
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

// The product is taken in 64 bits, as 32 could wrap, and is cut to a ceiling rather than
// truncated. The division comes last so that it rounds only once. 640 x 480 at 8 bits per pixel
// gives 307200.
uint32_t CSimulator::Impl::imageBytes() const
{
    const uint64_t bytes = uint64_t(m_map.value(Feature::Width)) * m_map.value(Feature::Height) *
                           bitsPerPixel(m_map.value(Feature::PixelFormat)) / 8;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFF0u));
}

// What one block carries under the present settings. With chunk mode on, the image costs 8 bytes
// more and each enabled chunk 16: an image of 307200 bytes with one chunk enabled makes 307224.
// With chunk mode off, the chunk enables have no effect.
uint32_t CSimulator::Impl::payloadSize() const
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

// SCPS counts the whole IP packet, so the IP, UDP and GVSP headers come off first. The rest is
// rounded down to a multiple of 4: with 28 bytes of IP and UDP and 8 of GVSP header, 1501 leaves
// 1465 and gives 1464. The comparison keeps the unsigned subtraction from wrapping for a tiny
// size, and the result is never below 4, so it can serve as a divisor.
uint32_t CSimulator::Impl::packetDataBytes() const
{
    const uint32_t packet = m_map.value(Bootstrap::Scps) & 0xFFFF;
    const uint32_t header = static_cast<uint32_t>(extendedIds() ? Gvsp::kExtendedHeaderBytes : Gvsp::kHeaderBytes);
    const uint32_t room = packet > Gvsp::kIpUdpBytes + header + 4 ? packet - Gvsp::kIpUdpBytes - header : 4;
    return std::max<uint32_t>(4, room & ~3u);
}

// Needs m_url and m_servedXml filled in, as their contents are copied into blocks here. A write
// hook decides alone what is kept: it stores through setValue, which does not run the hook again,
// or returns an error and leaves the old value. Initial values set through setValue therefore pass
// no check and are clamped here where it matters. The hooks touch state that m_mutex guards, so
// register accesses must hold it.
void CSimulator::Impl::buildMap()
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
    // Read from the member each time, so a new address shows without the map being updated.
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
    // A shorter timeout is raised rather than refused: writing 100 succeeds and reads back as 500.
    m.addHookedRegister(Bootstrap::HeartbeatTimeout, A::ReadWrite, {}, [this](uint32_t v) {
        m_map.setValue(Bootstrap::HeartbeatTimeout, std::max<uint32_t>(v, 500));  // a floor, as devices have
        return uint16_t(Gvcp::Success);
    });
    // This goes past the hook, so a configured timeout below 500 stands until a client writes the
    // register.
    m.setValue(Bootstrap::HeartbeatTimeout, c.heartbeatTimeoutMs);
    m.addRegister(Bootstrap::TickFrequencyHigh, A::ReadOnly, 0);
    m.addRegister(Bootstrap::TickFrequencyLow, A::ReadOnly, 1000000000);
    // Reset comes before latch, so a write with both bits latches a time close to 0. A reset alone
    // leaves the last latched value readable.
    m.addHookedRegister(Bootstrap::TimestampControl, A::WriteOnly, {}, [this](uint32_t v) {
        if (v & Bootstrap::TimestampReset)
            m_timeOrigin = Clock::now();
        if (v & Bootstrap::TimestampLatch)
            m_latched = ticks();
        return uint16_t(Gvcp::Success);
    });
    // Both halves come from the latched copy, so two separate reads fit together although the
    // clock runs on.
    m.addHookedRegister(Bootstrap::TimestampValueHigh, A::ReadOnly, [this] { return uint32_t(m_latched >> 32); }, {});
    m.addHookedRegister(Bootstrap::TimestampValueLow, A::ReadOnly, [this] { return uint32_t(m_latched); }, {});
    m.addRegister(Bootstrap::GvcpConfiguration, A::ReadWrite, 0);
    m.addRegister(Bootstrap::PendingTimeout, A::ReadOnly, std::max<uint32_t>(c.pendingMs, 100));
    m.addHookedRegister(Bootstrap::Ccp, A::ReadWrite, [this] { return m_ccp; }, {});  // writes: handled per peer
    // Without a valid owner the port and the address both read as 0.
    m.addHookedRegister(Bootstrap::PrimaryPort, A::ReadOnly, [this] { return m_ownerValid ? m_owner.port : 0u; }, {});
    m.addHookedRegister(Bootstrap::PrimaryAddress, A::ReadOnly, [this] { return m_ownerValid ? m_owner.ip : 0u; }, {});
    // Until a client has set both port and address, messageLoop discards each event it takes and
    // counts it as lost.
    m.addRegister(Bootstrap::Mcp, A::ReadWrite, 0);
    m.addRegister(Bootstrap::Mcda, A::ReadWrite, 0);
    m.addRegister(Bootstrap::Mctt, A::ReadWrite, 300);
    m.addRegister(Bootstrap::Mcrc, A::ReadWrite, 2);
    // The port is asked of the socket on each read, because FORCEIP may replace the socket.
    // Without a socket it reads as 0.
    m.addHookedRegister(Bootstrap::Mcsp, A::ReadOnly, [this] { return uint32_t(localPort(m_message.get())); }, {});
    m.addHookedRegister(Bootstrap::Scp, A::ReadWrite, {}, [this](uint32_t v) {
        m_map.setValue(Bootstrap::Scp, v & 0xFFFF);
        return uint16_t(Gvcp::Success);
    });
    // The size is checked before anything else, so a refused write sends no test packet either.
    // The fire bit is a command and not a setting: it is masked out of the stored value and noted
    // in m_actions, because the sending must wait until m_mutex is released.
    m.addHookedRegister(Bootstrap::Scps, A::ReadWrite, {}, [this](uint32_t v) {
        const uint32_t size = v & 0xFFFF;
        if (size < 68 + Gvsp::kIpUdpBytes || size > 16000)
            return uint16_t(Gvcp::InvalidParameter);
        m_map.setValue(Bootstrap::Scps, v & ~Bootstrap::ScpsFireTestPacket);
        if (v & Bootstrap::ScpsFireTestPacket)
            m_actions |= ActTestPacket;
        return uint16_t(Gvcp::Success);
    });
    // Clamped here because setValue skips the check in the hook above.
    m.setValue(Bootstrap::Scps, Bootstrap::ScpsDoNotFragment | std::clamp<uint32_t>(c.packetSize, 96, 16000));
    m.addRegister(Bootstrap::Scpd, A::ReadWrite, 0);
    m.addRegister(Bootstrap::Scda, A::ReadWrite, 0);
    m.addHookedRegister(Bootstrap::Scsp, A::ReadOnly, [this] { return uint32_t(localPort(m_stream.get())); }, {});

    // features
    auto checked = [this](uint32_t address, std::function<bool(uint32_t)> valid) {
        // The predicate is copied into the hook, which outlives this function. It runs at each
        // write and may read other registers, so whether a value is accepted can depend on the
        // order in which a client writes them.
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
    // Width and offset together must fit the sensor: on a 1920 sensor with OffsetX 640, 1280 is
    // accepted and 1284 refused until the offset is lowered. The sum is 64 bits wide, so a huge
    // value cannot wrap round and pass.
    checked(Feature::Width, [this](uint32_t v) {
        return v >= 16 && v % 4 == 0 && uint64_t(v) + m_map.value(Feature::OffsetX) <= m_config.sensorWidth;
    });
    checked(Feature::Height, [this](uint32_t v) {
        return v >= 1 && uint64_t(v) + m_map.value(Feature::OffsetY) <= m_config.sensorHeight;
    });
    // The mirror of the Width check: to move a full-width image, a client must first reduce Width.
    // The two checks have to agree, or one write order could leave the image outside the sensor.
    checked(Feature::OffsetX, [this](uint32_t v) {
        return v % 4 == 0 && uint64_t(v) + m_map.value(Feature::Width) <= m_config.sensorWidth;
    });
    checked(Feature::OffsetY,
            [this](uint32_t v) { return uint64_t(v) + m_map.value(Feature::Height) <= m_config.sensorHeight; });
    checked(Feature::PixelFormat, [](uint32_t v) {
        for (const char* name :
             {"Mono8", "Mono10", "Mono12", "Mono16", "BayerGR8", "BayerRG8", "BayerGB8", "BayerBG8", "RGB8", "BGR8"})
            if (pixelFormatValue(name) == v)
                return true;
        return false;
    });
    // The value and the upper bound are both rounded down to a multiple of 4, so the result meets
    // the step that the Width hook demands: 1922 becomes 1920. std::clamp requires ordered bounds,
    // hence a sensor at least 16 wide and 1 high.
    m.setValue(Feature::Width, std::clamp<uint32_t>(c.width & ~3u, 16, c.sensorWidth & ~3u));
    m.setValue(Feature::Height, std::clamp<uint32_t>(c.height, 1, c.sensorHeight));
    m.setValue(Feature::PixelFormat, c.pixelFormat);
    // Computed on each read, so it follows size, pixel format and chunk settings without any hook
    // having to update it.
    m.addHookedRegister(Feature::PayloadSize, A::ReadOnly, [this] { return payloadSize(); }, {});
    m.addRegister(Feature::WidthMax, A::ReadOnly, c.sensorWidth);
    m.addRegister(Feature::HeightMax, A::ReadOnly, c.sensorHeight);
    m.addRegister(Feature::SensorWidth, A::ReadOnly, c.sensorWidth);
    m.addRegister(Feature::SensorHeight, A::ReadOnly, c.sensorHeight);
    // Any value other than 0 is stored as 1. Writing 0 does not unlock the map during an
    // acquisition, because m_acquiring holds the lock as well.
    m.addHookedRegister(Feature::TLParamsLocked, A::ReadWrite, {}, [this](uint32_t v) {
        m_map.setValue(Feature::TLParamsLocked, v != 0 ? 1 : 0);
        m_map.setLocked(m_acquiring || v != 0);
        return uint16_t(Gvcp::Success);
    });
    checked(Feature::AcquisitionMode, [](uint32_t v) { return v <= 2; });
    // A start while already acquiring succeeds and changes nothing. The hook runs under m_mutex,
    // where threads must not be joined, so it only records the work in m_actions.
    m.addHookedRegister(Feature::AcquisitionStart, A::WriteOnly, {}, [this](uint32_t) {
        if (!m_acquiring) {
            setAcquiring(true);
            // Start and stop cancel each other's pending bit, so the later request wins: a start
            // followed by a stop before the actions are taken leaves only ActStopStream.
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
    // With the exposure at 10000 us, 100 frames per second is accepted, since the period is
    // exactly 10000, and 101 is refused. The range test is negated so that a NaN fails it. Only
    // this direction is checked: a later write of ExposureTime is not compared with the rate.
    m.addHookedRegister(Feature::AcquisitionFrameRate, A::ReadWrite, {}, [this](uint32_t v) {
        const float rate = bitsFloat(v);
        if (!(rate >= kMinFrameRate && rate <= kMaxFrameRate))
            return uint16_t(Gvcp::InvalidParameter);
        // a frame lasts at least its exposure: the one write the node layer cannot foresee
        if (kMicrosecondsPerSecond / rate < bitsFloat(m_map.value(Feature::ExposureTime)))
            return uint16_t(Gvcp::InvalidParameter);
        m_map.setValue(Feature::AcquisitionFrameRate, v);
        return uint16_t(Gvcp::Success);
    });
    m.setValue(Feature::AcquisitionFrameRate, floatBits(static_cast<float>(c.frameRate)));
    // Triggers are counted, so several arriving during one frame are not merged into one. The
    // count stops at 1000, and outside an acquisition a trigger has no effect; the write succeeds
    // in either case.
    m.addHookedRegister(Feature::TriggerSoftware, A::WriteOnly, {}, [this](uint32_t) {
        if (m_acquiring && m_triggers < 1000)
            ++m_triggers;
        m_streamWake.notify_all();
        return uint16_t(Gvcp::Success);
    });
    // short enough for the configured rate, so that the rate as it stands can be written back; whole
    // microseconds, as a float rounded up would not be
    const double period = std::floor(kMicrosecondsPerSecond / std::max<double>(c.frameRate, kMinFrameRate));
    // A rate of 300 has a period of 3333.3 us and starts with an exposure of 3333; a rate of 30
    // would allow 33333 but starts at the default of 10000. The lower limit on the rate also keeps
    // a configured 0 from being a divisor.
    addRanged(Feature::ExposureTime, kMinExposureUs, kMaxExposureUs,
              std::clamp(static_cast<float>(period), kMinExposureUs, kDefaultExposureUs));
    addRanged(Feature::Gain, 0.0f, 48.0f, 0.0f);
    addCommonFeatures();
    checked(Feature::ChunkModeActive, [](uint32_t v) { return v <= 1; });
    // The selector is only stored. Each chunk's enable has its own address, so changing the
    // selector never changes what an enable address refers to.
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
    // One register per event, 4 bytes apart. TestEventGenerate does not consult them: it queues
    // its event whether notification is on or off.
    for (uint32_t i = 0; i < Feature::EventCount; ++i) {
        const uint32_t address = Feature::EventNotificationBase + 4 * i;
        m.addHookedRegister(address, A::ReadWrite, {}, [this, address](uint32_t v) {
            if (v > 1)
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(address, v);
            return uint16_t(Gvcp::Success);
        });
    }
    // The bound matters beyond this register, because load and save index m_userSets with the
    // stored value and do not check it again.
    m.addHookedRegister(Feature::UserSetSelector, A::ReadWrite, {}, [this](uint32_t v) {
        if (v >= Feature::UserSetCount)
            return uint16_t(Gvcp::InvalidParameter);
        m_map.setValue(Feature::UserSetSelector, v);
        return uint16_t(Gvcp::Success);
    });
    m.addHookedRegister(
        Feature::UserSetLoad, A::WriteOnly, {},
        [this](uint32_t) {
            // The values go in through setValue, past the checks, because a set is consistent only
            // as a whole. Going from width 1280 at offset 640 to width 1920 at offset 0 on a 1920
            // sensor, the Width check would refuse the first step. The written value is ignored.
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
        // The low 16 bits of the written value become the event id: 0x19001 sends 0x9001. The
        // result of queueEvent is ignored, so the write succeeds even if the event is dropped.
        queueEvent(SEvent{static_cast<uint16_t>(v), 0, ticks(), {}, false});
        return uint16_t(Gvcp::Success);
    });
    // every user set starts as the factory settings
    for (auto& set : m_userSets)
        for (size_t i = 0; i < kUserSetSize; ++i)
            set[i] = m_map.value(kUserSetRegisters[i]);

    m.addBlock(Feature::XmlBase, static_cast<uint32_t>(m_servedXml.size()), A::ReadOnly, m_servedXml);
    m.addBlock(Feature::UserDataBase, Feature::UserDataBytes, A::ReadWrite);
    // Writing 1 copies the whole user data block; other values are accepted and do nothing. Later
    // writes to the block leave the committed copy alone until the next commit.
    m.addHookedRegister(Feature::UserDataCommit, A::WriteOnly, {}, [this](uint32_t v) {
        if (v == 1)
            m_userDataCommitted = *m_map.block(Feature::UserDataBase);
        return uint16_t(Gvcp::Success);
    });
    addSerialBridge();
}

// The initial value goes past the hook, so the caller must keep it below count.
void CSimulator::Impl::addChoice(uint32_t address, uint32_t count, uint32_t initial)
{
    m_map.addHookedRegister(address, EAccess::ReadWrite, {}, [this, address, count](uint32_t v) {
        if (v >= count)
            return uint16_t(Gvcp::InvalidParameter);
        m_map.setValue(address, v);
        return uint16_t(Gvcp::Success);
    });
    m_map.setValue(address, initial);
}

// The register holds the raw bits of the float, but the limits are compared as floats: 48.0 is
// stored as 0x42400000. The caller must pass an initial value within the limits, as it is not
// checked.
void CSimulator::Impl::addRanged(uint32_t address, float min, float max, float initial)
{
    m_map.addHookedRegister(address, EAccess::ReadWrite, {}, [this, address, min, max](uint32_t v) {
        const float f = bitsFloat(v);
        if (!(f >= min && f <= max))  // a NaN too
            return uint16_t(Gvcp::InvalidParameter);
        m_map.setValue(address, v);
        return uint16_t(Gvcp::Success);
    });
    m_map.setValue(address, floatBits(initial));
}

void CSimulator::Impl::addCommonFeatures()
{
    using namespace Feature;
    // the enables are only kept: AcquisitionFrameRate paces the stream either way
    addChoice(AcquisitionFrameRateEnable, kFlagValues, 0);
    addRanged(AcquisitionLineRate, 1.0f, 100000.0f, 10000.0f);
    addChoice(AcquisitionLineRateEnable, kFlagValues, 0);
    addChoice(TriggerSelector, TriggerSelectorCount, TriggerFrameStart);
    // Entry i lies 4 * i bytes after the base, whatever TriggerSelector says. kUserSetRegisters
    // names the mode and source entries at offsets 0, 4 and 8 one by one, so a further selector
    // entry must be added there too or user sets will not keep it.
    for (uint32_t i = 0; i < TriggerSelectorCount; ++i) {
        const uint32_t mode = TriggerModeBase + 4 * i;
        m_map.addHookedRegister(mode, EAccess::ReadWrite, {}, [this, mode](uint32_t v) {
            if (v >= kFlagValues)
                return uint16_t(Gvcp::InvalidParameter);
            m_map.setValue(mode, v);
            m_streamWake.notify_all();  // a stream waiting for a trigger
            return uint16_t(Gvcp::Success);
        });
        addChoice(TriggerSourceBase + 4 * i, TriggerSourceCount, 0);
        addChoice(TriggerActivationBase + 4 * i, TriggerActivationCount, 0);
    }
    // A single register, unlike mode, source and activation: the delay does not depend on the
    // selector.
    addRanged(TriggerDelay, 0.0f, 1000000.0f, 0.0f);
    addChoice(ExposureMode, kFlagValues, 0);
    addChoice(ExposureAuto, AutoModeCount, 0);

    // Independent of Gain: writing either one leaves the other as it was.
    addRanged(GainRaw, 1.0f, 32.0f, 1.0f);
    addChoice(GainAuto, AutoModeCount, 0);
    addRanged(Gamma, 0.1f, 4.0f, 1.0f);
    // A count of 1 makes 0 the only value accepted.
    addChoice(BlackLevelSelector, 1, 0);  // "All"
    addChoice(BlackLevel, kBlackLevelValues, 0);
    addChoice(BlackLevelAuto, AutoModeCount, 0);
    addChoice(BalanceRatioSelector, BalanceRatioCount, 0);
    for (uint32_t i = 0; i < BalanceRatioCount; ++i)
        addRanged(BalanceRatioBase + 4 * i, 0.0f, 16.0f, 1.0f);
    addChoice(BalanceWhiteAuto, AutoModeCount, 0);

    addChoice(ReverseX, kFlagValues, 0);
    addChoice(ReverseY, kFlagValues, 0);
    // Derived from PixelFormat on each read, so it stays right after a user set load, which runs
    // no write hooks.
    m_map.addHookedRegister(PixelSize, EAccess::ReadOnly, [this] { return bitsPerPixel(m_map.value(PixelFormat)); },
                            {});
    addChoice(Brightness, kPercentValues, 50);
    addChoice(Contrast, kPercentValues, 50);
    addChoice(Sharpness, kPercentValues, 0);
    addChoice(SharpnessEnabled, kFlagValues, 0);
    addChoice(SharpnessAuto, kFlagValues, 0);
    addChoice(Hue, kPercentValues, 50);
    addChoice(Saturation, kPercentValues, 50);

    addChoice(LineSelector, LineCount, 0);
    for (uint32_t i = 0; i < LineCount; ++i)
        addChoice(LineSourceBase + 4 * i, LineSourceCount, 0);
    // One value shared by all lines, while each line has its own source register.
    addRanged(LineDebouncerTimeAbs, 0.0f, 5000.0f, 0.0f);
    addChoice(UserOutputSelector, UserOutputCount, 0);
    for (uint32_t i = 0; i < UserOutputCount; ++i)
        addChoice(UserOutputValueBase + 4 * i, kFlagValues, 0);
}

// A client sets the command, writes the byte count to open a transfer, then moves data through the
// window. After each window access SerialAvailable tells how many bytes really moved, which may be
// fewer than were offered or asked for.
void CSimulator::Impl::addSerialBridge()
{
    CRegisterMap& m = m_map;
    m.addHookedRegister(
        Feature::SerialCommand, EAccess::ReadWrite, [this] { return m_serial.command; },
        [this](uint32_t v) {
            m_serial.command = v;
            return uint16_t(Gvcp::Success);
        });
    m.addHookedRegister(
        Feature::SerialCount, EAccess::ReadWrite, [this] { return m_serial.count; },
        [this](uint32_t v) {
            m_serial.count = v;
            // Writing the count starts a new transfer, even with the same number. Bytes already in
            // the loopback stay there to be read.
            m_serial.accepted = 0;
            return uint16_t(Gvcp::Success);
        });
    // The size of the last window access in either direction, not the number of bytes waiting.
    m.addHookedRegister(Feature::SerialAvailable, EAccess::ReadOnly, [this] { return m_serial.lastMoved; }, {});
    m.addWindow(
        Feature::SerialWindow, Feature::SerialWindowBytes,
        [this](uint8_t* out, uint32_t bytes) {
            std::deque<uint8_t>& queue = m_serial.loopback;
            // Reading 8 bytes with 3 queued moves 3 and fills the other 5 with zeros, so no stale
            // buffer content goes out. Only lastMoved tells this padding from real zeros. The
            // bytes are removed once copied, so a repeated read returns the next ones.
            const uint32_t moved = static_cast<uint32_t>(std::min<size_t>(bytes, queue.size()));
            std::copy_n(queue.begin(), moved, out);
            std::fill(out + moved, out + bytes, uint8_t{0});
            queue.erase(queue.begin(), queue.begin() + moved);
            m_serial.lastMoved = moved;
        },
        [this](const uint8_t* data, uint32_t bytes) {
            // Stays 0 for any command but the UART one: nothing is stored and lastMoved reports 0.
            uint32_t accepted = 0;
            if (m_serial.command == Feature::SerialCommandUart) {
                // The inner min keeps the unsigned subtraction from wrapping; a full queue gives
                // room 0.
                const size_t room = kSerialLoopbackBytes - std::min(kSerialLoopbackBytes, m_serial.loopback.size());
                // The smallest of the bytes offered, those left in the transfer and the free room.
                // With a count of 10, two writes of 8 are accepted as 8 and then 2. The rest is
                // discarded, so the sender must read SerialAvailable to know what to send again.
                accepted = static_cast<uint32_t>(std::min<size_t>(
                    {bytes, size_t(m_serial.count - std::min(m_serial.count, m_serial.accepted)), room}));
            }
            m_serial.loopback.insert(m_serial.loopback.end(), data, data + accepted);
            m_serial.accepted += accepted;
            m_serial.lastMoved = accepted;
        });
}

}  // namespace Dadad::Gvsim
