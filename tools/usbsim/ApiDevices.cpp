// Devices and their handles: the device list, descriptors, opening, interfaces, endpoints, and the
// calls the emulated bus does not have.
#include <algorithm>
#include <cstring>
#include <string>

#include "Api.h"
#include "ParsedDescriptors.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

using namespace Dadad::UsbSim::Detail;
using Dadad::UsbSim::SCounters;
namespace Usb = Dadad::U3vsim::Usb;

namespace {

// Handed to controlRequest with each descriptor request; there it is recorded as the timeout asked
// for and is not passed on to the camera.
constexpr unsigned int kDescriptorTimeoutMs = 1000;
// The length field of a descriptor is one byte, so 255 bytes hold the longest string descriptor
// there can be.
constexpr size_t kStringBytes = 255;
// The standard ENDPOINT_HALT feature selector, sent as the value of CLEAR_FEATURE in
// libusb_clear_halt.
constexpr uint8_t kEndpointHalt = 0;

// Names a device in the traces of libusb_open and libusb_close, as in "bus 1 address 4".
std::string where(const SSession& session)
{
    return "bus " + std::to_string(session.identity.bus) + " address " + std::to_string(session.identity.address);
}

// Returns the number of bytes received, or a negative libusb error. The handle is not checked
// here: controlRequest refuses a null or closed one, and callers rely on that.
int getDescriptor(libusb_device_handle* handle, uint8_t type, uint8_t index, uint16_t language, unsigned char* data,
                  uint16_t length)
{
    // The value field carries the type in its high byte and the index in its low byte: string
    // descriptor 2 is 0x0302. LIBUSB_ENDPOINT_IN alone means a standard request to the device
    // itself, as those two parts of the request type are zero.
    const Dadad::U3vsim::SSetup setup{LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                      static_cast<uint16_t>(type << 8 | index), language, length};
    return controlRequest(handle, setup, data, kDescriptorTimeoutMs);
}

// The interface numbers and endpoints of the device's active configuration.
SConfigurationMap activeMapLocked(const SSession& session)
{
    return mapConfiguration(activeConfigurationLocked(session));
}

bool hasInterface(const SConfigurationMap& map, int number)
{
    return std::find(map.interfaces.begin(), map.interfaces.end(), number) != map.interfaces.end();
}

// The handle's session when the device is still there; null (and `error`) otherwise.
SSession* presentLocked(libusb_device_handle* handle, int& error)
{
    error = LIBUSB_ERROR_INVALID_PARAM;
    if (handle == nullptr)
        return nullptr;
    SSession& session = *handle->device->session;
    error = LIBUSB_ERROR_NO_DEVICE;
    if (handle->closed || !session.present)
        return nullptr;
    error = LIBUSB_SUCCESS;
    return &session;
}

// Serves both packet size calls. It works on the device alone, without an open handle, and does
// not ask whether the device is still present.
int maxPacketSize(libusb_device* dev, unsigned char endpoint)
{
    if (dev == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    Guard guard(bus().mutex());
    // Only the active configuration counts: an endpoint that exists in another configuration is
    // not found.
    const SConfigurationMap map = activeMapLocked(*dev->session);
    if (map.interfaces.empty())
        return LIBUSB_ERROR_OTHER;
    // The first entry with this address decides, should several altsettings list the same
    // endpoint.
    for (const auto& [address, packet] : map.endpoints)
        if (address == endpoint)
            return packet;
    return LIBUSB_ERROR_NOT_FOUND;
}

}  // namespace

namespace Dadad::UsbSim::Detail {

// A standard request to the camera on endpoint 0, as libusb_control_transfer makes it.
int controlRequest(libusb_device_handle* handle, const Dadad::U3vsim::SSetup& setup, unsigned char* data,
                   unsigned int timeoutMs)
{
    // A shared_ptr and not a reference, because the session is used after the mutex is let go and
    // must outlive a removal or a close on another thread.
    std::shared_ptr<SSession> session;
    {
        Guard guard(bus().mutex());
        // Counted and recorded before the arguments are checked, so refused calls show up in the
        // counters as well.
        ++bus().countersLocked().syncTransfers;
        bus().recordTimeoutLocked(Dadad::UsbSim::ECall::kControl, 0, std::chrono::milliseconds(timeoutMs));
        // Null data is fine for a request without a data stage, such as one with length 0.
        if (handle == nullptr || (setup.length > 0 && data == nullptr))
            return LIBUSB_ERROR_INVALID_PARAM;
        session = handle->device->session;
        if (handle->closed || !session->present)
            return LIBUSB_ERROR_NO_DEVICE;
        // An injected outcome takes the place of the camera's: the request never reaches the
        // camera, and noteFeatureLocked does not run for it.
        if (const auto injection = takeInjectionLocked(*session, 0)) {
            size_t filled = 0;
            const libusb_transfer_status result =
                applyInjectionLocked(*session, 0, *injection, data, setup.length, filled);
            // A completed injection reports the bytes it filled in, just as a real answer would;
            // other results become a negative error.
            return result == LIBUSB_TRANSFER_COMPLETED ? static_cast<int>(filled) : syncError(result);
        }
    }
    // Called without the bus mutex, so that other threads can use the bus while the camera
    // answers.
    const Dadad::U3vsim::STransfer got = session->camera->controlRequest(setup, data);
    const libusb_transfer_status result = transferStatus(got.status);
    // Only a request that the camera accepted may change the session's state, and that state is
    // shared, hence the mutex again.
    if (result == LIBUSB_TRANSFER_COMPLETED) {
        Guard guard(bus().mutex());
        noteFeatureLocked(*session, setup);
    }
    trace("control: type " + std::to_string(setup.requestType) + " request " + std::to_string(setup.request) +
          " value " + std::to_string(setup.value) + " index " + std::to_string(setup.index) + " length " +
          std::to_string(setup.length) + ": status " + std::to_string(result) + " bytes " + std::to_string(got.bytes));
    return result == LIBUSB_TRANSFER_COMPLETED ? static_cast<int>(got.bytes) : syncError(result);
}

// Drops the handle's claims and leaves those of other handles alone: with two of three claims its
// own, releases grows by 2, claimedInterfaces falls by 2 and the third claim stays. A second run
// for the same handle finds nothing and changes no counter.
void releaseClaimsLocked(libusb_device_handle* handle)
{
    SSession& session = *handle->device->session;
    SCounters& counters = bus().countersLocked();
    for (auto it = session.claims.begin(); it != session.claims.end();) {
        if (it->second != handle) {
            ++it;
            continue;
        }
        // erase returns the next element, so the loop advances here without touching the erased
        // one.
        it = session.claims.erase(it);
        ++counters.releases;
        --counters.claimedInterfaces;
    }
}

// Final step for a handle, with the bus mutex held. Claims go first because finding them needs the
// handle; the handle must not be used afterwards.
void destroyHandleLocked(libusb_device_handle* handle)
{
    releaseClaimsLocked(handle);
    // Read before the delete, because the device is still needed to give back the reference that
    // libusb_open took.
    libusb_device* device = handle->device;
    delete handle;
    device->context->unrefLocked(device);
}

}  // namespace Dadad::UsbSim::Detail

extern "C" {

// ---- the device list

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list)
{
    return noThrow(static_cast<ssize_t>(LIBUSB_ERROR_NO_MEM), [&]() -> ssize_t {
        Guard guard(bus().mutex());
        libusb_context* context = contextLocked(ctx);
        if (context == nullptr || list == nullptr)
            return LIBUSB_ERROR_INVALID_PARAM;
        const std::vector<std::shared_ptr<SSession>> sessions = bus().sessionsLocked();
        // The extra slot stays zero and ends the list; libusb_free_device_list walks until it
        // meets that null. calloc matches the std::free there.
        auto** out = static_cast<libusb_device**>(std::calloc(sessions.size() + 1, sizeof(libusb_device*)));
        if (out == nullptr)
            return LIBUSB_ERROR_NO_MEM;
        // Each entry carries a reference for the caller, given back by libusb_free_device_list
        // with unref_devices set or by libusb_unref_device.
        for (size_t i = 0; i < sessions.size(); ++i)
            out[i] = context->deviceLocked(sessions[i]);
        ++bus().countersLocked().deviceLists;
        *list = out;
        trace("libusb_get_device_list: " + std::to_string(sessions.size()) + " devices");
        return static_cast<ssize_t>(sessions.size());
    });
}

// With unref_devices at zero only the array is freed, and the caller keeps one reference per
// device to give back. A null list is ignored and not counted.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices)
{
    if (list == nullptr)
        return;
    noThrow(0, [&] {
        Guard guard(bus().mutex());
        // The references must go before the array does, since the array is the only record of
        // which devices they belong to.
        if (unref_devices != 0)
            for (libusb_device** at = list; *at != nullptr; ++at)
                (*at)->context->unrefLocked(*at);
        ++bus().countersLocked().deviceListsFreed;
        return 0;
    });
    std::free(list);
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev)
{
    // The count has no protection of its own: it is changed under the bus mutex here, in
    // libusb_open and in the unref calls.
    Guard guard(bus().mutex());
    ++dev->refs;
    return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev)
{
    if (dev == nullptr)
        return;
    Guard guard(bus().mutex());
    // This may have been the last reference, so the caller must not use dev after the call.
    dev->context->unrefLocked(dev);
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* dev)
{
    return dev->session->identity.bus;
}

uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device* dev)
{
    // The last entry is the port the device itself sits on: ports 1 and 4 give 4. An empty path
    // gives 0.
    return dev->session->ports.empty() ? 0 : dev->session->ports.back();
}

