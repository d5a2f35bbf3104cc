/*
 * Builds the USB descriptor bytes of an emulated camera from one SIdentity. buildDescriptors
 * writes the device descriptor first and takes the configuration count back out of it, then runs
 * one SBuilder once per configuration and keeps a copy of its buffer each time. Strings are
 * encoded separately and stored under the index numbers that the device and device-information
 * descriptors refer to, so both sides must use the same StringIndex values. A descriptor fault is
 * applied at the step that writes the affected bytes, and the sysfs image is joined last from the
 * finished pieces.
 */
#include "Descriptors.h"

#include <algorithm>
#include <cstdlib>

#include "Protocol.h"
#include "Wire.h"

namespace Dadad::U3vsim {
namespace {

constexpr uint16_t kBcdUsb3 = 0x0320;
constexpr uint16_t kBcdUsb2 = 0x0200;
constexpr uint16_t kBcdDevice = 0x0100;
constexpr uint8_t kMaxPacket0Super = 9;  // 2^9 bytes
// A plain byte count, whereas the SuperSpeed value above is an exponent; the two share one field
// of the device descriptor.
constexpr uint8_t kMaxPacket0High = 64;
constexpr uint8_t kSelfPowered = 0x80;
constexpr uint8_t kStreamBurst = 15;
// past the limit of 32 interfaces or endpoints a parser takes
constexpr unsigned kTooMany = 33;
constexpr size_t kMismatchBytes = 16;
constexpr size_t kShortDeviceInfoBytes = 12;
constexpr size_t kShortFileBytes = 26;
constexpr uint8_t kStringOverclaim = 10;
constexpr uint8_t kVendorClass = 0xFF;

// Assembles one configuration at a time in `out`. The speed and packet size are fixed at
// construction, and the identity is held by reference, so it must outlive the builder.
struct SBuilder
{
    const SIdentity& identity;
    bool super;
    uint16_t bulkPacket;
    std::vector<uint8_t> out;

