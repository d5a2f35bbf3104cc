/*
 * Decodes raw USB descriptor bytes into the structures libusb declares. A bounded cursor steps
 * through the bytes by descriptor length, and the configuration parsers pass it on by reference,
 * each leaving it where the next must start. A configuration is first built as an owning tree, and
 * its C pointers are filled in by one last pass. A BOS descriptor is instead made of separate C
 * allocations, and the capability parsers at the end decode single entries of it. The
 * configuration map is a lenient walk that keeps what it found when the bytes turn bad, where the
 * full parse fails.
 */
#include "ParsedDescriptors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Dadad::UsbSim::Detail {
namespace {

// what a parser of these structures takes at most
constexpr size_t kMaxInterfaces = 32;
// The limit holds for each alternate setting, not for the whole configuration.
constexpr size_t kMaxEndpoints = 32;
// A standard endpoint descriptor has 7 bytes; the audio form adds bRefresh and bSynchAddress.
constexpr size_t kAudioEndpointBytes = 9;
constexpr size_t kBosCapabilityHeader = 3;

// USB sends the low byte first: the bytes 00 04 give 0x0400, or 1024. The caller must know that
// both bytes exist.
uint16_t le16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// Steps through descriptors by their bLength; fewer than 2 bytes left is the end.
struct SWalker
{
    const uint8_t* data;
    size_t size;
    size_t at;

