// The libusb stand-in's devices through the libusb API: the device list and where each camera sits,
// the parsed configuration with its extra bytes, broken descriptors, string descriptors both ways,
// claims between handles, hotplug events, and the calls the emulated bus does not have.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/LibusbHost.h"
#include "UsbSimTransfers.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "usbsim/UsbSim.h"

namespace {

using namespace Dadad;
using Test::CLibusbHost;
namespace Usb = U3vsim::Usb;

// Drives emulated cameras through the public libusb calls and compares the answers with what each
// camera's identity or configuration was set to. A test attaches cameras to the simulated bus,
// opens a host context on it, and finds or opens the device there. Plugging and frames are driven
// on the camera object itself, and their effects are read back through libusb. The bus and its
// counters are reached through free functions and not through the fixture, so they are cleared
// after each test. Several tests end by comparing counters, which makes each reference, descriptor
// and claim they take part of the check.
class CUsbSimDevicesTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT too, so cameras left by a test cut short do not turn up in the
    // next one's device list.
    void TearDown() override
    {
        UsbSim::detachAll();
        UsbSim::reset();
    }

    // The returned pointer is the same camera the bus holds, so a test can unplug it or send
    // frames while libusb has it open.
    std::shared_ptr<U3vsim::CCamera> attach(const U3vsim::SIdentity& identity = {})
    {
        U3vsim::SConfig config;
        config.identity = identity;
        auto camera = std::make_shared<U3vsim::CCamera>(config);
        UsbSim::attach(camera);
        return camera;
    }
};

TEST_F(CUsbSimDevicesTest, DeviceListShowsEachCameraWhereItSits)
{
    struct SCase
    {
        uint8_t bus;
        const char* port;
        uint8_t address;
        const char* speed;
        // The port string split at its dots, from the root hub outwards: "2.3.1" gives {2, 3, 1},
        // and the last number is the device's own port.
        std::vector<uint8_t> ports;
        int libusbSpeed;
        int packet;
    };
    const SCase cases[] = {
        {2, "1", 5, "5000", {1}, LIBUSB_SPEED_SUPER, 1024},
        {3, "1.4", 17, "480", {1, 4}, LIBUSB_SPEED_HIGH, 512},
        {4, "2.3.1", 9, "10000", {2, 3, 1}, LIBUSB_SPEED_SUPER_PLUS, 1024},
    };
    std::vector<std::shared_ptr<U3vsim::CCamera>> cameras;
    for (const SCase& c : cases) {
        U3vsim::SIdentity id;
        id.bus = c.bus;
        id.port = c.port;
        id.address = c.address;
        id.speed = c.speed;
        id.serial = "SERIAL" + std::to_string(c.address);
        cameras.push_back(attach(id));
    }
    CLibusbHost host;
    libusb_device** list = nullptr;
    // The count must match exactly, so the list holds the cameras and no root hubs, and the loop
    // below relies on them coming in the order they were attached.
    ASSERT_EQ(libusb_get_device_list(host.context(), &list), ssize_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const SCase& c = cases[i];
        SCOPED_TRACE(c.port);
        libusb_device* device = list[i];
        EXPECT_EQ(libusb_get_bus_number(device), c.bus);
        EXPECT_EQ(libusb_get_device_address(device), c.address);
        uint8_t ports[8] = {};
        ASSERT_EQ(libusb_get_port_numbers(device, ports, sizeof(ports)), int(c.ports.size()));
        EXPECT_EQ(std::vector<uint8_t>(ports, ports + c.ports.size()), c.ports);
        EXPECT_EQ(libusb_get_port_number(device), c.ports.back());
        // One entry too few must be refused and not cut short: {1, 4} does not fit into a buffer
        // of one. A path of a single port is left out, since its short buffer would have length 0.
        if (c.ports.size() > 1) {
            EXPECT_EQ(libusb_get_port_numbers(device, ports, int(c.ports.size()) - 1), LIBUSB_ERROR_OVERFLOW);
        }
        EXPECT_EQ(libusb_get_device_speed(device), c.libusbSpeed);
        EXPECT_EQ(libusb_get_max_packet_size(device, Usb::EndpointStreamIn), c.packet);
        // An endpoint address the camera does not have.
        EXPECT_EQ(libusb_get_max_packet_size(device, 0x8F), LIBUSB_ERROR_NOT_FOUND);
        libusb_device_descriptor descriptor{};
        ASSERT_EQ(libusb_get_device_descriptor(device, &descriptor), LIBUSB_SUCCESS);
        EXPECT_EQ(descriptor.idVendor, 0x1209);
        EXPECT_EQ(descriptor.bDeviceClass, Usb::ClassMiscellaneous);
        EXPECT_EQ(descriptor.bcdUSB, c.libusbSpeed == LIBUSB_SPEED_HIGH ? 0x0200 : 0x0320);
        // The index of the serial number string, which the string descriptor test reads by the
        // same number.
        EXPECT_EQ(descriptor.iSerialNumber, 3);
    }
    // libusb ends the list with a null pointer, which is not part of the returned count.
    EXPECT_EQ(list[std::size(cases)], nullptr);
    // the same device objects in a second list, one reference per list
    libusb_device** again = nullptr;
    ASSERT_EQ(libusb_get_device_list(host.context(), &again), ssize_t(std::size(cases)));
    EXPECT_EQ(again[0], list[0]);
    libusb_free_device_list(again, 1);
    libusb_free_device_list(list, 1);
    // Reaches 0 when both lists have given back their references; one left over from either would
    // keep a device alive.
    EXPECT_EQ(UsbSim::counters().devices, 0u);
}