    void interface(uint8_t number, uint8_t endpoints, uint8_t cls, uint8_t subclass, uint8_t protocol)
    {
        out.insert(out.end(), {uint8_t(Usb::kInterfaceBytes), Usb::DescInterface, number, 0, endpoints, cls, subclass,
                               protocol, 0});
    }
    // On SuperSpeed a companion descriptor must directly follow its endpoint, so an endpoint takes
    // 7 + 6 = 13 bytes there and 7 otherwise. `burst` has an effect only on SuperSpeed.
    void endpoint(uint8_t address, uint16_t packet, uint8_t burst = 0)
    {
        out.insert(out.end(), {uint8_t(Usb::kEndpointBytes), Usb::DescEndpoint, address, Usb::AttributesBulk});
        appendLe16(out, packet);
        out.push_back(0);
        if (super)
            out.insert(out.end(), {uint8_t(Usb::kCompanionBytes), Usb::DescSsEndpointCompanion, burst, 0, 0, 0});
    }
    void deviceInfo()
    {
        const EDescriptorFault fault = identity.descriptorFault;
        const size_t bytes = fault == EDescriptorFault::ShortDeviceInfo ? kShortDeviceInfoBytes : Usb::kDeviceInfoBytes;
        std::vector<uint8_t> info{uint8_t(bytes), Usb::DescDeviceInfo, 1};
        // GenCP 1.0 and USB3 Vision 1.0, each minor then major
        appendLe16(info, 0);
        appendLe16(info, 1);
        appendLe16(info, 0);
        appendLe16(info, 1);
        info.insert(info.end(),
                    {StringIndex::Guid, StringIndex::Vendor, StringIndex::Model, StringIndex::Family,
                     StringIndex::Version, StringIndex::ManufacturerInfo, StringIndex::Serial,
                     identity.userName.empty() ? uint8_t(0) : StringIndex::UserName, identity.speedSupport});
        // The full descriptor is 3 + 8 + 9 = 20 bytes. Cut to 12 it ends right after the GUID
        // string index, and its bLength, written from the same `bytes`, agrees with the cut.
        info.resize(bytes);
        out.insert(out.end(), info.begin(), info.end());
    }
    // Interfaces 0 (control), 1 (event, unless left out) and 2 (stream), with the association before them.
    void configuration(uint8_t index, bool withEvent)
    {
        const EDescriptorFault fault = identity.descriptorFault;
        const bool tooManyInterfaces = fault == EDescriptorFault::TooManyInterfaces;
        const bool noStream = fault == EDescriptorFault::NoStreamInterface;
        // Real interfaces present: 3 with event and stream, 1 for a second configuration without a
        // stream. The association below uses this number even when the configuration header claims
        // 33.
        const uint8_t ordinary = static_cast<uint8_t>((withEvent ? 3 : 2) - (noStream ? 1 : 0));
        const uint8_t interfaces = tooManyInterfaces ? kTooMany : ordinary;
        // The second configuration asks for half the power, so 112 becomes 56.
        const uint8_t power = index == 0 ? identity.maxPower : static_cast<uint8_t>(identity.maxPower / 2);
        // assign drops what the previous configuration left in the buffer. The two zeros after the
        // type hold the place of wTotalLength, which is known only at the end.
        out.assign({uint8_t(Usb::kConfigurationBytes), Usb::DescConfiguration, 0, 0, interfaces,
                    static_cast<uint8_t>(index + 1), 0, kSelfPowered, power});
        out.insert(out.end(), {uint8_t(Usb::kAssociationBytes), Usb::DescInterfaceAssociation, 0, ordinary,
                               Usb::ClassMiscellaneous, Usb::SubclassU3v, Usb::ProtocolControl, 0});
        interface(0, 2, Usb::ClassMiscellaneous, Usb::SubclassU3v, Usb::ProtocolControl);
        // Only two bytes are written and the first claims a length of 1, so a parser that advances
        // by bLength lands on the type byte. They still count towards the total length.
        if (fault == EDescriptorFault::ShortDescriptor)
            out.insert(out.end(), {1, Usb::DescDeviceInfo});
        deviceInfo();
        endpoint(Usb::EndpointControlOut, bulkPacket);
        endpoint(Usb::EndpointControlIn, bulkPacket);
        // Interface 0 is already written. Numbers are handed out in sequence, so without an event
        // interface the stream moves from 2 to 1.
        uint8_t number = 1;
        if (withEvent) {
            interface(number++, 1, Usb::ClassMiscellaneous, Usb::SubclassU3v, Usb::ProtocolEvent);
            endpoint(Usb::EndpointEventIn, bulkPacket);
        }
        // Only stream endpoints get the zero; control and event endpoints keep the normal packet
        // size.
        const uint16_t streamPacket = fault == EDescriptorFault::ZeroMaxPacketSize ? 0 : bulkPacket;
        if (fault == EDescriptorFault::TooManyEndpoints) {
            interface(number++, kTooMany, Usb::ClassMiscellaneous, Usb::SubclassU3v, Usb::ProtocolStream);
            // Endpoint numbers have four bits, so the addresses run from 0x83 to 0x8F, wrap to
            // 0x80 at i = 13 and repeat from 0x83 at i = 16. The descriptors are really present,
            // matching the count in the interface.
            for (unsigned i = 0; i < kTooMany; ++i)
                endpoint(static_cast<uint8_t>(0x80 | ((3 + i) & 0x0F)), streamPacket, kStreamBurst);
        } else if (!noStream) {
            interface(number++, 1, Usb::ClassMiscellaneous, Usb::SubclassU3v, Usb::ProtocolStream);
            endpoint(Usb::EndpointStreamIn, streamPacket, kStreamBurst);
        }
        // Pads with interfaces that have no endpoints until numbers 0 to 32 exist, so the claimed
        // 33 are really there.
        while (tooManyInterfaces && number < kTooMany)
            interface(number++, 0, kVendorClass, 0, 0);
        // Measured after everything is appended. A default SuperSpeed camera gives 116 bytes in
        // its first configuration, and the length fault makes the field say 132 while the buffer
        // stays at 116.
        size_t total = out.size();
        if (index == 0 && fault == EDescriptorFault::TotalLengthMismatch)
            total += kMismatchBytes;
        putLe16(out.data() + 2, static_cast<uint16_t>(std::min<size_t>(total, 0xFFFF)));
    }
};

// UTF-16 code units of a UTF-8 text (characters of the basic plane; a byte that starts no valid
// sequence stands for itself).
std::vector<uint16_t> utf16(const std::string& text)
{
    std::vector<uint16_t> units;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // Lead bytes 0xC2 to 0xDF take one continuation byte and 0xE0 to 0xEF take two. ASCII and
        // everything else get 0 and are copied as a single unit, so a four-byte sequence becomes
        // four units.
        const size_t follow = lead >= 0xE0 && lead < 0xF0 ? 2 : (lead >= 0xC2 && lead < 0xE0 ? 1 : 0);
        bool valid = follow > 0 && i + follow < text.size();
        uint32_t unit = follow == 2 ? (lead & 0x0F) : (lead & 0x1F);
        for (size_t k = 1; valid && k <= follow; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // For the bytes C3 A9 the lead leaves 0x03, and 0x03 << 6 | 0x29 gives 0xE9.
            unit = unit << 6 | (next & 0x3F);
        }
        units.push_back(valid ? static_cast<uint16_t>(unit) : lead);
        // After a broken sequence only the lead is consumed, so the bytes behind it are examined
        // again as possible leads.
        i += valid ? follow + 1 : 1;
    }
    return units;
}

std::vector<uint8_t> stringDescriptor(const std::string& text, bool overclaim)
{
    std::vector<uint16_t> units = utf16(text);
    // 126 units give 2 + 252 = 254, the largest even length that fits.
    units.resize(std::min<size_t>(units.size(), 126));  // bLength is one byte
    std::vector<uint8_t> out{static_cast<uint8_t>(2 + 2 * units.size()), Usb::DescString};
    for (const uint16_t unit : units)
        appendLe16(out, unit);
    // Only the length byte changes, not the data: five characters make 12 bytes that claim 22.
    // Near the top the claim stops at 255, so a 254-byte descriptor overstates by just 1.
    if (overclaim)
        out[0] = static_cast<uint8_t>(std::min<unsigned>(out[0] + kStringOverclaim, 255));
    return out;
}

std::vector<uint8_t> deviceDescriptor(const SIdentity& identity, bool super)
{
    std::vector<uint8_t> out{uint8_t(Usb::kDeviceBytes), Usb::DescDevice};
    appendLe16(out, super ? kBcdUsb3 : kBcdUsb2);
    out.insert(out.end(), {Usb::ClassMiscellaneous, Usb::SubclassCommon, Usb::ProtocolAssociation,
                           super ? kMaxPacket0Super : kMaxPacket0High});
    appendLe16(out, identity.idVendor);
    appendLe16(out, identity.idProduct);
    appendLe16(out, kBcdDevice);
    // The last byte, at offset 17, is the configuration count, held to 1 or 2 whatever the
    // identity says. buildDescriptors depends on that position.
    out.insert(out.end(), {StringIndex::Vendor, StringIndex::Model, StringIndex::Serial,
                           static_cast<uint8_t>(std::clamp<unsigned>(identity.configurations, 1, 2))});
    return out;
}

}  // namespace