    // This must be false before length() or type() is called, as they read two bytes. With 9 bytes
    // and the cursor at 8, the single byte left over is ignored.
    bool atEnd() const { return at + 2 > size; }
    const uint8_t* here() const { return data + at; }
    uint8_t length() const { return data[at]; }
    uint8_t type() const { return data[at + 1]; }
    // A length of 0 would keep the cursor in place for good, and one past the end would read
    // outside the bytes. A descriptor that ends exactly at the end is valid.
    bool valid() const { return length() >= 2 && at + length() <= size; }
};

// Types not listed here, such as class-specific ones or the SuperSpeed companion, become extra
// bytes of whatever precedes them.
bool isBoundary(uint8_t type)
{
    return type == LIBUSB_DT_INTERFACE || type == LIBUSB_DT_ENDPOINT || type == LIBUSB_DT_CONFIG ||
           type == LIBUSB_DT_DEVICE;
}

// Appends the descriptors up to the next interface, endpoint, configuration or device descriptor.
bool collectExtra(SWalker& walker, std::vector<uint8_t>& extra)
{
    while (!walker.atEnd()) {
        if (!walker.valid())
            return false;
        // The boundary descriptor is not consumed: the cursor stays on it for the caller to parse.
        if (isBoundary(walker.type()))
            return true;
        extra.insert(extra.end(), walker.here(), walker.here() + walker.length());
        walker.at += walker.length();
    }
    return true;
}

bool parseEndpoint(SWalker& walker, SParsedConfig::SEndpoint& out)
{
    // The end test comes first because the others read at the cursor. Extra bytes have been
    // consumed by now, so another type here means the interface promised more endpoints than
    // follow.
    if (walker.atEnd() || !walker.valid() || walker.type() != LIBUSB_DT_ENDPOINT ||
        walker.length() < LIBUSB_DT_ENDPOINT_SIZE)
        return false;
    const uint8_t* d = walker.here();
    libusb_endpoint_descriptor& e = out.descriptor;
    e.bLength = d[0];
    e.bDescriptorType = d[1];
    e.bEndpointAddress = d[2];
    e.bmAttributes = d[3];
    e.wMaxPacketSize = le16(d + 4);
    e.bInterval = d[6];
    // For a 7 byte descriptor these two fields keep the zero they were initialised with.
    if (d[0] >= kAudioEndpointBytes) {
        e.bRefresh = d[7];
        e.bSynchAddress = d[8];
    }
    walker.at += d[0];
    return collectExtra(walker, out.extra);
}

bool parseAltsetting(SWalker& walker, SParsedConfig::SAltsetting& out)
{
    // The caller has already checked that the cursor is on a valid interface descriptor, so only
    // its minimum size is left to test.
    if (walker.length() < LIBUSB_DT_INTERFACE_SIZE)
        return false;
    const uint8_t* d = walker.here();
    libusb_interface_descriptor& i = out.descriptor;
    i.bLength = d[0];
    i.bDescriptorType = d[1];
    i.bInterfaceNumber = d[2];
    i.bAlternateSetting = d[3];
    i.bNumEndpoints = d[4];
    i.bInterfaceClass = d[5];
    i.bInterfaceSubClass = d[6];
    i.bInterfaceProtocol = d[7];
    i.iInterface = d[8];
    // The cursor must pass the interface descriptor before the extras are collected; it is itself
    // a boundary and would end that collection at once.
    walker.at += d[0];
    if (i.bNumEndpoints > kMaxEndpoints || !collectExtra(walker, out.extra))
        return false;
    out.endpoints.resize(i.bNumEndpoints);
    for (SParsedConfig::SEndpoint& endpoint : out.endpoints)
        if (!parseEndpoint(walker, endpoint))
            return false;
    // endpoint descriptors past the count belong to nothing
    std::vector<uint8_t> ignored;
    // The extras of surplus endpoints are gathered only to be dropped, but a broken length among
    // them still fails the parse.
    while (!walker.atEnd() && walker.valid() && walker.type() == LIBUSB_DT_ENDPOINT) {
        walker.at += walker.length();
        if (!collectExtra(walker, ignored))
            return false;
    }
    return true;
}

// Points every structure at its arrays and extra bytes, once nothing moves any more.
void link(SParsedConfig& parsed)
{
    const auto extra = [](const std::vector<uint8_t>& bytes, const unsigned char*& pointer, int& length) {
        pointer = bytes.empty() ? nullptr : bytes.data();
        length = static_cast<int>(bytes.size());
    };
    // The order is from the inside out, because push_back copies a descriptor: its extra and
    // endpoint pointers must be set before it enters its array.
    for (SParsedConfig::SInterface& interface : parsed.interfaces) {
        for (SParsedConfig::SAltsetting& altsetting : interface.altsettings) {
            for (SParsedConfig::SEndpoint& endpoint : altsetting.endpoints) {
                extra(endpoint.extra, endpoint.descriptor.extra, endpoint.descriptor.extra_length);
                altsetting.endpointArray.push_back(endpoint.descriptor);
            }
            // The address is taken only after the loop, since each push_back may move the array.
            altsetting.descriptor.endpoint =
                altsetting.endpointArray.empty() ? nullptr : altsetting.endpointArray.data();
            extra(altsetting.extra, altsetting.descriptor.extra, altsetting.descriptor.extra_length);
            interface.altsettingArray.push_back(altsetting.descriptor);
        }
        // An interface holds at least one alternate setting, because parseConfiguration adds the
        // two together, so this array needs no null case.
        parsed.interfaceArray.push_back(
            {interface.altsettingArray.data(), static_cast<int>(interface.altsettingArray.size())});
    }
    parsed.config.interface = parsed.interfaceArray.empty() ? nullptr : parsed.interfaceArray.data();
    extra(parsed.extra, parsed.config.extra, parsed.config.extra_length);
}

}  // namespace

