// The camera's register map as it is at power-up, and what the host's writes do to the camera.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CameraImpl.h"
#include "Wire.h"

namespace Dadad::U3vsim {

using Detail::Clock;

namespace {

constexpr uint32_t kVersion1_0 = 0x00010000;  // major in the upper half
constexpr uint32_t kHeartbeatMs = 3000;
constexpr uint32_t kMaxEventTransfer = 1024;
constexpr uint32_t kFileVersion = 0x01000000;  // 1.0.0: major, minor, then 16 bits of subminor
constexpr uint32_t kSchemaMajor = 1;
constexpr uint32_t kSchemaMinor = 1;
constexpr uint64_t kDeviceCapability =
    Abrm::CapUserDefinedName | Abrm::CapTimestamp | Abrm::CapFamilyName | Abrm::CapSbrm | Abrm::CapWrittenLength;
constexpr unsigned kMaxPendingTriggers = 1024;
constexpr size_t kRegisterBytes = 4;

// Copies at most kTextBytes - 1 bytes, so a longer text is cut and the field's last byte stays as
// it was. The terminating zero is therefore the area's own: the caller has to pass an area that is
// zeroed beforehand and reaches to at least `at` + kTextBytes.
void putText(std::vector<uint8_t>& area, uint64_t at, const std::string& text)
{
    std::memcpy(area.data() + at, text.data(), std::min(text.size(), Abrm::kTextBytes - 1));
}

// Maps the identity's speed text to one speed bit by thresholds, so "10000" still reports
// SpeedSuper and "480" SpeedHigh. Text that is empty or no number parses as 0 and ends as
// SpeedLow, as does "1.5", of which strtol takes the 1.
uint32_t currentSpeed(const SIdentity& identity)
{
    const long speed = std::strtol(identity.speed.c_str(), nullptr, 10);
    if (speed >= 5000)
        return Sbrm::SpeedSuper;
    if (speed >= 480)
        return Sbrm::SpeedHigh;
    return speed >= 12 ? Sbrm::SpeedFull : Sbrm::SpeedLow;
}

// Whether the whole write lies in the range. The subtractions come after the checks that keep them
// from wrapping, so a huge offset or length can't pass by overflow. With `from` 8 and `size` 4,
// offset 10 passes with 2 bytes and fails with 3.
bool inside(uint64_t offset, size_t bytes, uint64_t from, size_t size)
{
    return offset >= from && offset - from <= size && bytes <= size - (offset - from);
}

// The formats the host may select. One added here also needs its depth in Pixel::bitsPerPixel,
// since the payload size is computed from it.
bool knownPixelFormat(uint32_t format)
{
    return format == Pixel::Mono8 || format == Pixel::Mono16 || format == Pixel::BayerRG8 || format == Pixel::RGB8;
}

// The text of a register write: its bytes up to the first zero.
std::string textOf(const uint8_t* data, size_t bytes)
{
    // Without a zero in the data memchr gives null and all the bytes are the text; nothing past
    // `bytes` is read.
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, bytes));
    return std::string(reinterpret_cast<const char*>(data), end != nullptr ? static_cast<size_t>(end - data) : bytes);
}

}  // namespace

// Rebuilds the map from scratch out of the identity, the configuration, the device state, the
// served XML and the committed user data, which must all be set before. The payload refresh comes
// last because it writes into registers that the bootstrap and feature steps have only just added.
void CCamera::Impl::buildMapLocked()
{
    map.clear();
    addBootstrapLocked();
    addManifestLocked();
    addFeaturesLocked();
    addDeviceAreasLocked();
    refreshPayloadLocked();
}