TEST_F(CUsbSimDevicesTest, ConfigurationParsesIntoLibusbStructuresWithTheirExtraBytes)
{
    const auto camera = attach();
    CLibusbHost host;
    libusb_device* device = host.find(*camera);
    ASSERT_NE(device, nullptr);
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(libusb_get_config_descriptor(device, 0, &config), LIBUSB_SUCCESS);
    EXPECT_EQ(config->bConfigurationValue, 1);
    ASSERT_EQ(config->bNumInterfaces, 3);
    // the interface association before the first interface
    ASSERT_EQ(config->extra_length, int(Usb::kAssociationBytes));
    EXPECT_EQ(config->extra[1], Usb::DescInterfaceAssociation);
    const uint8_t protocols[] = {Usb::ProtocolControl, Usb::ProtocolEvent, Usb::ProtocolStream};
    const std::vector<std::vector<uint8_t>> endpoints = {
        {Usb::EndpointControlOut, Usb::EndpointControlIn}, {Usb::EndpointEventIn}, {Usb::EndpointStreamIn}};
    // The index picks the expected protocol and endpoints as well: 0 is control with an endpoint
    // each way, 1 events, 2 the stream.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(config->interface[i].num_altsetting, 1);
        const libusb_interface_descriptor& interface = config->interface[i].altsetting[0];
        EXPECT_EQ(interface.bInterfaceNumber, i);
        EXPECT_EQ(interface.bInterfaceClass, Usb::ClassMiscellaneous);
        EXPECT_EQ(interface.bInterfaceSubClass, Usb::SubclassU3v);
        EXPECT_EQ(interface.bInterfaceProtocol, protocols[i]);
        ASSERT_EQ(interface.bNumEndpoints, endpoints[i].size());
        for (size_t e = 0; e < endpoints[i].size(); ++e) {
            const libusb_endpoint_descriptor& endpoint = interface.endpoint[e];
            EXPECT_EQ(endpoint.bEndpointAddress, endpoints[i][e]);
            EXPECT_EQ(endpoint.wMaxPacketSize, 1024);
            // the SuperSpeed companion follows each endpoint
            ASSERT_EQ(endpoint.extra_length, int(Usb::kCompanionBytes));
            EXPECT_EQ(endpoint.extra[1], Usb::DescSsEndpointCompanion);
        }
    }
    // the device information descriptor follows the control interface
    const libusb_interface_descriptor& control = config->interface[0].altsetting[0];
    ASSERT_EQ(control.extra_length, int(Usb::kDeviceInfoBytes));
    EXPECT_EQ(control.extra[1], Usb::DescDeviceInfo);
    EXPECT_EQ(config->interface[1].altsetting[0].extra_length, 0);
    // Without extra bytes the pointer is null, so a reader has to look at the length first.
    EXPECT_EQ(config->interface[1].altsetting[0].extra, nullptr);

    libusb_ss_endpoint_companion_descriptor* companion = nullptr;
    ASSERT_EQ(libusb_get_ss_endpoint_companion_descriptor(host.context(),
                                                          &config->interface[2].altsetting[0].endpoint[0], &companion),
              LIBUSB_SUCCESS);
    // The field counts from zero: 15 means bursts of 16 packets, which is 16384 bytes at 1024
    // each.
    EXPECT_EQ(companion->bMaxBurst, 15);
    libusb_free_ss_endpoint_companion_descriptor(companion);
    libusb_free_config_descriptor(config);

    // This call takes an index from 0, so 1 is past the single configuration. The next call takes
    // bConfigurationValue, for which 1 is right.
    EXPECT_EQ(libusb_get_config_descriptor(device, 1, &config), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_get_config_descriptor_by_value(device, 1, &config), LIBUSB_SUCCESS);
    libusb_free_config_descriptor(config);
    // The device from find() carries a reference that the caller has to give back.
    libusb_unref_device(device);
    // Two descriptors were handed out and two freed; the refused request must not leave one
    // behind.
    EXPECT_EQ(UsbSim::counters().configDescriptors, UsbSim::counters().configDescriptorsFreed);
}