std::unique_ptr<SParsedConfig> parseConfiguration(const std::vector<uint8_t>& bytes, int& error)
{
    // Every early return below reports this value; only the end of the function replaces it.
    error = LIBUSB_ERROR_IO;
    if (bytes.size() < LIBUSB_DT_CONFIG_SIZE || bytes[0] < LIBUSB_DT_CONFIG_SIZE || bytes[1] != LIBUSB_DT_CONFIG)
        return nullptr;
    // With a declared total of 200 and 120 bytes present, the walk covers 120; with 120 declared
    // and 200 present, the last 80 are ignored.
    const size_t size = std::min<size_t>(le16(&bytes[2]), bytes.size());
    if (size < bytes[0])
        return nullptr;
    auto parsed = std::make_unique<SParsedConfig>();
    libusb_config_descriptor& c = parsed->config;
    c.bLength = bytes[0];
    c.bDescriptorType = bytes[1];
    // The declared total is passed on unchanged, even when the walk was cut to fewer bytes.
    c.wTotalLength = le16(&bytes[2]);
    c.bConfigurationValue = bytes[5];
    c.iConfiguration = bytes[6];
    c.bmAttributes = bytes[7];
    c.MaxPower = bytes[8];
    // The walk starts behind the configuration descriptor, which as a boundary would otherwise
    // stop collectExtra before the first extra.
    SWalker walker{bytes.data(), size, bytes[0]};
    if (!collectExtra(walker, parsed->extra))
        return nullptr;
    while (!walker.atEnd()) {
        if (!walker.valid())
            return nullptr;
        // A further configuration or device descriptor ends the parse successfully with what was
        // read so far.
        if (walker.type() == LIBUSB_DT_CONFIG || walker.type() == LIBUSB_DT_DEVICE)
            break;
        if (walker.type() != LIBUSB_DT_INTERFACE) {  // an endpoint before any interface
            walker.at += walker.length();
            continue;
        }
        SParsedConfig::SAltsetting altsetting;
        if (!parseAltsetting(walker, altsetting))
            return nullptr;
        std::vector<SParsedConfig::SInterface>& interfaces = parsed->interfaces;
        // Only the last interface is compared, so the settings of one interface must be adjacent:
        // the numbers 0, 0, 1 make two interfaces, but 0, 1, 0 make three. Index 0 exists because
        // each new interface gets a setting straight away.
        const bool sameInterface =
            !interfaces.empty() &&
            interfaces.back().altsettings[0].descriptor.bInterfaceNumber == altsetting.descriptor.bInterfaceNumber;
        if (!sameInterface) {
            // Only a new interface counts against the limit; the 32nd may still gain alternate
            // settings.
            if (interfaces.size() == kMaxInterfaces)
                return nullptr;
            interfaces.emplace_back();
        }
        interfaces.back().altsettings.push_back(std::move(altsetting));
    }
    // This is the number of interfaces found, not the one the bytes declare; the limit of 32 keeps
    // it within 8 bits.
    c.bNumInterfaces = static_cast<uint8_t>(parsed->interfaces.size());
    link(*parsed);
    error = LIBUSB_SUCCESS;
    return parsed;
}

SConfigurationMap mapConfiguration(const std::vector<uint8_t>& bytes)
{
    SConfigurationMap map;
    if (bytes.size() < LIBUSB_DT_CONFIG_SIZE)
        return map;
    // This walk starts at 0 and simply steps over the configuration descriptor, which matches
    // neither branch.
    SWalker walker{bytes.data(), std::min<size_t>(le16(&bytes[2]), bytes.size()), 0};
    while (!walker.atEnd() && walker.valid()) {
        const uint8_t* d = walker.here();
        if (walker.type() == LIBUSB_DT_INTERFACE && walker.length() >= LIBUSB_DT_INTERFACE_SIZE) {
            // An interface number comes up once per alternate setting but is listed once:
            // interface 1 with settings 0 and 1 gives one entry here and the pairs (1, 0) and (1,
            // 1) below.
            if (std::find(map.interfaces.begin(), map.interfaces.end(), d[2]) == map.interfaces.end())
                map.interfaces.push_back(d[2]);
            map.altsettings.emplace_back(d[2], d[3]);
        } else if (walker.type() == LIBUSB_DT_ENDPOINT && walker.length() >= LIBUSB_DT_ENDPOINT_SIZE) {
            // Endpoints of all alternate settings go into one list, so an address can occur more
            // than once.
            map.endpoints.emplace_back(d[2], le16(d + 4));
        }
        walker.at += walker.length();
    }
    return map;
}