bool isSuperSpeed(const SIdentity& identity)
{
    // Text without a leading number parses as 0 and therefore counts as not SuperSpeed.
    return std::strtol(identity.speed.c_str(), nullptr, 10) >= 5000;
}

SDescriptors buildDescriptors(const SIdentity& identity)
{
    SDescriptors set;
    const bool super = isSuperSpeed(identity);
    set.device = deviceDescriptor(identity, super);
    SBuilder builder{identity, super, super ? Usb::SuperSpeedBulkPacket : Usb::HighSpeedBulkPacket, {}};
    // Reading the clamped count from the descriptor keeps the number of configurations built equal
    // to the number announced.
    const unsigned configurations = set.device[17];
    for (unsigned i = 0; i < configurations; ++i) {
        builder.configuration(static_cast<uint8_t>(i), i == 0);
        set.configurations.push_back(builder.out);
    }
    set.streamPacketSize = identity.descriptorFault == EDescriptorFault::ZeroMaxPacketSize ? 0 : builder.bulkPacket;

    const bool overclaim = identity.descriptorFault == EDescriptorFault::StringPastAnswer;
    set.strings.resize(StringIndex::Count);
    // Index 0 lists language codes instead of text: two header bytes and one code make 4. It is
    // written directly, so the string length fault does not touch it.
    set.strings[StringIndex::Languages] = {4, Usb::DescString};
    appendLe16(set.strings[StringIndex::Languages], Usb::LanguageEnglishUs);
    const std::pair<uint8_t, const std::string*> texts[] = {
        {StringIndex::Vendor, &identity.vendor},
        {StringIndex::Model, &identity.model},
        {StringIndex::Serial, &identity.serial},
        {StringIndex::Guid, &identity.guid},
        {StringIndex::Family, &identity.family},
        {StringIndex::Version, &identity.version},
        {StringIndex::ManufacturerInfo, &identity.manufacturerInfo},
    };
    for (const auto& [index, text] : texts)
        set.strings[index] = stringDescriptor(*text, overclaim);
    // An empty name leaves this slot empty, in step with deviceInfo, which then writes index 0 for
    // it.
    if (!identity.userName.empty())
        set.strings[StringIndex::UserName] = stringDescriptor(identity.userName, overclaim);

    set.file = set.device;
    for (const std::vector<uint8_t>& configuration : set.configurations)
        set.file.insert(set.file.end(), configuration.begin(), configuration.end());
    // The device descriptor takes 18 bytes, so 8 of the first configuration's 9 header bytes
    // remain. The separate device and configuration buffers stay whole.
    if (identity.descriptorFault == EDescriptorFault::TwentySixByteFile)
        set.file.resize(kShortFileBytes);
    return set;
}

}  // namespace Dadad::U3vsim