void CCamera::Impl::addBootstrapLocked()
{
    // The capability bits decide whether these blocks exist at all; the SBRM further down gives
    // address and length 0 for one that doesn't.
    const bool sirm = (config.sbrmCapability & Sbrm::CapSirm) != 0;
    const bool eirm = (config.sbrmCapability & Sbrm::CapEirm) != 0;

    // Starts zeroed: putText relies on that for its terminators, and registers not set below read
    // as 0.
    std::vector<uint8_t> abrm(Abrm::kBytes, 0);
    putLe32(abrm.data() + Abrm::GencpVersion, kVersion1_0);
    putText(abrm, Abrm::ManufacturerName, identity.vendor);
    putText(abrm, Abrm::ModelName, identity.model);
    putText(abrm, Abrm::FamilyName, identity.family);
    putText(abrm, Abrm::DeviceVersion, identity.version);
    putText(abrm, Abrm::ManufacturerInfo, identity.manufacturerInfo);
    putText(abrm, Abrm::SerialNumber, identity.serial);
    putText(abrm, Abrm::UserDefinedName, identity.userName);
    putLe64(abrm.data() + Abrm::DeviceCapability, kDeviceCapability);
    putLe32(abrm.data() + Abrm::MaxDeviceResponseTime, config.maxResponseTimeMs);
    putLe64(abrm.data() + Abrm::ManifestTableAddress, Map::Manifest);
    putLe64(abrm.data() + Abrm::SbrmAddress, Map::Sbrm);
    putLe32(abrm.data() + Abrm::HeartbeatTimeout, kHeartbeatMs);
    putLe64(abrm.data() + Abrm::TimestampIncrement, 1);  // nanosecond ticks
    // The area is open for writing as a whole and the handler picks the registers that really are.
    // A handler gets the offset within its area, returns the GenCP status and stores what it
    // accepts itself.
    map.addArea(0, Abrm::kBytes, EAccess::ReadWrite, abrm, [this](uint64_t offset, const uint8_t* data, size_t bytes) {
        return writeAbrmLocked(offset, data, bytes);
    });

    std::vector<uint8_t> sbrm(Sbrm::kBytes, 0);
    putLe32(sbrm.data() + Sbrm::U3vVersion, kVersion1_0);
    putLe64(sbrm.data() + Sbrm::U3vcpCapability, config.sbrmCapability);
    putLe32(sbrm.data() + Sbrm::MaxCommandTransfer, Gencp::kMaxCommandBytes);
    putLe32(sbrm.data() + Sbrm::MaxAckTransfer, Gencp::kMaxAckBytes);
    putLe32(sbrm.data() + Sbrm::StreamChannels, config.streamChannels);
    putLe64(sbrm.data() + Sbrm::SirmAddress, sirm ? Map::Sirm : 0);
    putLe32(sbrm.data() + Sbrm::SirmLength, sirm ? Sirm::kBytes : 0);
    putLe64(sbrm.data() + Sbrm::EirmAddress, eirm ? Map::Eirm : 0);
    putLe32(sbrm.data() + Sbrm::EirmLength, eirm ? Eirm::kBytes : 0);
    putLe32(sbrm.data() + Sbrm::CurrentSpeed, currentSpeed(identity));
    map.addArea(Map::Sbrm, Sbrm::kBytes, EAccess::ReadWrite, sbrm,
                [this](uint64_t offset, const uint8_t* data, size_t bytes) -> uint16_t {
                    // The configuration register is the one writable part. A write that reaches
                    // even one byte beyond its 8 is refused whole, and nothing of it is stored.
                    if (!inside(offset, bytes, Sbrm::U3vcpConfiguration, 8))
                        return Gencp::WriteProtect;
                    map.poke(Map::Sbrm + offset, data, bytes);
                    return Gencp::Success;
                });

    // One block for each channel, laid end to end: channel 2 starts at Map::Sirm + 2 *
    // Sirm::kBytes. writeSirmLocked and refreshPayloadLocked compute the same base, so the stride
    // has to change in all three.
    for (uint16_t channel = 0; sirm && channel < config.streamChannels; ++channel) {
        std::vector<uint8_t> block(Sirm::kBytes, 0);
        putLe32(block.data() + Sirm::Info, config.alignmentExponent << Sirm::kAlignmentShift);
        // The trailer's size is fixed, so it is set once here. The required payload and leader
        // sizes depend on the features and come from refreshPayloadLocked.
        putLe32(block.data() + Sirm::RequiredTrailerSize, Stream::kTrailerBytes);
        map.addArea(Map::Sirm + channel * Sirm::kBytes, Sirm::kBytes, EAccess::ReadWrite, block,
                    [this, channel](uint64_t offset, const uint8_t* data, size_t bytes) {
                        return writeSirmLocked(channel, offset, data, bytes);
                    });
    }
    if (eirm) {
        std::vector<uint8_t> block(Eirm::kBytes, 0);
        putLe32(block.data() + Eirm::MaxEventTransfer, kMaxEventTransfer);
        map.addArea(Map::Eirm, Eirm::kBytes, EAccess::ReadWrite, block,
                    [this](uint64_t offset, const uint8_t* data, size_t bytes) -> uint16_t {
                        // Each register is tested by itself, so one write that spans both is
                        // refused.
                        if (!inside(offset, bytes, Eirm::Control, 4) &&
                            !inside(offset, bytes, Eirm::EventTestControl, 4))
                            return Gencp::WriteProtect;
                        map.poke(Map::Eirm + offset, data, bytes);
                        return Gencp::Success;
                    });
    }
}