libusb_ss_endpoint_companion_descriptor* parseCompanion(const libusb_endpoint_descriptor& endpoint)
{
    // Without extra bytes the size is 0, so the walk ends before the null pointer is read.
    SWalker walker{endpoint.extra, endpoint.extra == nullptr ? 0 : static_cast<size_t>(endpoint.extra_length), 0};
    for (; !walker.atEnd() && walker.valid(); walker.at += walker.length()) {
        if (walker.type() != LIBUSB_DT_SS_ENDPOINT_COMPANION || walker.length() < LIBUSB_DT_SS_ENDPOINT_COMPANION_SIZE)
            continue;
        const uint8_t* d = walker.here();
        // The first match wins. It is allocated with new and belongs to the caller, so it must be
        // released with delete.
        auto* companion = new libusb_ss_endpoint_companion_descriptor{};
        companion->bLength = d[0];
        companion->bDescriptorType = d[1];
        companion->bMaxBurst = d[2];
        companion->bmAttributes = d[3];
        companion->wBytesPerInterval = le16(d + 4);
        return companion;
    }
    return nullptr;
}

libusb_bos_descriptor* parseBos(const std::vector<uint8_t>& bytes, int& error)
{
    error = LIBUSB_ERROR_IO;
    if (bytes.size() < LIBUSB_DT_BOS_SIZE || bytes[0] < LIBUSB_DT_BOS_SIZE || bytes[1] != LIBUSB_DT_BOS)
        return nullptr;
    const uint8_t declared = bytes[4];
    // The block has room for as many pointers as declared, and calloc zeroes them along with the
    // capability count.
    auto* bos = static_cast<libusb_bos_descriptor*>(
        std::calloc(1, sizeof(libusb_bos_descriptor) + declared * sizeof(libusb_bos_dev_capability_descriptor*)));
    if (bos == nullptr) {
        error = LIBUSB_ERROR_NO_MEM;
        return nullptr;
    }
    bos->bLength = bytes[0];
    bos->bDescriptorType = bytes[1];
    bos->wTotalLength = le16(&bytes[2]);
    SWalker walker{bytes.data(), std::min<size_t>(bos->wTotalLength, bytes.size()), bytes[0]};
    uint8_t found = 0;
    // The walk stops at the declared count or at the end of the bytes, whichever comes first, so
    // fewer capabilities than declared is no failure.
    for (; found < declared && !walker.atEnd(); walker.at += walker.length()) {
        if (!walker.valid() || walker.length() < kBosCapabilityHeader || walker.type() != LIBUSB_DT_DEVICE_CAPABILITY) {
            // freeBos goes by this count, which is still 0 here; without this line the
            // capabilities already stored would leak.
            bos->bNumDeviceCaps = found;
            freeBos(bos);
            return nullptr;
        }
        // the capability's bytes are its structure: three fields, then its data
        const size_t room = std::max<size_t>(walker.length(), sizeof(libusb_bos_dev_capability_descriptor));
        auto* capability = static_cast<libusb_bos_dev_capability_descriptor*>(std::calloc(1, room));
        if (capability == nullptr) {
            bos->bNumDeviceCaps = found;
            freeBos(bos);
            error = LIBUSB_ERROR_NO_MEM;
            return nullptr;
        }
        const uint8_t* d = walker.here();
        capability->bLength = d[0];
        capability->bDescriptorType = d[1];
        capability->bDevCapabilityType = d[2];
        // A capability of 10 bytes has 7 bytes of data behind its 3 byte header. The length test
        // above keeps this subtraction from going below 0.
        std::memcpy(capability->dev_capability_data, d + kBosCapabilityHeader, d[0] - kBosCapabilityHeader);
        bos->dev_capability[found++] = capability;
    }
    // The count is cut to the entries filled, so a reader does not meet the null pointers behind
    // them.
    bos->bNumDeviceCaps = found;
    error = LIBUSB_SUCCESS;
    return bos;
}

