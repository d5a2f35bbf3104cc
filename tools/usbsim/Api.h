// What the exported functions share: the bus, the context a null one stands for, the guard against
// exceptions, and the end of a program that breaks the rules.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <sys/time.h>

#include "Bus.h"
#include "Context.h"
#include "Libusb.h"
#include "u3vsim/Camera.h"

namespace Dadad::UsbSim::Detail {

inline CBus& bus()
{
    return CBus::instance();
}

// The default context for null; null when there is none.
inline libusb_context* contextLocked(libusb_context* context)
{
    return context != nullptr ? context : bus().defaultContextLocked();
}

// Runs `body`; nothing it throws leaves an exported function: `failure` is returned instead.
template <class TResult, class TBody>
TResult noThrow(TResult failure, TBody&& body)
{
    try {
        return body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "usbsim: exception:[%s]\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "usbsim: exception:[unknown]\n");
    }
    return failure;
}

// A use the real library would crash on or corrupt memory with ends the process with the reason.
[[noreturn]] inline void misuse(const char* what)
{
    std::fprintf(stderr, "usbsim: %s\n", what);
    std::abort();
}

// Null or a negative time is no timeout the caller may give.
inline std::optional<Clock::duration> duration(const timeval* tv)
{
    if (tv == nullptr || tv->tv_sec < 0 || tv->tv_usec < 0)
        return std::nullopt;
    return std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
}

// A synchronous call's wait: 0 is none at all; time compression ends the others at once.
inline std::chrono::milliseconds syncWait(unsigned int timeoutMs)
{
    // long enough for any test, short enough that the camera's deadline does not overflow
    constexpr std::chrono::milliseconds kForever = std::chrono::hours(24 * 365);
    if (timeoutMs == 0)
        return kForever;
    return bus().compression() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(timeoutMs);
}

// A standard request to the camera on endpoint 0, as libusb_control_transfer makes it: the bytes
// moved, or a libusb error.
int controlRequest(libusb_device_handle* handle, const U3vsim::SSetup& setup, unsigned char* data,
                   unsigned int timeoutMs);
void releaseClaimsLocked(libusb_device_handle* handle);

}  // namespace Dadad::UsbSim::Detail
