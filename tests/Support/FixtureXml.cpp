/*
 * Supplies a camera description and the device contents that belong to it. One table of starting
 * bytes, in device order, feeds the flat memory image, the address-to-value map and the seeding of
 * a port, so a value changed there reaches all three. Small encoders turn numbers and text into
 * the bytes of that table. The description is a separate text: an address or length changed in one
 * must be changed in the other, as nothing here compares them.
 */
#include "Support/FixtureXml.h"

#include <cstring>

#include "Support/GenApiTestMap.h"

namespace Dadad::Test::Fixture {
namespace {

// Shifting makes the order independent of the host: 640 (0x280) becomes 00 00 02 80.
std::vector<uint8_t> u32Be(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

std::vector<uint8_t> u64Be(uint64_t value)
{
    std::vector<uint8_t> bytes = u32Be(uint32_t(value >> 32));
    const std::vector<uint8_t> low = u32Be(uint32_t(value));
    bytes.insert(bytes.end(), low.begin(), low.end());
    return bytes;
}

// The text zero-padded to the register's length.
std::vector<uint8_t> text(const char* value, size_t length)
{
    // The text must not be longer than the register. "Dadad" in 32 bytes leaves 27 zeros; a text
    // that filled the register would have no terminator.
    std::vector<uint8_t> bytes(length, 0);
    std::memcpy(bytes.data(), value, std::strlen(value));
    return bytes;
}

std::vector<uint8_t> doubleBe(double value)
{
    // Takes the bit pattern, not the numeric value: 1.5 is stored as 3F F8 followed by six zero
    // bytes.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return u64Be(bits);
}

std::vector<uint8_t> lookUpTable()
{
    std::vector<uint8_t> bytes(64);
    // The last entry is 63 * 4 = 252, so the values climb through the whole table without
    // wrapping.
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = uint8_t(k * 4);
    return bytes;
}

}  // namespace

std::string xml()
{
    return Detail::fixtureXmlText();
}

std::string zippedXml()
{
    return zipArchive({{"Fixture.xml", xml()}});
}

const std::vector<SRegister>& registers()
{
    // Built on the first call and kept, so the returned reference stays valid. A new entry must
    // not overlap another and must end below kMemoryBytes, since memory() copies without a bounds
    // check.
    static const std::vector<SRegister> all = {
        {0x0000, text("Dadad", 32)},    // DeviceVendorName
        {0x0020, text("Fixture", 32)},  // DeviceModelName
        {0x0040, text("FX0001", 16)},   // DeviceSerialNumber
        {0x0050, text("", 16)},         // DeviceUserID
        {0x0100, u32Be(0)},             // DeviceScanType Areascan
        {0x0104, u32Be(640)},           // Width
        {0x0108, u32Be(480)},           // Height
        {0x010C, u32Be(0x01080001)},    // PixelFormat Mono8
        {0x0110, u32Be(0)},             // TLParamsLocked
        {0x0114, u32Be(0)},             // AcquisitionStart
        {0x0118, u32Be(0)},             // AcquisitionStop
        {0x011C, u32Be(0)},             // Compress Off
        {0x0120, u32Be(1200)},          // FrameTriggerCount
        {0x0124, u32Be(3)},             // FrameTriggerLostCount
        {0x0128, u32Be(56000)},         // LineTriggerCount
        {0x012C, u32Be(7)},             // LineTriggerLostCount
        {0x0130, u32Be(0)},             // TriggerSelector FrameStart
        {0x0140, u32Be(1)},             // TriggerMode On, Off, Off
        {0x0144, u32Be(0)},
        {0x0148, u32Be(0)},
        {0x0150, u32Be(1)},  // TriggerSource Line0, Software, Software
        {0x0154, u32Be(0)},
        {0x0158, u32Be(0)},
        {0x0160, u32Be(0)},                      // TriggerSoftware
        {0x0164, u32Be(6)},                      // GainRaw
        {0x0168, u32Be(0xA9FE0A0B)},             // GevCurrentIPAddress
        {0x0170, u64Be(0x00000A1B2C3D4E5FULL)},  // GevMACAddress
        {0x0178, u32Be(0)},                      // ReverseX
        {0x0180, doubleBe(5000.0)},              // ExposureTime
        {0x0188, u32Be(0)},                      // UserSetSelector Default
        {0x018C, u32Be(0)},                      // UserSetLoad
        {0x0190, u32Be(0)},                      // UserSetSave
        {0x0194, u32Be(1)},                      // UserSetDefault UserSet1
        {0x0198, u32Be(0)},                      // ChunkModeActive
        {0x01A0, u32Be(20)},                     // Entry Entry
        {0x01A8, doubleBe(1.5)},                 // Gamma
        {0x0200, lookUpTable()},                 // LUTValueAll
    };
    return all;
}

std::vector<uint8_t> memory()
{
    // Addresses between the registers read as zero.
    std::vector<uint8_t> bytes(kMemoryBytes, 0);
    for (const SRegister& reg : registers())
        std::memcpy(bytes.data() + reg.address, reg.bytes.data(), reg.bytes.size());
    return bytes;
}

std::map<uint64_t, uint64_t> registerValues()
{
    std::map<uint64_t, uint64_t> values;
    for (const SRegister& reg : registers()) {
        // Leaves out the text registers and the look-up table; the 8-byte doubles and the MAC
        // address still fit.
        if (reg.bytes.size() > sizeof(uint64_t))
            continue;
        uint64_t value = 0;
        // Copies the bytes unswapped, so the number depends on the host: on a little-endian one
        // Width's 00 00 02 80 becomes 0x80020000, not 640. The zero start clears the upper bytes
        // for 4-byte registers.
        std::memcpy(&value, reg.bytes.data(), reg.bytes.size());
        values[reg.address] = value;
    }
    return values;
}

void seed(CMemoryPort& port)
{
    for (const SRegister& reg : registers())
        port.setBytes(static_cast<int64_t>(reg.address), reg.bytes);
}

}  // namespace Dadad::Test::Fixture