// Writes the path from the first port to the device's own and returns its length, which is 0 for
// an empty path.
int LIBUSB_CALL libusb_get_port_numbers(libusb_device* dev, uint8_t* port_numbers, int port_numbers_len)
{
    if (dev == nullptr || port_numbers == nullptr || port_numbers_len <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    const std::vector<uint8_t>& ports = dev->session->ports;
    // Checked before copying, so a short buffer is left untouched: ports 1 and 4 with room for one
    // entry give OVERFLOW, not a cut path.
    if (ports.size() > static_cast<size_t>(port_numbers_len))
        return LIBUSB_ERROR_OVERFLOW;
    std::copy(ports.begin(), ports.end(), port_numbers);
    return static_cast<int>(ports.size());
}

int LIBUSB_CALL libusb_get_port_path(libusb_context*, libusb_device* dev, uint8_t* path, uint8_t path_length)
{
    return libusb_get_port_numbers(dev, path, path_length);
}

libusb_device* LIBUSB_CALL libusb_get_parent(libusb_device*)
{
    return nullptr;  // the emulated bus lists no hubs
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev)
{
    return dev->session->identity.address;
}

int LIBUSB_CALL libusb_get_device_speed(libusb_device* dev)
{
    return dev->session->speed;
}

int LIBUSB_CALL libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] { return maxPacketSize(dev, endpoint); });
}

