// The control face of the libusb-1.0 stand-in (libusb-1.0.so.0 of tools/usbsim): what a test does to
// the emulated bus that an application cannot: plug emulated cameras (tools/u3vsim) in, move and
// remove them, inject transfer contents and statuses, make libusb_init fail, compress time, switch to
// benchmark mode, and read what the stand-in counted and the timeouts it was asked for. Only the
// stand-in has these symbols; a program that never calls them gets its cameras from the description
// the environment variable DADAD_USBSIM names (see Description.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "u3vsim/Camera.h"

#define DADAD_USBSIM_API __attribute__((visibility("default")))

namespace Dadad::UsbSim {

// ---- cameras on the bus
// The camera appears on the bus (while it is plugged) and follows its own unplug() and replug(); an
// unplug completes its transfers with LIBUSB_TRANSFER_NO_DEVICE and fails new calls with
// LIBUSB_ERROR_NO_DEVICE. Attaching a camera twice does nothing.
DADAD_USBSIM_API void attach(std::shared_ptr<U3vsim::CCamera> camera);
// It leaves the bus as in an unplug (the camera itself stays plugged); calls waiting in the camera end
// at their own timeouts.
DADAD_USBSIM_API void detach(const U3vsim::CCamera& camera);
DADAD_USBSIM_API void detachAll();
// The attached cameras, the description's among them.
DADAD_USBSIM_API std::vector<std::shared_ptr<U3vsim::CCamera>> cameras();
// Unplugs the camera and plugs it in again at another device address.
DADAD_USBSIM_API void readdress(U3vsim::CCamera& camera, uint8_t address);

// ---- faults
// What the next transfer on one endpoint of an attached camera gets instead of the camera's answer:
// `status` a libusb_transfer_status (a synchronous call returns the matching error) and, for an IN
// endpoint, `bytes` (more than the transfer holds: the room is filled and it overflows). An OUT
// transfer given one never reaches the camera. A stall halts the endpoint until libusb_clear_halt.
struct SInjection
{
    int status = 0;
    std::vector<uint8_t> bytes;
};
// False when the camera is not on the bus.
DADAD_USBSIM_API bool inject(const U3vsim::CCamera& camera, uint8_t endpoint, const SInjection& injection);
// The next `calls` calls of libusb_init fail with `error`.
DADAD_USBSIM_API void failInit(int error, unsigned calls = 1);

// ---- modes
// Time compression: every timeout asked for (of a synchronous or asynchronous transfer and of event
// handling) is recorded and expires at once; a timeout of 0 still means none.
DADAD_USBSIM_API void setTimeCompression(bool on);
// Benchmark: stream payload bytes are left in the buffers as they stand but for the first 4 of each
// transfer (leaders and trailers are written), and the stand-in measures the CPU time of its own work,
// callbacks excluded.
DADAD_USBSIM_API void setBenchmark(bool on);
// Modes off, faults and recorded timeouts dropped, counters and CPU time at 0; cameras stay.
DADAD_USBSIM_API void reset();

// ---- what was seen (totals since the load or the last reset, and what is live now)
struct SCounters
{
    uint64_t inits = 0;  // successful libusb_init
    uint64_t exits = 0;
    uint64_t contexts = 0;  // live
    uint64_t deviceLists = 0;
    uint64_t deviceListsFreed = 0;
    uint64_t devices = 0;  // device objects referenced now
    uint64_t configDescriptors = 0;
    uint64_t configDescriptorsFreed = 0;
    uint64_t opens = 0;
    uint64_t closes = 0;
    uint64_t openHandles = 0;
    uint64_t claims = 0;
    uint64_t releases = 0;  // libusb_release_interface and the claims a close ends
    uint64_t claimedInterfaces = 0;
    uint64_t transfersAllocated = 0;
    uint64_t transfersFreed = 0;
    uint64_t submits = 0;
    uint64_t completions = 0;  // callbacks run
    uint64_t cancels = 0;      // cancels taken
    uint64_t cancelled = 0;    // completions with LIBUSB_TRANSFER_CANCELLED
    uint64_t inFlight = 0;     // submitted, callback not yet run
    uint64_t syncTransfers = 0;
    uint64_t clearHalts = 0;
    uint64_t eventCalls = 0;
    uint64_t hotplugRegistrations = 0;
    uint64_t hotplugDeregistrations = 0;
    uint64_t hotplugCallbacks = 0;
    uint64_t closedWithTransfers = 0;  // closes that cancelled transfers still in flight
};
DADAD_USBSIM_API SCounters counters();

enum class ECall
{
    kBulk,       // libusb_bulk_transfer
    kInterrupt,  // libusb_interrupt_transfer
    kControl,    // libusb_control_transfer (the string descriptor calls' too)
    kSubmit,     // libusb_submit_transfer
    kEvents,     // the event-handling calls
};
struct STimeout
{
    ECall call = ECall::kBulk;
    uint8_t endpoint = 0;  // 0 for control transfers and event handling
    std::chrono::microseconds timeout{0};
};
// Recorded in time-compression mode only, the last kTimeoutLog of them.
DADAD_USBSIM_API std::vector<STimeout> timeouts();
constexpr size_t kTimeoutLog = 100000;

// CPU time of the stand-in's own work in benchmark mode, summed over threads.
DADAD_USBSIM_API std::chrono::nanoseconds cpuTime();

}  // namespace Dadad::UsbSim