TEST_F(CUsbSimDevicesTest, BrokenConfigurationsAreRefusedOrCutAsTheirFaultSays)
{
    struct SCase
    {
        U3vsim::EDescriptorFault fault;
        // The faults fall into two groups: those libusb refuses with an I/O error, and those it
        // lets through for the caller to notice.
        int result;
    };
    const SCase cases[] = {
        {U3vsim::EDescriptorFault::None, LIBUSB_SUCCESS},
        {U3vsim::EDescriptorFault::TotalLengthMismatch, LIBUSB_SUCCESS},  // cut to what there is
        {U3vsim::EDescriptorFault::ShortDescriptor, LIBUSB_ERROR_IO},
        {U3vsim::EDescriptorFault::TooManyInterfaces, LIBUSB_ERROR_IO},
        {U3vsim::EDescriptorFault::TooManyEndpoints, LIBUSB_ERROR_IO},
        {U3vsim::EDescriptorFault::ZeroMaxPacketSize, LIBUSB_SUCCESS},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(c.fault));
        U3vsim::SIdentity id;
        id.descriptorFault = c.fault;
        const auto camera = attach(id);
        CLibusbHost host;
        libusb_device* device = host.find(*camera);
        ASSERT_NE(device, nullptr);
        libusb_config_descriptor* config = nullptr;
        EXPECT_EQ(libusb_get_config_descriptor(device, 0, &config), c.result);
        // A refused request yields no descriptor, so there is nothing to read or to free in that
        // case.
        if (c.result == LIBUSB_SUCCESS) {
            EXPECT_EQ(config->bNumInterfaces, 3);
            // The stream endpoint. With ZeroMaxPacketSize the parser passes the 0 on, so code that
            // divides by the packet size has to check it.
            const uint16_t packet = config->interface[2].altsetting[0].endpoint[0].wMaxPacketSize;
            EXPECT_EQ(packet, c.fault == U3vsim::EDescriptorFault::ZeroMaxPacketSize ? 0 : 1024);
            libusb_free_config_descriptor(config);
        }
        libusb_unref_device(device);
        // The next camera gets the same default place on the bus, so this one has to leave before
        // it is attached.
        UsbSim::detachAll();
    }
}