int LIBUSB_CALL libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint)
{
    // bulk endpoints only: their packet size
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] { return maxPacketSize(dev, endpoint); });
}

int LIBUSB_CALL libusb_wrap_sys_device(libusb_context*, intptr_t, libusb_device_handle**)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

// ---- descriptors

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc)
{
    if (dev == nullptr || desc == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    const std::vector<uint8_t>& d = dev->session->deviceDescriptor;
    // All the fixed offsets below, up to d[17], lie within these 18 bytes. Shorter data is refused
    // before desc is touched.
    if (d.size() < LIBUSB_DT_DEVICE_SIZE)
        return LIBUSB_ERROR_IO;
    desc->bLength = d[0];
    desc->bDescriptorType = d[1];
    // Two-byte fields are little-endian and are put together byte by byte, whatever the host's
    // byte order: 0x34 then 0x12 gives 0x1234.
    desc->bcdUSB = Dadad::U3vsim::getLe16(&d[2]);
    desc->bDeviceClass = d[4];
    desc->bDeviceSubClass = d[5];
    desc->bDeviceProtocol = d[6];
    desc->bMaxPacketSize0 = d[7];
    desc->idVendor = Dadad::U3vsim::getLe16(&d[8]);
    desc->idProduct = Dadad::U3vsim::getLe16(&d[10]);
    desc->bcdDevice = Dadad::U3vsim::getLe16(&d[12]);
    desc->iManufacturer = d[14];
    desc->iProduct = d[15];
    desc->iSerialNumber = d[16];
    desc->bNumConfigurations = d[17];
    return LIBUSB_SUCCESS;
}

// config_index is the position in the list, not the configuration's own value;
// libusb_get_config_descriptor_by_value translates between the two. The result belongs to the bus
// until it comes back through libusb_free_config_descriptor.
int LIBUSB_CALL libusb_get_config_descriptor(libusb_device* dev, uint8_t config_index,
                                             struct libusb_config_descriptor** config)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        if (dev == nullptr || config == nullptr)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        const std::vector<std::vector<uint8_t>>& configurations = dev->session->configurations;
        if (config_index >= configurations.size())
            return static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
        int error = 0;
        // Parsed before the mutex is taken, as it needs only the descriptor bytes. On failure the
        // caller's pointer is not written.
        std::unique_ptr<SParsedConfig> parsed = parseConfiguration(configurations[config_index], error);
        if (!parsed)
            return error;
        Guard guard(bus().mutex());
        *config = &parsed->config;
        // The caller gets the address of a member of SParsedConfig, and that address is also the
        // key under which the owner is kept. Moving the unique_ptr does not move the object, so
        // the address stays valid. The key is read while parsed still owns it, as std::move is
        // only a cast.
        bus().configsLocked().emplace(&parsed->config, std::move(parsed));
        ++bus().countersLocked().configDescriptors;
        return static_cast<int>(LIBUSB_SUCCESS);
    });
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* dev, struct libusb_config_descriptor** config)
{
    if (dev == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    uint8_t active = 0;
    {
        // The lock covers just this read. It ends before the next call because
        // libusb_get_config_descriptor locks the bus itself.
        Guard guard(bus().mutex());
        active = dev->session->activeConfiguration;
    }
    return libusb_get_config_descriptor_by_value(dev, active, config);
}

int LIBUSB_CALL libusb_get_config_descriptor_by_value(libusb_device* dev, uint8_t bConfigurationValue,
                                                      struct libusb_config_descriptor** config)
{
    if (dev == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    const std::vector<std::vector<uint8_t>>& configurations = dev->session->configurations;
    // Byte 5 of a configuration descriptor is its value; shorter entries are skipped. With values
    // 1 and 2 stored in that order, value 2 leads to index 1. The first match wins.
    for (size_t i = 0; i < configurations.size(); ++i)
        if (configurations[i].size() > 5 && configurations[i][5] == bConfigurationValue)
            return libusb_get_config_descriptor(dev, static_cast<uint8_t>(i), config);
    return LIBUSB_ERROR_NOT_FOUND;
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor* config)
{
    if (config == nullptr)
        return;
    // Declared outside the locked block, so the parsed tree is destroyed only after the mutex is
    // let go.
    std::unique_ptr<SParsedConfig> gone;
    {
        Guard guard(bus().mutex());
        auto& configs = bus().configsLocked();
        const auto it = configs.find(config);
        // Only pointers that libusb_get_config_descriptor gave out are in the map. The lines below
        // use the iterator without another test, so misuse has to end the call here.
        if (it == configs.end())
            misuse("libusb_free_config_descriptor of a configuration it did not give (or freed twice)");
        gone = std::move(it->second);
        configs.erase(it);
        ++bus().countersLocked().configDescriptorsFreed;
    }
}

// Needs no device or lock: the companion is looked for in the endpoint descriptor the caller
// already holds, and a null result becomes NOT_FOUND.
int LIBUSB_CALL libusb_get_ss_endpoint_companion_descriptor(libusb_context*,
                                                            const struct libusb_endpoint_descriptor* endpoint,
                                                            struct libusb_ss_endpoint_companion_descriptor** ep_comp)
{
    if (endpoint == nullptr || ep_comp == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    *ep_comp = parseCompanion(*endpoint);
    return *ep_comp != nullptr ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

void LIBUSB_CALL libusb_free_ss_endpoint_companion_descriptor(struct libusb_ss_endpoint_companion_descriptor* ep_comp)
{
    // Matches an allocation by parseCompanion, not one by calloc. Deleting null does nothing.
    delete ep_comp;
}

// Asks twice: first for the 5-byte header, which holds the total length, then for everything.
int LIBUSB_CALL libusb_get_bos_descriptor(libusb_device_handle* dev_handle, struct libusb_bos_descriptor** bos)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        if (bos == nullptr)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        std::vector<uint8_t> bytes(LIBUSB_DT_BOS_SIZE);
        // dev_handle goes unchecked up to here; controlRequest turns a null one into
        // INVALID_PARAM.
        int got = getDescriptor(dev_handle, LIBUSB_DT_BOS, 0, 0, bytes.data(), LIBUSB_DT_BOS_SIZE);
        if (got < 0)
            return got;  // the emulated cameras have none: the request stalls
        if (got < static_cast<int>(LIBUSB_DT_BOS_SIZE))
            return static_cast<int>(LIBUSB_ERROR_IO);
        // Bytes 2 and 3 hold the total length: a total of 22 makes the second request ask for 22
        // bytes. The lower bound keeps the header's size when the device reports less than that.
        bytes.resize(std::max<size_t>(Dadad::U3vsim::getLe16(&bytes[2]), LIBUSB_DT_BOS_SIZE));
        got = getDescriptor(dev_handle, LIBUSB_DT_BOS, 0, 0, bytes.data(), static_cast<uint16_t>(bytes.size()));
        if (got < 0)
            return got;
        // Cut to what really came, so the parser does not read the zeros left by a short second
        // answer.
        bytes.resize(static_cast<size_t>(got));
        int error = 0;
        *bos = parseBos(bytes, error);
        return error;
    });
}

void LIBUSB_CALL libusb_free_bos_descriptor(struct libusb_bos_descriptor* bos)
{
    freeBos(bos);
}

int LIBUSB_CALL libusb_get_usb_2_0_extension_descriptor(libusb_context*,
                                                        struct libusb_bos_dev_capability_descriptor* dev_cap,
                                                        struct libusb_usb_2_0_extension_descriptor** usb_2_0_extension)
{
    if (dev_cap == nullptr || usb_2_0_extension == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The parser sets this, and it is returned as it stands. The out pointer is assigned in either
    // case, so callers must go by the return value. The two capability calls below work the same
    // way.
    int error = 0;
    *usb_2_0_extension = parseUsb2Extension(*dev_cap, error);
    return error;
}

void LIBUSB_CALL libusb_free_usb_2_0_extension_descriptor(struct libusb_usb_2_0_extension_descriptor* usb_2_0_extension)
{
    delete usb_2_0_extension;
}

int LIBUSB_CALL
libusb_get_ss_usb_device_capability_descriptor(libusb_context*, struct libusb_bos_dev_capability_descriptor* dev_cap,
                                               struct libusb_ss_usb_device_capability_descriptor** ss_usb_device_cap)
{
    if (dev_cap == nullptr || ss_usb_device_cap == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    int error = 0;
    *ss_usb_device_cap = parseSsCapability(*dev_cap, error);
    return error;
}

void LIBUSB_CALL
libusb_free_ss_usb_device_capability_descriptor(struct libusb_ss_usb_device_capability_descriptor* ss_usb_device_cap)
{
    delete ss_usb_device_cap;
}

int LIBUSB_CALL libusb_get_container_id_descriptor(libusb_context*,
                                                   struct libusb_bos_dev_capability_descriptor* dev_cap,
                                                   struct libusb_container_id_descriptor** container_id)
{
    if (dev_cap == nullptr || container_id == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    int error = 0;
    *container_id = parseContainerId(*dev_cap, error);
    return error;
}

void LIBUSB_CALL libusb_free_container_id_descriptor(struct libusb_container_id_descriptor* container_id)
{
    delete container_id;
}

// Returns the text's length without the closing zero, or a negative error. Index 0 is refused
// because it holds the language list and no text.
int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, uint8_t desc_index,
                                                   unsigned char* data, int length)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        if (desc_index == 0 || data == nullptr || length <= 0)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        unsigned char text[kStringBytes];
        // String 0 lists the languages the device offers, and the first of them is used for the
        // real request. It starts after the two header bytes, hence the minimum of 4.
        int got = getDescriptor(dev_handle, LIBUSB_DT_STRING, 0, 0, text, sizeof(text));
        if (got < 0)
            return got;
        if (got < 4)
            return static_cast<int>(LIBUSB_ERROR_IO);
        const uint16_t language = Dadad::U3vsim::getLe16(text + 2);
        // The same buffer is used again, which is why the language was copied out of it first.
        got = getDescriptor(dev_handle, LIBUSB_DT_STRING, desc_index, language, text, sizeof(text));
        if (got < 0)
            return got;
        // a descriptor that claims more than came is broken
        if (got < 2 || text[1] != LIBUSB_DT_STRING || text[0] > got)
            return static_cast<int>(LIBUSB_ERROR_IO);
        int out = 0;
        // Text is UTF-16LE, two bytes a character. "AB" has length byte 6, so at takes 2 and 4 and
        // two characters are written. Non-ASCII units become '?', and a character outside the
        // basic plane gives two of them. One byte of data is kept for the zero: length 2 leaves
        // room for one character.
        for (int at = 2; at + 1 < text[0] && out < length - 1; at += 2)
            data[out++] = text[at + 1] == 0 && text[at] < 0x80 ? text[at] : '?';
        data[out] = 0;
        trace("libusb_get_string_descriptor_ascii: " + std::to_string(desc_index) + " \"" +
              std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(out)) + "\"");
        return out;
    });
}