void freeBos(libusb_bos_descriptor* bos)
{
    if (bos == nullptr)
        return;
    // Each capability is its own allocation and must go before the block that holds the pointers
    // to them.
    for (uint8_t i = 0; i < bos->bNumDeviceCaps; ++i)
        std::free(bos->dev_capability[i]);
    std::free(bos);
}

namespace {

// The capability's data, when it is of `type` and at least `bytes` long.
const uint8_t* capabilityData(const libusb_bos_dev_capability_descriptor& capability, uint8_t type, size_t bytes,
                              int& error)
{
    // Asking for the wrong type is reported as the caller's mistake, while a capability too short
    // for its type counts as bad device data.
    if (capability.bDevCapabilityType != type) {
        error = LIBUSB_ERROR_INVALID_PARAM;
        return nullptr;
    }
    if (capability.bLength < bytes) {
        error = LIBUSB_ERROR_IO;
        return nullptr;
    }
    error = LIBUSB_SUCCESS;
    // The pointer leads into the capability and is valid only as long as it is. It starts behind
    // the 3 byte header, so d[0] in the parsers below is byte 3 of the descriptor.
    return capability.dev_capability_data;
}

}  // namespace

libusb_usb_2_0_extension_descriptor* parseUsb2Extension(const libusb_bos_dev_capability_descriptor& capability,
                                                        int& error)
{
    const uint8_t* d = capabilityData(capability, LIBUSB_BT_USB_2_0_EXTENSION, LIBUSB_BT_USB_2_0_EXTENSION_SIZE, error);
    if (d == nullptr)
        return nullptr;
    auto* out = new libusb_usb_2_0_extension_descriptor{};
    out->bLength = capability.bLength;
    out->bDescriptorType = capability.bDescriptorType;
    out->bDevCapabilityType = capability.bDevCapabilityType;
    // The low half comes first: 02 00 01 00 gives 0x00010002. The cast before the shift keeps the
    // top bit out of a signed int.
    out->bmAttributes = static_cast<uint32_t>(le16(d) | uint32_t(le16(d + 2)) << 16);
    return out;
}

libusb_ss_usb_device_capability_descriptor* parseSsCapability(const libusb_bos_dev_capability_descriptor& capability,
                                                              int& error)
{
    const uint8_t* d =
        capabilityData(capability, LIBUSB_BT_SS_USB_DEVICE_CAPABILITY, LIBUSB_BT_SS_USB_DEVICE_CAPABILITY_SIZE, error);
    if (d == nullptr)
        return nullptr;
    auto* out = new libusb_ss_usb_device_capability_descriptor{};
    out->bLength = capability.bLength;
    out->bDescriptorType = capability.bDescriptorType;
    out->bDevCapabilityType = capability.bDevCapabilityType;
    out->bmAttributes = d[0];
    // The field sits at an odd offset, so it is put together from bytes rather than read through a
    // 16 bit pointer.
    out->wSpeedSupported = le16(d + 1);
    out->bFunctionalitySupport = d[3];
    out->bU1DevExitLat = d[4];
    out->bU2DevExitLat = le16(d + 5);
    return out;
}

libusb_container_id_descriptor* parseContainerId(const libusb_bos_dev_capability_descriptor& capability, int& error)
{
    const uint8_t* d = capabilityData(capability, LIBUSB_BT_CONTAINER_ID, LIBUSB_BT_CONTAINER_ID_SIZE, error);
    if (d == nullptr)
        return nullptr;
    auto* out = new libusb_container_id_descriptor{};
    out->bLength = capability.bLength;
    out->bDescriptorType = capability.bDescriptorType;
    out->bDevCapabilityType = capability.bDevCapabilityType;
    out->bReserved = d[0];
    // The 16 byte id follows the reserved byte; the required length of 20, less the header and
    // that byte, covers the copy exactly.
    std::memcpy(out->ContainerID, d + 1, sizeof(out->ContainerID));
    return out;
}

}  // namespace Dadad::UsbSim::Detail
