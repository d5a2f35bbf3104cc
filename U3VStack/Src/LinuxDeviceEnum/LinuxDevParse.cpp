/*
 * Fills a device-information record from a USB device's raw configuration descriptors, which are
 * already in memory, and from strings fetched live over the device's descriptor. GetDeviceInfo
 * reads a configuration's header for its total length, then GetDescriptorInfo copies the
 * configuration and walks it: configuration, interfaces with their alternate settings, endpoints.
 * Class descriptors met after an interface or endpoint go to GetClassSpecficDeviceInfo. Results
 * gather in m_info, which the whole walk shares, so calls on one object must not overlap. Walking
 * functions return byte counts, and negative values are errors.
 */
#include "U3VStack/Src/LinuxDeviceEnum/LinuxDevParse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include "U3VStack/Src/U3VSettings.h"

namespace Vorna {
namespace QXGenTL {

namespace {

// The device descriptor opens the descriptor bytes; the first configuration starts right after it,
// at offset 18.
constexpr int kDeviceDescriptorBytes = 18;
constexpr int kConfigHeaderBytes = 9;
constexpr int kInterfaceBytes = 9;
constexpr uint8_t kTypeDevice = 1;
constexpr uint8_t kTypeConfig = 2;
constexpr uint8_t kTypeString = 3;
constexpr uint8_t kTypeInterface = 4;
constexpr uint8_t kTypeEndpoint = 5;
constexpr uint8_t kTypeDeviceInfo = 0x24;
constexpr int kMostInterfaces = 32;
constexpr int kMostEndpoints = 32;

constexpr int kErrorIo = -1;
constexpr int kErrorNoDevice = -4;
// Also the normal answer of seek_to_next_descriptor when no further descriptor of the type
// follows; seek_to_next_config turns it into a length.
constexpr int kErrorNotFound = -5;
constexpr int kErrorNoMemory = -11;

// GET_DESCRIPTOR of a string, language 0
constexpr uint8_t kRequestTypeIn = 0x80;
constexpr uint8_t kRequestGetDescriptor = 6;
// The descriptor type, 3, sits in the high byte and the string index is or-ed into the low one:
// index 2 asks for 0x0302.
constexpr uint16_t kStringValue = 0x0300;
// A descriptor's length is a single byte, so no string descriptor can be longer than this.
constexpr uint16_t kStringAnswerBytes = 255;
constexpr int kMostStringCharacters = 254;
constexpr unsigned kStringTimeoutMs = 1000;

// Offsets in the USB3 Vision device-information descriptor.
namespace DeviceInfo {
constexpr int GenCpVersion = 3;  // minor (2 bytes), major (2 bytes)
constexpr int U3vVersion = 7;
// From here to UserName each offset holds a one-byte string index, not the text itself; an index
// of 0 means the device has no such string.
constexpr int Guid = 11;
constexpr int Vendor = 12;
constexpr int Model = 13;
constexpr int Family = 14;
constexpr int DeviceVersion = 15;
constexpr int ManufacturerInfo = 16;
constexpr int Serial = 17;
constexpr int UserName = 18;
constexpr int SpeedSupport = 19;
}  // namespace DeviceInfo

uint16_t le16(const uint8_t* bytes)
{
    // Built byte by byte, so neither the host's byte order nor the alignment of the pointer
    // matters: 0x2C 0x01 gives 300.
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The descriptors that end a run of class and vendor descriptors.
bool isStructural(uint8_t type)
{
    return type == kTypeDevice || type == kTypeConfig || type == kTypeInterface || type == kTypeEndpoint;
}

// Reads the fields of `format` ('b' a byte, 'w' a little-endian word, anything else skipped) from at most
// `available` bytes; a field past them stays as it was. The bytes consumed.
int parse_descriptor(const uint8_t* source, int available, const char* format, uint16_t* fields)
{
    int at = 0;
    for (; *format != '\0'; ++format) {
        if (*format == 'b') {
            if (at + 1 <= available)
                *fields = source[at];
            // The output moves on even when the field was not read, so later fields keep their
            // places. With "bbw" and 3 bytes, the word needs bytes 2 and 3 and its slot keeps the
            // caller's initial value.
            ++fields;
            at += 1;
        } else if (*format == 'w') {
            if (at + 2 <= available)
                *fields = le16(source + at);
            ++fields;
            at += 2;
        }
    }
    return std::min(at, available);
}

// How a skip ended. Callers treat the two failures differently: Invalid is an error everywhere,
// while Short after an interface or endpoint still lets the walk return what it has covered.
enum class ESkip
{
    Found,    // at a structural descriptor, or fewer than 2 bytes left
    Invalid,  // a length below 2
    Short,    // a length past the bytes left
};

// Messages of one skip, used as printf formats, so each must take exactly the int arguments noted
// beside it.
struct SSkipTexts
{
    const char* invalid;    // "%d": the length
    const char* shortRead;  // "%d/%d": the bytes left, the length
};

// Steps over the class and vendor descriptors at data; `skipped` is what it stepped over.
ESkip SkipDescUntilFindSpecifyDesc(const uint8_t* data, int size, const SSkipTexts& texts, int& skipped)
{
    skipped = 0;
    while (size - skipped >= 2) {
        const int length = data[skipped];
        // A descriptor holds at least its length and type bytes; a length of 0 would also keep
        // this loop on the same spot forever.
        if (length < 2) {
            std::printf(texts.invalid, length);
            return ESkip::Invalid;
        }
        if (length > size - skipped) {
            std::printf(texts.shortRead, size - skipped, length);
            return ESkip::Short;
        }
        // The structural descriptor is left unconsumed, so data + skipped is where the caller goes
        // on parsing.
        if (isStructural(data[skipped + 1]))
            break;
        skipped += length;
    }
    return ESkip::Found;
}

std::string versionText(const uint8_t* version)
{
    // minor then major, each little-endian: printed major high, major low, minor high, minor low
    char text[32];
    // Each byte is printed in decimal without padding: the bytes 0, 0, 1, 0 (minor 0, major 1)
    // give "01.00", and a byte of 10 takes two digits.
    std::snprintf(text, sizeof(text), "%d%d.%d%d", version[3], version[2], version[1], version[0]);
    return text;
}

}  // namespace

CLinuxDevParse* CLinuxDevParse::createLinuxDevParse()
{
    // Gives null instead of throwing when memory runs out; the object is released through
    // destoryLinuxDevParse.
    return new (std::nothrow) CLinuxDevParse();
}

// Takes the address of the caller's pointer in order to null it, so a second call with the same
// pointer returns false instead of deleting twice.
bool CLinuxDevParse::destoryLinuxDevParse(CLinuxDevParse** parse)
{
    if (parse == nullptr || *parse == nullptr)
        return false;
    delete *parse;
    *parse = nullptr;
    return true;
}

// config is a zero-based position among the configurations, not the bConfigurationValue stored in
// one. The 9-byte header is fetched first because the total length, at its offset 2, sizes the
// full copy.
int CLinuxDevParse::GetDeviceInfo(const usb_device* device, unsigned char config, _USB_U3VDEVICE_INFO& info)
{
    if (device == nullptr || config >= device->num_configurations)
        return kErrorNotFound;
    uint8_t header[kConfigHeaderBytes];
    const int copied = get_config_descriptor(device, config, header, kConfigHeaderBytes);
    if (copied < 0)
        return copied;
    // Possible even though the remaining bytes were enough: a configuration ends where the next
    // one starts, which may be less than 9 bytes on.
    if (copied < kConfigHeaderBytes)
        return kErrorIo;
    return GetDescriptorInfo(device, config, le16(header + 2), info);
}

int CLinuxDevParse::GetDescriptorInfo(const usb_device* device, unsigned char config, uint16_t totalLength,
                                      _USB_U3VDEVICE_INFO& info)
{
    // Starting from the caller's record lets a field that the device does not supply keep the
    // caller's value.
    m_info = info;
    std::string serial;
    if (getString(device->fd, device->device_descriptor.iSerialNumber, serial)) {
        m_info.SerialNumber = serial;
        m_info.OpenSerialNumber = serial;
    }
    // A total length of 0 still gets one byte of storage; nothing is copied then, and
    // parse_configuration rejects the empty range as short.
    const std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[std::max<size_t>(totalLength, 1)]);
    if (!copy)
        return kErrorNoMemory;
    // walked over what was copied: never over a wTotalLength beyond the configuration's bytes
    const int copied = get_config_descriptor(device, config, copy.get(), totalLength);
    const int result = copied < 0 ? copied : raw_desc_to_config(device->fd, copy.get(), copied);
    // Copied back after a failed walk too, so the caller receives the fields read before the
    // error; only a failed allocation leaves info as it was.
    info = m_info;
    return result;
}

int CLinuxDevParse::get_config_descriptor(const usb_device* device, unsigned char config, uint8_t* buffer, int length)
{
    if (device->descriptors == nullptr || device->descriptors_len < size_t(kDeviceDescriptorBytes))
        return kErrorIo;
    const uint8_t* data = device->descriptors + kDeviceDescriptorBytes;
    int size = static_cast<int>(device->descriptors_len) - kDeviceDescriptorBytes;
    // Configurations lie back to back without an index, so the earlier ones must be stepped over
    // one at a time.
    for (unsigned i = 0; i < config; ++i) {
        const int next = seek_to_next_config(data, size);
        if (next < 0)
            return next;
        data += next;
        size -= next;
    }
    const int real = seek_to_next_config(data, size);
    if (real < 0)
        return real;
    // Bounded both by the caller's buffer and by the bytes the configuration really has, so the
    // result can be less than length.
    const int copied = std::min(length, real);
    std::memcpy(buffer, data, static_cast<size_t>(copied));
    return copied;
}

// Returns the distance from this configuration to the next, or to the end of the data for the last
// one, measured by walking the descriptors and not taken from wTotalLength.
int CLinuxDevParse::seek_to_next_config(const uint8_t* data, int size)
{
    if (size == 0)
        return kErrorNotFound;
    if (size < kConfigHeaderBytes)
        return kErrorIo;
    if (data[1] != kTypeConfig)
        return kErrorIo;
    uint16_t fields[3] = {};
    parse_descriptor(data, size, "bbw", fields);
    int real = seek_to_next_descriptor(kTypeConfig, data, size);
    if (real == kErrorNotFound)
        real = size;
    else if (real < 0)
        return real;
    // A mismatch is only reported and the walked length wins: with wTotalLength 300 and the next
    // configuration 250 bytes on, the result is 250.
    if (real != fields[2])
        std::printf("config length mismatch wTotalLength %d real %d", fields[2], real);
    return real;
}

int CLinuxDevParse::seek_to_next_descriptor(uint8_t type, const uint8_t* data, int size)
{
    int at = 0;
    while (size - at > 0) {
        if (size - at < 2) {
            std::printf("short descriptor read %d/2", size - at);
            return kErrorIo;
        }
        // The descriptor at offset 0 is the one being left and has the wanted type itself, so it
        // must not count as the next.
        if (at != 0 && data[at + 1] == type)
            return at;
        const int length = data[at];
        if (length < 2 || length > size - at)
            return kErrorIo;
        at += length;
    }
    return kErrorNotFound;
}

int CLinuxDevParse::raw_desc_to_config(int fd, const uint8_t* data, int size)
{
    const int left = parse_configuration(fd, data, size);
    if (left < 0) {
        std::printf("parse_configuration failed with error %d", left);
        return left;
    }
    // Bytes left over after the announced interfaces are reported but are no failure; only a
    // negative result is.
    if (left > 0)
        std::printf("still %d bytes of descriptor data left", left);
    return 0;
}

// Returns the bytes not consumed, unlike the interface and endpoint functions, which return those
// they walked.
int CLinuxDevParse::parse_configuration(int fd, const uint8_t* data, int size)
{
    if (size < kConfigHeaderBytes) {
        std::printf("short config descriptor read %d/%d\n", size, kConfigHeaderBytes);
        return kErrorIo;
    }
    // bLength, bDescriptorType, wTotalLength, bNumInterfaces, bConfigurationValue, iConfiguration,
    // bmAttributes, MaxPower
    uint16_t config[8] = {};
    parse_descriptor(data, size, "bbwbbbbb", config);
    const int length = config[0];
    const int interfaces = config[3];
    if (config[1] != kTypeConfig) {
        std::printf("unexpected descriptor %x (expected %x)\n", config[1], kTypeConfig);
        return kErrorIo;
    }
    if (length < kConfigHeaderBytes) {
        std::printf("invalid config bLength (%d)\n", length);
        return kErrorIo;
    }
    if (length > size) {
        std::printf("short config descriptor read %d/%d\n", size, length);
        return kErrorIo;
    }
    if (interfaces > kMostInterfaces) {
        std::printf("too many interfaces (%d)\n", interfaces);
        return kErrorIo;
    }
    m_info.MaxPower = static_cast<uint8_t>(config[7]);
    // Advances by the stated bLength, which may exceed 9, so a longer header is skipped whole.
    data += length;
    size -= length;
    const SSkipTexts texts{"invalid extra config desc len (%d)", "short extra config desc read %d/%d"};
    // Counts interfaces, not settings: one parse_interface call consumes all consecutive alternate
    // settings of an interface.
    for (int i = 0; i < interfaces; ++i) {
        int skipped = 0;
        if (SkipDescUntilFindSpecifyDesc(data, size, texts, skipped) != ESkip::Found)
            return kErrorIo;
        data += skipped;
        size -= skipped;
        const int walked = parse_interface(fd, data, size);
        if (walked < 0)
            return walked;
        // Nothing was consumed, as when too few bytes remain or the next descriptor is no
        // interface; the rest is returned as left over.
        if (walked == 0)
            break;
        data += walked;
        size -= walked;
    }
    return size;
}

// Walks one interface and its alternate settings and returns the bytes covered. Where the data
// merely stops fitting, it returns what it has so far, and the caller decides whether more was
// needed.
int CLinuxDevParse::parse_interface(int fd, const uint8_t* data, int size)
{
    if (size < kInterfaceBytes)
        return 0;
    const SSkipTexts texts{"invalid extra intf desc len (%d)", "short extra intf desc read %d/%d"};
    int parsed = 0;
    int number = -1;
    while (size >= kInterfaceBytes) {
        // bLength, bDescriptorType, bInterfaceNumber, bAlternateSetting, bNumEndpoints, bInterfaceClass,
        // bInterfaceSubClass, bInterfaceProtocol, iInterface
        uint16_t interface[9] = {};
        parse_descriptor(data, size, "bbbbbbbbb", interface);
        const int length = interface[0];
        const int endpoints = interface[4];
        if (interface[1] != kTypeInterface) {
            std::printf("unexpected descriptor %x (expected %x)\n", interface[1], kTypeInterface);
            return parsed;
        }
        if (length < kInterfaceBytes) {
            std::printf("invalid interface bLength (%d)\n", length);
            return kErrorIo;
        }
        if (length > size) {
            std::printf("short intf descriptor read %d/%d\n", size, length);
            return parsed;
        }
        if (endpoints > kMostEndpoints) {
            std::printf("too many endpoints (%d)\n", endpoints);
            return kErrorIo;
        }
        // The first setting fixes the interface number that the following settings must share.
        if (number < 0)
            number = interface[2];
        data += length;
        parsed += length;
        size -= length;

        int skipped = 0;
        const ESkip skip = SkipDescUntilFindSpecifyDesc(data, size, texts, skipped);
        if (skip == ESkip::Invalid)
            return kErrorIo;
        // Stops in front of the cut-off descriptor. If another interface is still due,
        // parse_configuration meets the same descriptor and fails; otherwise it counts as left
        // over.
        if (skip == ESkip::Short)
            return parsed + skipped;
        // With nothing skipped, data may be at its end and data[0] unreadable. The skip has
        // checked the first descriptor's length, and only that first one is examined.
        if (skipped > 0)
            GetClassSpecficDeviceInfo(fd, data, data[0]);
        data += skipped;
        parsed += skipped;
        size -= skipped;

        const int walked = parse_endpoints(fd, data, size, endpoints);
        if (walked < 0)
            return walked;
        data += walked;
        parsed += walked;
        size -= walked;
        // The size test must come first, as it makes data[1] and data[2] readable. After interface
        // 1, a further descriptor numbered 1 continues the loop as an alternate setting, while
        // number 2 ends it.
        if (size < kInterfaceBytes || data[1] != kTypeInterface || data[2] != number)
            return parsed;
    }
    return parsed;
}

// Treats count as an upper limit and returns the bytes of the endpoints found, each with the class
// descriptors behind it.
int CLinuxDevParse::parse_endpoints(int fd, const uint8_t* data, int size, int count)
{
    int walked = 0;
    for (int i = 0; i < count; ++i) {
        const int bytes = parse_endpoint(fd, data + walked, size - walked);
        if (bytes < 0)
            return bytes;
        if (bytes == 0)
            break;  // not an endpoint: the setting has only those walked
        walked += bytes;
    }
    return walked;
}

int CLinuxDevParse::parse_endpoint(int fd, const uint8_t* data, int size)
{
    if (size < 2) {
        std::printf("short endpoint descriptor read %d/%d", size, 2);
        return kErrorIo;
    }
    const int length = data[0];
    // A result of 0 ends the endpoint list without failing the configuration, so the descriptor
    // found here is left for the caller.
    if (data[1] != kTypeEndpoint) {
        std::printf("unexpected descriptor %x (expected %x)", data[1], kTypeEndpoint);
        return 0;
    }
    if (length > size) {
        std::printf("short endpoint descriptor read %d/%d", size, length);
        return 0;
    }
    data += length;
    size -= length;
    const SSkipTexts texts{"invalid ep desc len (%d)", "short ep desc read %d/%d"};
    int skipped = 0;
    const ESkip skip = SkipDescUntilFindSpecifyDesc(data, size, texts, skipped);
    if (skip == ESkip::Invalid)
        return kErrorIo;
    if (skip == ESkip::Found && skipped > 0)
        GetClassSpecficDeviceInfo(fd, data, data[0]);
    // After a cut-off class descriptor, skipped covers just the whole ones before it, so the sum
    // never passes the data.
    return length + skipped;
}

// Reads up to eight strings, each a blocking control transfer with a 1000 ms limit, so a silent
// device can hold the caller for several seconds.
void CLinuxDevParse::GetClassSpecficDeviceInfo(int fd, const uint8_t* descriptor, int bytes)
{
    // the caller has checked that `bytes` (its bLength) lie inside the configuration
    if (bytes < 2 || descriptor[1] != kTypeDeviceInfo)
        return;
    auto text = [this, fd, descriptor, bytes](int offset, std::string& field) {
        std::string value;
        // The offset test admits descriptors shorter than the full layout: with 18 bytes, Serial
        // at 17 is read and UserName at 18 is not. A missing or failed string leaves the field
        // unchanged.
        if (offset < bytes && getString(fd, descriptor[offset], value))
            field = value;
    };
    text(DeviceInfo::Vendor, m_info.VendorName);
    text(DeviceInfo::Model, m_info.ModelName);
    text(DeviceInfo::ManufacturerInfo, m_info.ManufacturerInfo);
    text(DeviceInfo::Serial, m_info.U3VSerialNumber);
    text(DeviceInfo::UserName, m_info.UserDefinedName);
    // The version takes four bytes, so offset 3 needs a descriptor of at least 7 bytes.
    if (DeviceInfo::GenCpVersion + 4 <= bytes)
        m_info.GenCPVersion = versionText(descriptor + DeviceInfo::GenCpVersion);
    if (DeviceInfo::U3vVersion + 4 <= bytes)
        m_info.U3VVersion = versionText(descriptor + DeviceInfo::U3vVersion);
    text(DeviceInfo::Guid, m_info.DeviceGUID);
    text(DeviceInfo::Family, m_info.FamilyName);
    text(DeviceInfo::DeviceVersion, m_info.DeviceVersion);
    if (DeviceInfo::SpeedSupport < bytes)
        m_info.SpeedSupport = descriptor[DeviceInfo::SpeedSupport];
}

bool CLinuxDevParse::getString(int fd, uint8_t index, std::string& text)
{
    // Index 0 means "no string" in USB descriptors; requesting it would return the table of
    // languages instead of text.
    if (index == 0)
        return false;
    char buffer[kMostStringCharacters + 1];
    const int length = get_string_descriptor_ascii(fd, index, buffer, sizeof(buffer));
    if (length < 0)
        return false;
    // Copies up to the first zero byte. An empty string counts as success and replaces the field;
    // on failure text is not touched.
    text.assign(buffer);
    return true;
}

// Keeps the low byte of each two-byte character and returns the count: 06 03 41 00 62 00 gives
// "Ab" and 2. Characters above 0xFF lose their high byte.
int CLinuxDevParse::get_string_descriptor_ascii(int fd, uint8_t index, char* text, int length)
{
    uint8_t answer[kStringAnswerBytes] = {};
    const int received = control_transfer(fd, kRequestTypeIn, kRequestGetDescriptor, kStringValue | index, 0, answer,
                                          kStringAnswerBytes, kStringTimeoutMs);
    if (received < 0) {
        std::printf("ioctl error(%d)\n", received);
        return received;
    }
    // used only within its bLength and what arrived
    const int got = std::min<int>(received, kStringAnswerBytes);
    // Checked before the copy because bLength comes from the device; the loop below trusts it as
    // its bound.
    if (got < 2 || answer[1] != kTypeString || answer[0] > got)
        return kErrorIo;
    int out = 0;
    // Starts behind the length and type bytes and keeps one place of text free for the terminator.
    for (int at = 2; at < answer[0] && out < length - 1; at += 2)
        text[out++] = static_cast<char>(answer[at]);
    text[out] = '\0';
    return out;
}

int CLinuxDevParse::control_transfer(int fd, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                     uint8_t* data, uint16_t length, unsigned timeoutMs)
{
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = requestType;
    transfer.bRequest = request;
    transfer.wValue = value;
    transfer.wIndex = index;
    transfer.wLength = length;
    transfer.timeout = timeoutMs;
    transfer.data = data;
    // Blocks until the transfer ends or times out; on success the result is the number of data
    // bytes moved, which can be less than length.
    const int result = CU3VSettings::sysCalls().ioctl(fd, USBDEVFS_CONTROL, &transfer);
    // errno must be read before any other call can change it; a device that has gone gets its own
    // code, and every other failure becomes an I/O error.
    if (result < 0)
        return errno == ENODEV ? kErrorNoDevice : kErrorIo;
    return result;
}

}  // namespace QXGenTL
}  // namespace Vorna