// ---- opening and closing

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        if (dev == nullptr || dev_handle == nullptr)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        Guard guard(bus().mutex());
        // An unplugged device may still be referenced and even listed by a caller, but it can no
        // longer be opened.
        if (!dev->session->present)
            return static_cast<int>(LIBUSB_ERROR_NO_DEVICE);
        // Owned by the caller until libusb_close; it is deleted in destroyHandleLocked.
        auto* handle = new libusb_device_handle;
        handle->device = dev;
        // The handle's own reference, which keeps the device alive even when the list it came from
        // is freed with unref_devices set.
        ++dev->refs;
        SCounters& counters = bus().countersLocked();
        ++counters.opens;
        ++counters.openHandles;
        *dev_handle = handle;
        trace("libusb_open: " + where(*dev->session));
        return static_cast<int>(LIBUSB_SUCCESS);
    });
}

// Gives the first matching device that can be opened, or null. The reason for a failure is not
// passed on.
libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* ctx, uint16_t vendor_id,
                                                                  uint16_t product_id)
{
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    libusb_device_handle* handle = nullptr;
    // A negative count skips the loop. A matching device that fails to open does not end the
    // search, so a second one with the same ids still gets its turn.
    for (ssize_t i = 0; i < count && handle == nullptr; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == LIBUSB_SUCCESS && descriptor.idVendor == vendor_id &&
            descriptor.idProduct == product_id && libusb_open(list[i], &handle) != LIBUSB_SUCCESS)
            handle = nullptr;
    }
    // Only a successful listing leaves a list to free, even one of no devices. The references can
    // go too, because an open handle holds its own.
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return handle;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle)
{
    if (dev_handle == nullptr)
        return;
    noThrow(0, [&] {
        Guard guard(bus().mutex());
        // A closed handle stays in memory only while its transfers wait for delivery, and that is
        // when this test can catch a second close.
        if (dev_handle->closed)
            misuse("libusb_close of a handle closed already");
        SCounters& counters = bus().countersLocked();
        ++counters.closes;
        --counters.openHandles;
        trace("libusb_close: " + where(*dev_handle->device->session));
        // transfers still in flight end cancelled; the handle goes when they are delivered
        dev_handle->device->context->cancelAllLocked(dev_handle);
        // Deleting now would leave those transfers pointing at a dead handle. Marked closed, it
        // gets NO_DEVICE from presentLocked and controlRequest, and its claims go at once so that
        // another handle can take the interfaces.
        if (dev_handle->inFlight > 0) {
            ++counters.closedWithTransfers;
            dev_handle->closed = true;
            releaseClaimsLocked(dev_handle);
            return 0;
        }
        destroyHandleLocked(dev_handle);
        return 0;
    });
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* dev_handle)
{
    return dev_handle->device;
}

