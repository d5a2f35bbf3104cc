// Descriptor bytes as libusb's parsed structures: a configuration with its interfaces, alternate
// settings and endpoints, each keeping the descriptors that follow it and are none of those ("extra");
// a BOS descriptor with its capabilities; the capabilities and the SuperSpeed endpoint companion.
// Free of locks and of camera state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Libusb.h"

namespace Dadad::UsbSim::Detail {

// Owns every array and byte the configuration's pointers point at; `config` is what the caller gets.
struct SParsedConfig
{
    struct SEndpoint
    {
        libusb_endpoint_descriptor descriptor{};
        std::vector<uint8_t> extra;
    };
    struct SAltsetting
    {
        libusb_interface_descriptor descriptor{};
        std::vector<uint8_t> extra;
        std::vector<SEndpoint> endpoints;
        std::vector<libusb_endpoint_descriptor> endpointArray;
    };
    struct SInterface
    {
        std::vector<SAltsetting> altsettings;
        std::vector<libusb_interface_descriptor> altsettingArray;
    };

    libusb_config_descriptor config{};
    std::vector<uint8_t> extra;
    std::vector<SInterface> interfaces;
    std::vector<libusb_interface> interfaceArray;
};

// Null, with `error` LIBUSB_ERROR_IO, for bytes that are no configuration or break its limits (a
// descriptor shorter than 2 bytes or past the end, more than 32 interfaces or endpoints, fewer
// endpoints than an interface says). A wTotalLength past the bytes is cut to them.
std::unique_ptr<SParsedConfig> parseConfiguration(const std::vector<uint8_t>& bytes, int& error);

// The interface numbers and endpoint addresses of a configuration, read as far as its descriptors go.
struct SConfigurationMap
{
    std::vector<uint8_t> interfaces;
    std::vector<std::pair<uint8_t, uint8_t>> altsettings;  // interface, alternate setting
    std::vector<std::pair<uint8_t, uint16_t>> endpoints;   // address, wMaxPacketSize
};
SConfigurationMap mapConfiguration(const std::vector<uint8_t>& bytes);

// The companion descriptor among an endpoint's extra bytes; null when there is none.
libusb_ss_endpoint_companion_descriptor* parseCompanion(const libusb_endpoint_descriptor& endpoint);

// malloc'd as libusb_free_bos_descriptor frees it; null, with `error`, for broken bytes.
libusb_bos_descriptor* parseBos(const std::vector<uint8_t>& bytes, int& error);
void freeBos(libusb_bos_descriptor* bos);

// Each null, with `error`, for a capability of another type or too short.
libusb_usb_2_0_extension_descriptor* parseUsb2Extension(const libusb_bos_dev_capability_descriptor& capability,
                                                        int& error);
libusb_ss_usb_device_capability_descriptor* parseSsCapability(const libusb_bos_dev_capability_descriptor& capability,
                                                              int& error);
libusb_container_id_descriptor* parseContainerId(const libusb_bos_dev_capability_descriptor& capability, int& error);

}  // namespace Dadad::UsbSim::Detail