// Describes the single XML file in a table of one entry, then adds the file itself at the address
// the entry names. Table and file both go by servedXml, so it must hold its final bytes by now.
void CCamera::Impl::addManifestLocked()
{
    std::vector<uint8_t> manifest(Manifest::FirstEntry + Manifest::kEntryBytes, 0);
    putLe64(manifest.data() + Manifest::EntryCount, 1);
    uint8_t* entry = manifest.data() + Manifest::FirstEntry;
    uint32_t info = kSchemaMajor << Manifest::kSchemaMajorShift | kSchemaMinor << Manifest::kSchemaMinorShift;
    // Only the flag is set here; nothing is compressed. With zipXml, servedXml has to be the
    // zipped bytes already, and FileSize is their length.
    if (config.zipXml)
        info |= Manifest::InfoZipped;
    putLe32(entry + Manifest::FileVersion, kFileVersion);
    putLe32(entry + Manifest::FileInfo, info);
    putLe64(entry + Manifest::RegisterAddress, Map::Xml);
    putLe64(entry + Manifest::FileSize, servedXml.size());
    map.addArea(Map::Manifest, manifest.size(), EAccess::ReadOnly, manifest);
    map.addArea(Map::Xml, servedXml.size(), EAccess::ReadOnly, servedXml);
}

// The features: one register each, taken whole.
void CCamera::Impl::addFeaturesLocked()
{
    // Adds one feature register whose writes go to writeFeatureLocked. The handler sees an offset
    // within its area, so it captures the address by value to tell the features apart.
    auto feature = [this](uint64_t address, EAccess access, uint32_t value) {
        std::vector<uint8_t> bytes(kRegisterBytes);
        putLe32(bytes.data(), value);
        map.addArea(address, kRegisterBytes, access, bytes,
                    [this, address](uint64_t offset, const uint8_t* data, size_t size) -> uint16_t {
                        // Partial writes are refused, which is why getLe32 below can count on four
                        // bytes.
                        if (offset != 0 || size != kRegisterBytes)
                            return Gencp::BadAlignment;
                        return writeFeatureLocked(address, getLe32(data));
                    });
    };
    // Size and format come from the device state. The zeros further down have to agree with the
    // state's own defaults (unlocked, no trigger mode, no chunks), because nothing copies one to
    // the other here.
    feature(Map::Width, EAccess::ReadWrite, device.width);
    feature(Map::Height, EAccess::ReadWrite, device.height);
    feature(Map::PixelFormat, EAccess::ReadWrite, device.pixelFormat);
    // A placeholder until refreshPayloadLocked runs at the end of buildMapLocked.
    feature(Map::PayloadSize, EAccess::ReadOnly, 0);
    feature(Map::WidthMax, EAccess::ReadOnly, config.widthMax);
    feature(Map::HeightMax, EAccess::ReadOnly, config.heightMax);
    feature(Map::TLParamsLocked, EAccess::ReadWrite, 0);
    feature(Map::AcquisitionMode, EAccess::ReadWrite, 0);
    feature(Map::AcquisitionStart, EAccess::WriteOnly, 0);
    feature(Map::AcquisitionStop, EAccess::WriteOnly, 0);
    feature(Map::TriggerSelector, EAccess::ReadWrite, 0);
    feature(Map::TriggerMode, EAccess::ReadWrite, 0);
    feature(Map::TriggerSource, EAccess::ReadWrite, 0);
    feature(Map::ChunkModeActive, EAccess::ReadWrite, 0);
    feature(Map::ChunkSelector, EAccess::ReadWrite, 0);
    // The enables lie 4 bytes apart in chunk order; writeFeatureLocked turns the address back into
    // the index the same way.
    for (uint32_t chunk = 0; chunk < Map::ChunkCount; ++chunk)
        feature(Map::ChunkEnableBase + 4 * chunk, EAccess::ReadWrite, 0);
}