// Answers from the session and sends no request. The handle is checked first, so an absent device
// gives NO_DEVICE even when config is null.
int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* dev, int* config)
{
    Guard guard(bus().mutex());
    int error = 0;
    const SSession* session = presentLocked(dev, error);
    if (session == nullptr)
        return error;
    if (config == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    *config = session->activeConfiguration;
    return LIBUSB_SUCCESS;
}

// Checks and the change of state happen under the bus mutex; the request itself goes to the camera
// after it is let go.
int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* dev_handle, int configuration)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        std::shared_ptr<Dadad::U3vsim::CCamera> camera;
        {
            Guard guard(bus().mutex());
            int error = 0;
            SSession* session = presentLocked(dev_handle, error);
            if (session == nullptr)
                return error;
            if (configuration < 0)
                return static_cast<int>(LIBUSB_ERROR_NOT_SUPPORTED);  // no unconfigured state here
            const bool known = std::any_of(session->configurations.begin(), session->configurations.end(),
                                           [configuration](const std::vector<uint8_t>& bytes) {
                                               return bytes.size() > 5 && bytes[5] == configuration;
                                           });
            if (!known)
                return static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
            // A claim by any handle blocks the change, the caller's own included, because claims
            // are numbered after the active configuration's interfaces.
            if (!session->claims.empty())
                return static_cast<int>(LIBUSB_ERROR_BUSY);
            // Set under the same lock as the test for claims, so no other thread can claim an
            // interface of the old configuration in between.
            session->activeConfiguration = static_cast<uint8_t>(configuration);
            // The copy keeps the camera alive once the mutex is released.
            camera = session->camera;
        }
        // Request type 0 is a standard request from host to device, addressed to the device, with
        // no data stage.
        const Dadad::U3vsim::SSetup setup{0, LIBUSB_REQUEST_SET_CONFIGURATION, static_cast<uint16_t>(configuration), 0,
                                          0};
        return syncError(transferStatus(camera->controlRequest(setup, nullptr).status));
    });
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        Guard guard(bus().mutex());
        int error = 0;
        SSession* session = presentLocked(dev_handle, error);
        if (session == nullptr)
            return error;
        // Looked up in the active configuration only, so changing the configuration changes which
        // interfaces can be claimed.
        if (!hasInterface(activeMapLocked(*session), interface_number))
            return static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
        const auto it = session->claims.find(interface_number);
        // Claims do not nest: a repeat by the owner succeeds without counting, and a single
        // release ends it. Another handle's claim gives BUSY.
        if (it != session->claims.end())
            return it->second == dev_handle ? static_cast<int>(LIBUSB_SUCCESS) : static_cast<int>(LIBUSB_ERROR_BUSY);
        session->claims[interface_number] = dev_handle;
        SCounters& counters = bus().countersLocked();
        ++counters.claims;
        ++counters.claimedInterfaces;
        trace("libusb_claim_interface: " + std::to_string(interface_number));
        return static_cast<int>(LIBUSB_SUCCESS);
    });
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number)
{
    if (dev_handle == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    Guard guard(bus().mutex());
    // presentLocked is not used here, because a claim must be given up even after the device has
    // gone. The bookkeeping is done first and NO_DEVICE is reported afterwards.
    SSession& session = *dev_handle->device->session;
    const auto it = session.claims.find(interface_number);
    if (it == session.claims.end() || it->second != dev_handle)
        return LIBUSB_ERROR_NOT_FOUND;
    session.claims.erase(it);
    SCounters& counters = bus().countersLocked();
    ++counters.releases;
    --counters.claimedInterfaces;
    return session.present ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_set_interface_alt_setting(libusb_device_handle* dev_handle, int interface_number,
                                                 int alternate_setting)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        std::shared_ptr<Dadad::U3vsim::CCamera> camera;
        {
            Guard guard(bus().mutex());
            int error = 0;
            SSession* session = presentLocked(dev_handle, error);
            if (session == nullptr)
                return error;
            // The caller must hold the claim itself; an interface claimed by another handle gives
            // the same NOT_FOUND as an unclaimed one.
            const auto claim = session->claims.find(interface_number);
            if (claim == session->claims.end() || claim->second != dev_handle)
                return static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
            const SConfigurationMap map = activeMapLocked(*session);
            // Interface and altsetting must occur together in the active configuration: setting 1
            // of interface 0 does not make setting 1 of interface 1 valid.
            const std::pair<uint8_t, uint8_t> wanted(static_cast<uint8_t>(interface_number),
                                                     static_cast<uint8_t>(alternate_setting));
            if (std::find(map.altsettings.begin(), map.altsettings.end(), wanted) == map.altsettings.end())
                return static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
            camera = session->camera;
        }
        // SET_INTERFACE carries the altsetting in the value field and the interface in the index
        // field.
        const Dadad::U3vsim::SSetup setup{LIBUSB_RECIPIENT_INTERFACE, LIBUSB_REQUEST_SET_INTERFACE,
                                          static_cast<uint16_t>(alternate_setting),
                                          static_cast<uint16_t>(interface_number), 0};
        return syncError(transferStatus(camera->controlRequest(setup, nullptr).status));
    });
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        std::shared_ptr<Dadad::U3vsim::CCamera> camera;
        {
            Guard guard(bus().mutex());
            int error = 0;
            SSession* session = presentLocked(dev_handle, error);
            if (session == nullptr)
                return error;
            if (!knownEndpoint(endpoint))
                return static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
            // The session keeps its own record of halted endpoints next to the camera's state, so
            // both are cleared: this one under the lock, the camera's by the request below.
            session->halted.erase(endpoint);
            ++bus().countersLocked().clearHalts;
            camera = session->camera;
        }
        trace("libusb_clear_halt: " + std::to_string(endpoint));
        // For an endpoint request the index field holds the endpoint address, direction bit
        // included.
        const Dadad::U3vsim::SSetup setup{LIBUSB_RECIPIENT_ENDPOINT, LIBUSB_REQUEST_CLEAR_FEATURE, kEndpointHalt,
                                          endpoint, 0};
        return syncError(transferStatus(camera->controlRequest(setup, nullptr).status));
    });
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle*)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