TEST_F(CUsbSimDevicesTest, StringDescriptorsAnswerInAsciiAndThroughTheHeadersInlineGetter)
{
    U3vsim::SIdentity id;
    id.vendor = "Dadad";
    id.model = "Caméra 9";  // é is no ASCII
    id.serial = "ABC123";
    const auto camera = attach(id);
    CLibusbHost host;
    ASSERT_TRUE(host.open(*camera));
    // The accented letter is one UTF-16 unit, so it becomes one question mark and the text keeps
    // its 8 characters.
    const std::pair<uint8_t, std::string> texts[] = {{1, "Dadad"}, {2, "Cam?ra 9"}, {3, "ABC123"}};
    for (const auto& [index, text] : texts) {
        SCOPED_TRACE(text);
        unsigned char out[64];
        // The result is the length without the terminating zero. Building a string from the bare
        // pointer also checks that the zero was written.
        ASSERT_EQ(libusb_get_string_descriptor_ascii(host.handle(), index, out, sizeof(out)), int(text.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), text);
    }
    unsigned char shortBuffer[4];
    // Four bytes hold three characters and the zero, so "ABC123" is cut to "ABC" and the call
    // still succeeds.
    ASSERT_EQ(libusb_get_string_descriptor_ascii(host.handle(), 3, shortBuffer, sizeof(shortBuffer)), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(shortBuffer)), "ABC");
    // Index 0 holds the table of languages and not a text, so the call refuses it as a parameter.
    // Index 40 could be a string but the camera has none there, which shows as a stalled request.
    EXPECT_EQ(libusb_get_string_descriptor_ascii(host.handle(), 0, shortBuffer, sizeof(shortBuffer)),
              LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_get_string_descriptor_ascii(host.handle(), 40, shortBuffer, sizeof(shortBuffer)),
              LIBUSB_ERROR_PIPE);

    // the header's inline getter is a GET_DESCRIPTOR control transfer: the raw UTF-16 descriptor
    unsigned char raw[255];
    // 14 bytes are the 2 of the header and 2 for each of the 6 characters of "ABC123". The low
    // byte comes first, hence 'A' and then 0.
    ASSERT_EQ(libusb_get_string_descriptor(host.handle(), 3, Usb::LanguageEnglishUs, raw, sizeof(raw)), 14);
    EXPECT_EQ(raw[0], 14);
    EXPECT_EQ(raw[1], LIBUSB_DT_STRING);
    EXPECT_EQ(raw[2], 'A');
    EXPECT_EQ(raw[3], 0);
    // The same control request for the device descriptor, whose size is fixed at 18 bytes.
    ASSERT_EQ(libusb_get_descriptor(host.handle(), LIBUSB_DT_DEVICE, 0, raw, sizeof(raw)), 18);
    EXPECT_EQ(raw[1], LIBUSB_DT_DEVICE);
    host.close();

    // a string whose bLength claims more than its answer holds
    id.descriptorFault = U3vsim::EDescriptorFault::StringPastAnswer;
    id.bus = 3;
    const auto broken = attach(id);
    CLibusbHost brokenHost;
    ASSERT_TRUE(brokenHost.open(*broken));
    unsigned char out[64];
    // The claimed length is checked against the bytes received, so the call fails and does not
    // read past them.
    EXPECT_EQ(libusb_get_string_descriptor_ascii(brokenHost.handle(), 3, out, sizeof(out)), LIBUSB_ERROR_IO);
}

