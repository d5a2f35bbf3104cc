// The USB descriptors of an emulated camera, as its sysfs "descriptors" file and its GET_DESCRIPTOR
// answers give them: device, configurations with their USB3 Vision interfaces, the device-information
// descriptor and the strings, well formed or broken in one chosen way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Dadad::U3vsim {

enum class EDescriptorFault
{
    None,
    TotalLengthMismatch,  // the first configuration's wTotalLength says 16 bytes more than it holds
    ShortDescriptor,      // a descriptor of bLength 1 right after the control interface
    TooManyInterfaces,    // 33 interfaces in a configuration
    TooManyEndpoints,     // a streaming interface with 33 endpoints
    ShortDeviceInfo,      // the device-information descriptor cut to 12 bytes (bLength 12)
    TwentySixByteFile,    // the descriptors file ends after 26 bytes
    ZeroMaxPacketSize,    // the stream endpoint's wMaxPacketSize is 0
    StringPastAnswer,     // every string's bLength says 10 bytes more than its answer holds
    NoStreamInterface,    // the configurations have no streaming interface
};

// Who a camera is on its bus and what it tells in its descriptors.
struct SIdentity
{
    uint8_t bus = 2;
    std::string port = "1";      // port path below the root hub: "1", "1.4"
    uint8_t address = 5;         // the device number
    std::string speed = "5000";  // as sysfs writes it: 480, 5000, 10000, ...
    uint16_t idVendor = 0x1209;
    uint16_t idProduct = 0x0001;
    std::string vendor = "Dadad";
    std::string model = "U3VSimulator";
    std::string family = "U3VSim";
    std::string version = "1.0.0";
    std::string manufacturerInfo = "emulated camera";
    std::string serial = "U3VSIM0001";
    std::string userName;  // no string descriptor when empty
    std::string guid = "7A1B2C3D00014E5F";
    uint8_t maxPower = 112;       // bMaxPower: units of 8 mA on SuperSpeed, 2 mA otherwise
    uint8_t speedSupport = 0x0C;  // bmSpeedSupport: high and super
    uint8_t configurations = 1;   // 1 or 2; the second has no event interface and half the power
    EDescriptorFault descriptorFault = EDescriptorFault::None;
};

// String descriptor indices the descriptors name.
namespace StringIndex {
constexpr uint8_t Languages = 0;
constexpr uint8_t Vendor = 1;
constexpr uint8_t Model = 2;
constexpr uint8_t Serial = 3;
constexpr uint8_t Guid = 4;
constexpr uint8_t Family = 5;
constexpr uint8_t Version = 6;
constexpr uint8_t ManufacturerInfo = 7;
constexpr uint8_t UserName = 8;
constexpr uint8_t Count = 9;
}  // namespace StringIndex

struct SDescriptors
{
    std::vector<uint8_t> device;
    std::vector<std::vector<uint8_t>> configurations;
    std::vector<std::vector<uint8_t>> strings;  // by index; empty where there is none
    std::vector<uint8_t> file;                  // what sysfs holds: device, then every configuration
    uint16_t streamPacketSize = 0;              // the stream endpoint's wMaxPacketSize
};

bool isSuperSpeed(const SIdentity& identity);
SDescriptors buildDescriptors(const SIdentity& identity);

}  // namespace Dadad::U3vsim