// User data, the software triggers, the device log.
void CCamera::Impl::addDeviceAreasLocked()
{
    // Has no handler, so a write changes the map alone. It starts from the last commit, and what
    // was written but not committed is gone after the next rebuild.
    map.addArea(Map::UserData, Map::kUserDataBytes, EAccess::ReadWrite, committedUserData);
    map.addArea(Map::UserDataCommit, kRegisterBytes, EAccess::WriteOnly, {},
                [this](uint64_t, const uint8_t* data, size_t bytes) -> uint16_t {
                    if (bytes != kRegisterBytes)
                        return Gencp::BadAlignment;
                    // Only the value 1 commits. Other values are answered with Success too but
                    // neither copy nor count anything.
                    if (getLe32(data) == 1) {
                        // The area was added just above in this same method, so the lookup finds
                        // it. A commit takes the whole area, not only what was written since the
                        // last one.
                        const std::vector<uint8_t>* area = map.area(Map::UserData);
                        committedUserData = *area;
                        ++commits;
                    }
                    return Gencp::Success;
                });
    // Both addresses do the same, and the write itself is the trigger: its value and length are
    // ignored.
    for (const uint64_t trigger : {Map::SoftwareTrigger, Map::SoftwareTrigger2}) {
        map.addArea(trigger, kRegisterBytes, EAccess::WriteOnly, {}, [this](uint64_t, const uint8_t*, size_t) {
            softwareTriggerLocked();
            return uint16_t(Gencp::Success);
        });
    }

    map.addArea(Map::LogSwitch, kRegisterBytes, EAccess::ReadWrite);
    // Each write is one command and is recorded as such; text split over two writes makes two
    // entries.
    map.addArea(Map::LogCommand, Map::kLogCommandBytes, EAccess::WriteOnly, {},
                [this](uint64_t, const uint8_t* data, size_t bytes) {
                    logCommands.push_back(textOf(data, bytes));
                    return uint16_t(Gencp::Success);
                });
    // This window is not memory: a write is a command and a read fetches the answer text, so what
    // was written can't be read back. Offsets are ignored in both directions.
    map.addArea(
        Map::LogText, Map::kLogTextWindow, EAccess::ReadWrite, {},
        [this](uint64_t, const uint8_t* data, size_t bytes) {
            writeLogTextLocked(data, bytes);
            return uint16_t(Gencp::Success);
        },
        [this](uint64_t, uint8_t* out, size_t bytes) { readLogTextLocked(out, bytes); });
    map.addArea(Map::LogControl, kRegisterBytes, EAccess::ReadWrite, {},
                [this](uint64_t offset, const uint8_t* data, size_t bytes) -> uint16_t {
                    if (offset != 0 || bytes != kRegisterBytes)
                        return Gencp::BadAlignment;
                    // Records each value in order, while the register itself keeps only the latest
                    // for reading back.
                    logControlWrites.push_back(getLe32(data));
                    map.poke(Map::LogControl, data, bytes);
                    return Gencp::Success;
                });
    map.addArea(Map::LogMemory, logMemory.size(), EAccess::ReadOnly, logMemory);
}

uint64_t CCamera::Impl::payloadBytesLocked() const
{
    // The block ID and timestamp are dummies: each chunk's value takes a fixed number of bytes, so
    // they don't affect the size.
    if (device.chunkMode)
        return chunkLayoutLocked(0, 0).payloadBytes();
    // Widened to 64 bits before multiplying, so large images don't wrap, and rounded up to whole
    // bytes. 640 x 480 in RGB8 is 7372800 bits and gives 921600 bytes.
    return (uint64_t(device.width) * device.height * Pixel::bitsPerPixel(device.pixelFormat) + 7) / 8;
}

// Lists the chunks that follow from the enables, timestamp before frame ID. It doesn't look at
// chunkMode, so callers check that first. Size and overlays both come from this layout, which
// keeps the announced payload size and the frame's content in step.
SChunkLayout CCamera::Impl::chunkLayoutLocked(uint64_t blockId, uint64_t timestamp) const
{
    SChunkLayout layout;
    layout.imageBytes = (uint64_t(device.width) * device.height * Pixel::bitsPerPixel(device.pixelFormat) + 7) / 8;
    layout.imageChunkId = Map::ImageChunkId;
    auto value = [](uint32_t id, uint64_t v) {
        // putLe64 writes 8 bytes, so kChunkValueBytes must not be less than that.
        SChunk chunk{id, std::vector<uint8_t>(Map::kChunkValueBytes)};
        putLe64(chunk.data.data(), v);
        return chunk;
    };
    if (device.chunkEnable[Map::ChunkTimestamp])
        layout.chunks.push_back(value(Map::TimestampChunkId, timestamp));
    if (device.chunkEnable[Map::ChunkFrameId])
        layout.chunks.push_back(value(Map::FrameIdChunkId, blockId));
    return layout;
}

