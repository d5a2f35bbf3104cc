// The records of the Linux USB3 Vision scan: the description of one configuration of one device
// (_USB_U3VDEVICE_INFO), and the working record of one device while it is scanned (usb_device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vorna {
namespace QXGenTL {

// One configuration of one discovered device; a plain copyable value. Texts stay empty until filled.
struct _USB_U3VDEVICE_INFO
{
    std::string VendorName;
    std::string ModelName;
    std::string DeviceVersion;
    std::string ManufacturerInfo;
    std::string SerialNumber;  // named by the device descriptor's iSerialNumber
    std::string U3VSerialNumber;
    std::string UserDefinedName;
    std::string ConfigurationValid;  // reported as a meta; no scan step fills it
    std::string GenCPVersion;        // "%d%d.%d%d"
    std::string U3VVersion;          // "%d%d.%d%d"
    std::string DeviceGUID;
    std::string FamilyName;
    std::string OpenSerialNumber;  // SerialNumber again: what the device hands its backend to open
    std::string BusAddress;        // "[bus:address]"
    uint8_t MaxPower = 0;          // bMaxPower: 8 mA units on SuperSpeed, 2 mA below
    uint8_t BusNumber = 0;
    uint8_t DeviceAddress = 0;
    uint8_t SpeedSupport = 0;     // bmSpeedSupport
    uint8_t Speed = 0;            // 0 low, 1 full, 2 high, 3 super, 4 anything else
    uint8_t DriverInstalled = 0;  // 1 when the kernel module was loaded at scan time
};

// The standard device descriptor, field by field (read from its little-endian bytes, never cast).
struct _USB_DEVICE_DESCRIPTOR
{
    uint8_t bLength = 0;
    uint8_t bDescriptorType = 0;
    uint16_t bcdUSB = 0;
    uint8_t bDeviceClass = 0;
    uint8_t bDeviceSubClass = 0;
    uint8_t bDeviceProtocol = 0;
    uint8_t bMaxPacketSize0 = 0;
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
    uint8_t bNumConfigurations = 0;
};

// One device during a scan. The descriptor bytes and the usbfs node belong to the scan step that
// filled them; the parser only reads them.
struct usb_device
{
    uint8_t bus_number = 0;
    uint8_t device_address = 0;
    uint8_t num_configurations = 0;
    const uint8_t* descriptors = nullptr;  // the sysfs "descriptors" file
    size_t descriptors_len = 0;
    _USB_DEVICE_DESCRIPTOR device_descriptor;
    int fd = -1;  // the usbfs node, read-write; -1 when closed
};

}  // namespace QXGenTL
}  // namespace Vorna