int LIBUSB_CALL libusb_alloc_streams(libusb_device_handle*, uint32_t, unsigned char*, int)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

int LIBUSB_CALL libusb_free_streams(libusb_device_handle*, unsigned char*, int)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

unsigned char* LIBUSB_CALL libusb_dev_mem_alloc(libusb_device_handle*, size_t)
{
    // Null tells the caller to use ordinary memory for its buffers.
    return nullptr;
}

int LIBUSB_CALL libusb_dev_mem_free(libusb_device_handle*, unsigned char*, size_t)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

// ---- kernel drivers: none is bound to an emulated camera

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* dev_handle, int)
{
    Guard guard(bus().mutex());
    int error = 0;
    // The handle is still checked, so a missing device shows as an error; 0 means that no driver
    // is active, whatever the interface number.
    return presentLocked(dev_handle, error) == nullptr ? error : 0;
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int)
{
    Guard guard(bus().mutex());
    int error = 0;
    // NOT_FOUND is how libusb says that no driver was attached, which callers usually accept as
    // fine.
    return presentLocked(dev_handle, error) == nullptr ? error : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle* dev_handle, int)
{
    Guard guard(bus().mutex());
    int error = 0;
    return presentLocked(dev_handle, error) == nullptr ? error : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle* dev_handle, int enable)
{
    if (dev_handle == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    Guard guard(bus().mutex());
    // Only remembered on the handle; the device need not be present for this.
    dev_handle->autoDetach = enable != 0;
    return LIBUSB_SUCCESS;
}

}  // extern "C"