// Recomputes the registers that depend on the features: the payload size, as a feature and in each
// channel's SIRM, and the leader size. Must run after any change to size, format or chunks, or the
// host would set up its transfers for the old payload.
void CCamera::Impl::refreshPayloadLocked()
{
    const uint64_t payload = payloadBytesLocked();
    // The feature is 32 bits wide and saturates: a payload of 5000000000 bytes reads as 4294967295
    // here, while the SIRM below carries it in full.
    map.setValue32(Map::PayloadSize, static_cast<uint32_t>(std::min<uint64_t>(payload, 0xFFFFFFFF)));
    // Only the pure chunk payload type has the generic leader; with another chunkPayloadType the
    // leader stays the image one even in chunk mode.
    const bool chunkOnly = device.chunkMode && config.chunkPayloadType == Stream::Chunk;
    for (uint16_t channel = 0; channel < config.streamChannels; ++channel) {
        const uint64_t base = Map::Sirm + channel * Sirm::kBytes;
        map.setValue64(base + Sirm::RequiredPayloadSize, payload);
        map.setValue32(base + Sirm::RequiredLeaderSize,
                       chunkOnly ? Stream::kGenericLeaderBytes : Stream::kImageLeaderBytes);
    }
}

// Checks a value, puts it into the device state and then into the map. A refused value returns
// before either is touched, so the two stay in agreement.
uint16_t CCamera::Impl::writeFeatureLocked(uint64_t address, uint32_t value)
{
    // These are the features that determine the payload's layout. TLParamsLocked isn't among them,
    // since the host must be able to unlock again. The lock is tested before the value, so even a
    // bad value gets WriteProtect while locked.
    const bool lockable = address == Map::Width || address == Map::Height || address == Map::PixelFormat ||
                          address == Map::ChunkModeActive ||
                          (address >= Map::ChunkEnableBase && address < Map::ChunkEnableBase + 4 * Map::ChunkCount);
    if (lockable && device.locked)
        return Gencp::WriteProtect;
    const bool flag = value <= 1;
    switch (address) {
    case Map::Width:
        if (value < 1 || value > config.widthMax)
            return Gencp::InvalidParameter;
        device.width = value;
        break;
    case Map::Height:
        if (value < 1 || value > config.heightMax)
            return Gencp::InvalidParameter;
        device.height = value;
        break;
    case Map::PixelFormat:
        if (!knownPixelFormat(value))
            return Gencp::InvalidParameter;
        device.pixelFormat = value;
        break;
    case Map::TLParamsLocked:
        if (!flag)
            return Gencp::InvalidParameter;
        device.locked = value == 1;
        break;
    // Commands, not values: whatever is written starts or stops, and the early return leaves the
    // register and the payload size alone.
    case Map::AcquisitionStart:
    case Map::AcquisitionStop:
        acquisitionLocked(address == Map::AcquisitionStart);
        return Gencp::Success;
    case Map::TriggerMode:
        if (!flag)
            return Gencp::InvalidParameter;
        device.triggerMode = value == 1;
        break;
    case Map::ChunkModeActive:
        if (!flag)
            return Gencp::InvalidParameter;
        device.chunkMode = value == 1;
        break;
    case Map::ChunkSelector:
        if (value >= Map::ChunkCount)
            return Gencp::InvalidParameter;
        device.chunkSelector = value;
        break;
    case Map::AcquisitionMode:
    case Map::TriggerSelector:
    case Map::TriggerSource:
        if (value != 0)  // one entry each: Continuous, FrameStart, Software
            return Gencp::InvalidParameter;
        break;
    // Any address without a case of its own lands here and is used as an index into chunkEnable,
    // so a new writable feature needs its case above. ChunkEnableBase + 4 gives index 1.
    default:  // the chunk enables
        if (!flag)
            return Gencp::InvalidParameter;
        device.chunkEnable[(address - Map::ChunkEnableBase) / 4] = value == 1;
        break;
    }
    map.setValue32(address, value);
    // Done before the write is answered, so a host that reads PayloadSize right after setting the
    // width sees the new size.
    refreshPayloadLocked();
    return Gencp::Success;
}

