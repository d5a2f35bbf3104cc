// CLinuxDevParse: the USB3 Vision description of one configuration of a USB device, from the raw
// descriptor bytes of its sysfs "descriptors" file and the string descriptors its usbfs node answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "U3VStack/Src/LinuxDeviceEnum/UsbDeviceInfo.h"

namespace Vorna {
namespace QXGenTL {

// One per scanner; one call at a time (the scanner's discovery is serialised above it). Structural
// faults are printed on standard output, never logged, and end the walk or shorten it; every read
// stays inside the bytes given and inside each descriptor's own length.
class CLinuxDevParse
{
public:
    static CLinuxDevParse* createLinuxDevParse();
    // Deletes it and nulls the pointer; false for a null pointer or object.
    static bool destoryLinuxDevParse(CLinuxDevParse** parse);

    // Fills info from configuration `config` of the device (its descriptors, its device descriptor's
    // iSerialNumber, strings through its fd). 0, or -5 for an index past bNumConfigurations, -1 for
    // structural faults and short data, -11 out of memory; info holds what was read before a fault.
    // Borrows the device for the call.
    int GetDeviceInfo(const usb_device* device, unsigned char config, _USB_U3VDEVICE_INFO& info);

private:
    CLinuxDevParse() = default;

    int GetDescriptorInfo(const usb_device* device, unsigned char config, uint16_t totalLength,
                          _USB_U3VDEVICE_INFO& info);
    // Copies at most `length` bytes of configuration `config` into buffer; the count copied or < 0.
    static int get_config_descriptor(const usb_device* device, unsigned char config, uint8_t* buffer, int length);
    // The real length of the configuration at data (up to the next one), or < 0.
    static int seek_to_next_config(const uint8_t* data, int size);
    // The offset of the first descriptor of `type` after the first one, or < 0.
    static int seek_to_next_descriptor(uint8_t type, const uint8_t* data, int size);
    int raw_desc_to_config(int fd, const uint8_t* data, int size);
    // The bytes left over, or < 0.
    int parse_configuration(int fd, const uint8_t* data, int size);
    // The bytes of the interface's settings walked (0: none), or < 0.
    int parse_interface(int fd, const uint8_t* data, int size);
    // Up to `count` endpoints; the bytes walked, or < 0.
    int parse_endpoints(int fd, const uint8_t* data, int size, int count);
    // The bytes of the endpoint and its class descriptors (0: not an endpoint), or < 0.
    int parse_endpoint(int fd, const uint8_t* data, int size);
    // The USB3 Vision device-information descriptor: only the fields inside its `bytes`.
    void GetClassSpecficDeviceInfo(int fd, const uint8_t* descriptor, int bytes);
    bool getString(int fd, uint8_t index, std::string& text);
    static int get_string_descriptor_ascii(int fd, uint8_t index, char* text, int length);
    static int control_transfer(int fd, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                uint8_t* data, uint16_t length, unsigned timeoutMs);

    _USB_U3VDEVICE_INFO m_info;  // the configuration being read
};

}  // namespace QXGenTL
}  // namespace Vorna