// Two contexts open the same camera, and `first` holds interface 0 from its open(). The second
// handle is opened by hand, so it starts without a claim and each result below comes from its own
// calls.
TEST_F(CUsbSimDevicesTest, ClaimsAreExclusiveBetweenHandles)
{
    const auto camera = attach();
    CLibusbHost first;
    CLibusbHost second;
    ASSERT_TRUE(first.open(*camera));
    libusb_device* device = second.find(*camera);
    ASSERT_NE(device, nullptr);
    libusb_device_handle* other = nullptr;
    ASSERT_EQ(libusb_open(device, &other), LIBUSB_SUCCESS);
    libusb_unref_device(device);
    EXPECT_EQ(libusb_claim_interface(other, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_claim_interface(other, 1), LIBUSB_SUCCESS);
    EXPECT_EQ(libusb_claim_interface(other, 1), LIBUSB_SUCCESS);  // again by its holder
    // The camera's interfaces are 0 to 2.
    EXPECT_EQ(libusb_claim_interface(other, 7), LIBUSB_ERROR_NOT_FOUND);
    // A handle can release what it holds itself; interface 0 belongs to the other handle, so for
    // this one it is not found.
    EXPECT_EQ(libusb_release_interface(other, 0), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_set_interface_alt_setting(other, 1, 0), LIBUSB_SUCCESS);
    // Each interface has the single alternate setting 0.
    EXPECT_EQ(libusb_set_interface_alt_setting(other, 1, 1), LIBUSB_ERROR_NOT_FOUND);
    // The configuration cannot be set while interfaces are claimed.
    EXPECT_EQ(libusb_set_configuration(other, 1), LIBUSB_ERROR_BUSY);
    first.close();
    // Closing the first handle gave up its claim, so the call that was busy before now succeeds.
    EXPECT_EQ(libusb_claim_interface(other, 0), LIBUSB_SUCCESS);
    // Closed with interfaces 0 and 1 still claimed, so the counters below show that closing
    // releases them. The repeated claim of interface 1 must not count twice, or claims and
    // releases would differ.
    libusb_close(other);
    EXPECT_EQ(UsbSim::counters().claimedInterfaces, 0u);
    EXPECT_EQ(UsbSim::counters().claims, UsbSim::counters().releases);
}

// Hotplug events as a callback sees them.
struct SHotplugLog
{
    std::vector<std::pair<int, uint8_t>> events;  // event, device address
    int answer = 0;                               // what the callback returns

    // `self` is the user data given at registration, so one function serves several logs. The
    // address is copied out during the call, and the log keeps no reference to the device.
    static int LIBUSB_CALL callback(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self)
    {
        auto* log = static_cast<SHotplugLog*>(self);
        log->events.emplace_back(event, libusb_get_device_address(device));
        // 0 keeps the callback registered and 1 takes it off.
        return log->answer;
    }
};

TEST_F(CUsbSimDevicesTest, HotplugTellsArrivalsAndDeparturesInsideEventHandling)
{
    const auto camera = attach();
    CLibusbHost host;
    SHotplugLog all;
    SHotplugLog otherVendor;
    libusb_hotplug_callback_handle handle = 0;
    const int both = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
    ASSERT_EQ(libusb_hotplug_register_callback(host.context(), both, LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY,
                                               LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                               &SHotplugLog::callback, &all, &handle),
              LIBUSB_SUCCESS);
    // the camera there already is told during the registration
    ASSERT_EQ(all.events.size(), 1u);
    EXPECT_EQ(all.events[0].first, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    EXPECT_EQ(libusb_hotplug_get_user_data(host.context(), handle), &all);
    // A vendor the camera does not have, so this log must stay empty throughout. The null handle
    // shows that the caller may do without one.
    ASSERT_EQ(libusb_hotplug_register_callback(host.context(), both, 0, 0x9999, LIBUSB_HOTPLUG_MATCH_ANY,
                                               LIBUSB_HOTPLUG_MATCH_ANY, &SHotplugLog::callback, &otherVendor, nullptr),
              LIBUSB_SUCCESS);

    camera->unplug();
    EXPECT_EQ(all.events.size(), 1u);  // not from the unplugging thread
    // With a zero timeout the call delivers what is waiting and returns without blocking.
    timeval zero{0, 0};
    libusb_handle_events_timeout(host.context(), &zero);
    // The departure was delivered before the replug, and the new address 12 tells the second
    // arrival from the first.
    camera->replug(12);
    libusb_handle_events_timeout(host.context(), &zero);
    const std::vector<std::pair<int, uint8_t>> want = {{LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 5},
                                                       {LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 5},
                                                       {LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 12}};
    EXPECT_EQ(all.events, want);
    EXPECT_TRUE(otherVendor.events.empty());

    // a callback that answers 1 is deregistered
    all.answer = 1;
    camera->unplug();
    libusb_handle_events_timeout(host.context(), &zero);
    camera->replug();
    libusb_handle_events_timeout(host.context(), &zero);
    // One more event, not two: the departure is logged, its answer of 1 removes the callback, and
    // the arrival after it finds nobody. That makes 4 in all.
    EXPECT_EQ(all.events.size(), want.size() + 1);
    // The handle went with the callback, so no user data is found for it.
    EXPECT_EQ(libusb_hotplug_get_user_data(host.context(), handle), nullptr);

    // An empty set of events is refused.
    EXPECT_EQ(libusb_hotplug_register_callback(host.context(), 0, 0, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                               LIBUSB_HOTPLUG_MATCH_ANY, &SHotplugLog::callback, &all, nullptr),
              LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG), 1);
}

TEST_F(CUsbSimDevicesTest, CallsTheEmulatedBusHasNotGiveNotSupported)
{
    const auto camera = attach();
    CLibusbHost host;
    ASSERT_TRUE(host.open(*camera));
    libusb_device_handle* h = host.handle();
    // Each call sits in a function of its own so that one loop can check them all, and the name
    // tells which one failed.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"reset", [h] { return libusb_reset_device(h); }},
        {"alloc streams", [h] { return libusb_alloc_streams(h, 2, nullptr, 0); }},
        {"free streams", [h] { return libusb_free_streams(h, nullptr, 0); }},
        {"wrap", [&host] { return libusb_wrap_sys_device(host.context(), 3, nullptr); }},
        {"usbdk", [&host] { return libusb_set_option(host.context(), LIBUSB_OPTION_USE_USBDK); }},
        {"an isochronous transfer",
         [h] {
             libusb_transfer* transfer = libusb_alloc_transfer(1);
             static uint8_t buffer[64];
             libusb_fill_iso_transfer(transfer, h, Usb::EndpointStreamIn, buffer, sizeof(buffer), 1, nullptr, nullptr,
                                      0);
             const int result = libusb_submit_transfer(transfer);
             // A refused submission leaves the transfer with the caller, so it can be freed at
             // once without waiting for a callback.
             libusb_free_transfer(transfer);
             return result;
         }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        EXPECT_EQ(call(), LIBUSB_ERROR_NOT_SUPPORTED);
    }
    // This call returns memory and no error code, so a null pointer is how it says no; callers
    // then need a buffer of their own.
    EXPECT_EQ(libusb_dev_mem_alloc(h, 64), nullptr);
    libusb_bos_descriptor* bos = nullptr;
    EXPECT_EQ(libusb_get_bos_descriptor(h, &bos), LIBUSB_ERROR_PIPE);  // the cameras have none
    EXPECT_EQ(libusb_kernel_driver_active(h, 0), 0);
    // Accepted although there is no kernel driver to detach, so a host may call it without a
    // special case.
    EXPECT_EQ(libusb_set_auto_detach_kernel_driver(h, 1), LIBUSB_SUCCESS);
    EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_NO_DEVICE), "LIBUSB_ERROR_NO_DEVICE");
    // A transfer status and not an error code: errors are negative and this status is positive, so
    // one function can name both.
    EXPECT_STREQ(libusb_error_name(LIBUSB_TRANSFER_CANCELLED), "LIBUSB_TRANSFER_CANCELLED");
}