// Accepts the control register or any run of registers from MaxLeaderSize to the end of
// MaxTrailerSize, which lets the host program the transfer sizes in one write. The required sizes
// are the camera's to set.
uint16_t CCamera::Impl::writeSirmLocked(uint16_t channel, uint64_t offset, const uint8_t* data, size_t bytes)
{
    const bool control = inside(offset, bytes, Sirm::Control, 4);
    const bool transfers = inside(offset, bytes, Sirm::MaxLeaderSize, Sirm::MaxTrailerSize + 4 - Sirm::MaxLeaderSize);
    if (!control && !transfers)
        return Gencp::WriteProtect;
    // Comes after the range test, so a misaligned write to a protected register is answered with
    // WriteProtect.
    if (offset % 4 != 0 || bytes % 4 != 0)
        return Gencp::BadAlignment;
    const uint64_t base = Map::Sirm + channel * Sirm::kBytes;
    // Read before the poke, because afterwards the old enable bit is gone.
    const bool wasEnabled = (map.value32(base + Sirm::Control) & Sirm::ControlEnable) != 0;
    map.poke(base + offset, data, bytes);
    const bool enabled = (map.value32(base + Sirm::Control) & Sirm::ControlEnable) != 0;
    // Only a change of the bit counts: writing enable again while it is set neither restarts the
    // block IDs nor drops a frame. The generator serves channel 0 alone; other channels just store
    // their values.
    if (channel == 0 && enabled != wasEnabled)
        streamEnabledLocked(enabled);
    return Gencp::Success;
}

uint16_t CCamera::Impl::writeAbrmLocked(uint64_t offset, const uint8_t* data, size_t bytes)
{
    // Any write to the latch copies the camera's clock into the timestamp register, where it stays
    // until the next latch. The written value isn't stored.
    if (inside(offset, bytes, Abrm::TimestampLatch, 4)) {
        map.setValue64(Abrm::Timestamp, nowNs());
        return Gencp::Success;
    }
    const bool writable =
        inside(offset, bytes, Abrm::UserDefinedName, Abrm::kTextBytes) ||
        inside(offset, bytes, Abrm::DeviceConfiguration, 8) || inside(offset, bytes, Abrm::HeartbeatTimeout, 4) ||
        inside(offset, bytes, Abrm::MessageChannelId, 4) || inside(offset, bytes, Abrm::AccessPrivilege, 4);
    if (!writable)
        return Gencp::WriteProtect;
    // The ABRM starts at address 0, so the offset is also the map address.
    map.poke(offset, data, bytes);
    return Gencp::Success;
}

// Records the whole command but answers with its first line only: "a\nb" is logged in full and
// adds "a: ok\n". Answers to several commands pile up in order until the host reads them.
void CCamera::Impl::writeLogTextLocked(const uint8_t* data, size_t bytes)
{
    const std::string command = textOf(data, bytes);
    logTextCommands.push_back(command);
    // the camera's information text on a command: the command's line and a verdict
    device.logText += command.substr(0, command.find('\n')) + ": ok\n";
}

// Reading consumes the text and pads the rest with zeros. With 10 bytes waiting, a read of 4
// leaves 6, and a following read of 8 returns those and 2 zeros. A read repeated by the host
// therefore gets the next piece, not the same one.
void CCamera::Impl::readLogTextLocked(uint8_t* out, size_t bytes)
{
    const size_t n = std::min(bytes, device.logText.size());
    std::memcpy(out, device.logText.data(), n);
    std::memset(out + n, 0, bytes - n);
    device.logText.erase(0, n);
}

void CCamera::Impl::softwareTriggerLocked()
{
    // Counts every trigger written, also those that are then ignored because the camera isn't
    // acquiring, isn't in trigger mode or has too many pending.
    ++softwareTriggers;
    if (device.acquiring && device.triggerMode && device.pendingTriggers < kMaxPendingTriggers) {
        ++device.pendingTriggers;
        // A stream read with no frame in sight sleeps until its deadline, so it has to be woken
        // for the trigger to take effect at once.
        frameDue.notify_all();
    }
}

}  // namespace Dadad::U3vsim