TEST_F(CUsbSimDevicesTest, SynchronousStreamReadsDeliverAWholeFrameBlockByBlock)
{
    // Built by hand because attach() sets the identity alone, and this test needs the image size.
    U3vsim::SConfig config;
    config.width = 1000;
    config.height = 1000;
    auto camera = std::make_shared<U3vsim::CCamera>(config);
    UsbSim::attach(camera);
    CLibusbHost host;
    ASSERT_TRUE(host.open(*camera));
    // The stream is set up before the frame is sent; a transfer size of 0 would mean that the
    // setup failed.
    ASSERT_NE(host.programStream(1'000'000, 1'000'000).transferSize, 0u);
    camera->sendFrames(1);
    // Larger than the biggest block, so each read ends where its block ends and not because the
    // buffer is full.
    std::vector<uint8_t> buffer(1'100'000);
    std::vector<int> lengths;
    for (int i = 0; i < 3; ++i) {
        int moved = 0;
        ASSERT_EQ(
            libusb_bulk_transfer(host.handle(), Usb::EndpointStreamIn, buffer.data(), int(buffer.size()), &moved, 5000),
            LIBUSB_SUCCESS);
        lengths.push_back(moved);
    }
    // Leader, image and trailer come as one read each. The image is 1000 x 1000 pixels of one
    // byte, 1,000,000 bytes.
    EXPECT_EQ(lengths, (std::vector<int>{52, 1'000'000, 32}));
    // Starts at -1 so that the 0 below must have been written by the call, even though it timed
    // out. One frame was sent, so a fourth read finds nothing.
    int moved = -1;
    EXPECT_EQ(libusb_bulk_transfer(host.handle(), Usb::EndpointStreamIn, buffer.data(), int(buffer.size()), &moved, 50),
              LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(moved, 0);
}

}  // namespace
