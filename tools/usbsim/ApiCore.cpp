// The library calls: contexts, logging, version, capabilities, error texts, options.
#include <cstring>
#include <string>

#include "Api.h"

using namespace Dadad::UsbSim::Detail;

namespace {

// Needs the bus mutex held. `inits` counts successful init calls, while `contexts` counts the
// contexts alive and is taken down again in exitLocked().
libusb_context* makeContextLocked()
{
    auto* context = new libusb_context;
    bus().addContextLocked(context);
    Dadad::UsbSim::SCounters& counters = bus().countersLocked();
    ++counters.inits;
    ++counters.contexts;
    return context;
}

// Ends the context for its caller; the object goes now or with its last device object.
void exitLocked(libusb_context* context)
{
    // A context that still has device objects outlives this call, and the flag makes a further
    // libusb_exit() on it return without effect.
    context->exited = true;
    bus().removeContextLocked(context);
    Dadad::UsbSim::SCounters& counters = bus().countersLocked();
    ++counters.exits;
    --counters.contexts;
    context->hotplugs.clear();
    std::deque<libusb_context::SHotplugEvent> events;
    // The queue is moved to a local first, because releasing an event's device may delete the
    // context, and the loop must not walk a queue that goes with it.
    events.swap(context->hotplugEvents);
    // Noted before the loop, since the context may be gone after it. The test below then stops at
    // this flag and does not touch context->devices.
    const bool lastGoesWithEvents = !events.empty();
    for (const libusb_context::SHotplugEvent& event : events)
        context->unrefLocked(event.device);
    // with events, the last unref deleted it if nothing else held it
    if (!lastGoesWithEvents && context->devices.empty())
        delete context;
}

// One libusb error code with the constant's name for libusb_error_name() and the English text for
// libusb_strerror().
struct SErrorText
{
    int code;
    const char* name;
    const char* text;
};
constexpr SErrorText kErrors[] = {
    {LIBUSB_SUCCESS, "LIBUSB_SUCCESS", "Success"},
    {LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO", "Input/output error"},
    {LIBUSB_ERROR_INVALID_PARAM, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter"},
    {LIBUSB_ERROR_ACCESS, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)"},
    {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE", "No such device (it may have been disconnected)"},
    {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND", "Entity not found"},
    {LIBUSB_ERROR_BUSY, "LIBUSB_ERROR_BUSY", "Resource busy"},
    {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
    {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW", "Overflow"},
    {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE", "Pipe error"},
    {LIBUSB_ERROR_INTERRUPTED, "LIBUSB_ERROR_INTERRUPTED", "System call interrupted (perhaps due to signal)"},
    {LIBUSB_ERROR_NO_MEM, "LIBUSB_ERROR_NO_MEM", "Insufficient memory"},
    {LIBUSB_ERROR_NOT_SUPPORTED, "LIBUSB_ERROR_NOT_SUPPORTED",
     "Operation not supported or unimplemented on this platform"},
    {LIBUSB_ERROR_OTHER, "LIBUSB_ERROR_OTHER", "Other error"},
};
// transfer statuses past 0, which libusb_error_name also names
constexpr const char* kStatusNames[] = {nullptr,
                                        "LIBUSB_TRANSFER_ERROR",
                                        "LIBUSB_TRANSFER_TIMED_OUT",
                                        "LIBUSB_TRANSFER_CANCELLED",
                                        "LIBUSB_TRANSFER_STALL",
                                        "LIBUSB_TRANSFER_NO_DEVICE",
                                        "LIBUSB_TRANSFER_OVERFLOW"};
constexpr const char* kUnknown = "**UNKNOWN**";

// Searches by code, so the order of the table is free. Null means the code is not listed, and each
// caller puts its own fallback in place.
const SErrorText* errorText(int code)
{
    for (const SErrorText& error : kErrors)
        if (error.code == code)
            return &error;
    return nullptr;
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    // An exception in the body, such as a failed allocation, comes out as LIBUSB_ERROR_NO_MEM. The
    // casts give the lambda's returns one type, int, as its deduced return type requires.
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        Guard guard(bus().mutex());
        // Asked before anything is created, so a requested failure leaves *ctx, the default
        // context and the counters as they were.
        if (const int error = bus().takeInitFailureLocked(); error != 0)
            return error;
        if (ctx != nullptr) {
            *ctx = makeContextLocked();
            return static_cast<int>(LIBUSB_SUCCESS);
        }
        // A reference to the bus's own pointer, so the assignment below is what installs the
        // default context for later calls that pass null.
        libusb_context*& fallback = bus().defaultContextLocked();
        if (fallback != nullptr) {
            // A repeated init with null shares the default context: it adds a reference and counts
            // as an init, but not as another context.
            ++fallback->initRefs;
            ++bus().countersLocked().inits;
        } else {
            fallback = makeContextLocked();
        }
        return static_cast<int>(LIBUSB_SUCCESS);
    });
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx)
{
    noThrow(0, [&] {
        Guard guard(bus().mutex());
        libusb_context* context = contextLocked(ctx);
        if (context == nullptr || context->exited)
            return 0;
        // Only calls with null count down. With two references the first exit goes from 2 to 1 and
        // returns, and the second reaches 0 and ends the context. A context passed explicitly ends
        // at once.
        if (ctx == nullptr && --context->initRefs > 0)
            return 0;
        exitLocked(context);
        return 0;
    });
}

// Accepted without effect, like the log callback below and the log level option of
// libusb_set_option().
void LIBUSB_CALL libusb_set_debug(libusb_context*, int)
{}

void LIBUSB_CALL libusb_set_log_cb(libusb_context*, libusb_log_cb, int)
{}

const struct libusb_version* LIBUSB_CALL libusb_get_version(void)
{
    // Static, so the returned pointer stays valid for the life of the process. It reports 1.0.26,
    // and the description tells a caller that the bus is emulated.
    static const libusb_version version = {1, 0, 26, 0, "", "emulated bus (tools/usbsim)"};
    return &version;
}

int LIBUSB_CALL libusb_has_capability(uint32_t capability)
{
    switch (capability) {
    case LIBUSB_CAP_HAS_CAPABILITY:
    case LIBUSB_CAP_HAS_HOTPLUG:
    case LIBUSB_CAP_SUPPORTS_DETACH_KERNEL_DRIVER:
        return 1;
    default:
        return 0;
    }
}

const char* LIBUSB_CALL libusb_error_name(int errcode)
{
    // Positive codes are transfer statuses: 2 gives LIBUSB_TRANSFER_TIMED_OUT, while 7 is past the
    // array and ends as unknown. 0 goes to the error table instead, so the null entry at index 0
    // is not returned.
    if (errcode > 0 && static_cast<size_t>(errcode) < std::size(kStatusNames))
        return kStatusNames[errcode];
    const SErrorText* error = errorText(errcode);
    return error != nullptr ? error->name : kUnknown;
}

int LIBUSB_CALL libusb_setlocale(const char* locale)
{
    // At least the two letters of the language are needed. Only the first two are compared, so
    // "en_US" succeeds and "fr" is not found.
    if (locale == nullptr || std::strlen(locale) < 2)
        return LIBUSB_ERROR_INVALID_PARAM;
    // the texts are English only
    return std::strncmp(locale, "en", 2) == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

const char* LIBUSB_CALL libusb_strerror(int errcode)
{
    // Looks at the error table only: status 2 has a name in libusb_error_name() but is "Unknown
    // error" here.
    const SErrorText* error = errorText(errcode);
    return error != nullptr ? error->text : "Unknown error";
}

int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option option, ...)
{
    // The variable arguments are not read; the answer depends on the option alone.
    switch (option) {
    case LIBUSB_OPTION_LOG_LEVEL:
        return LIBUSB_SUCCESS;
    case LIBUSB_OPTION_USE_USBDK:
    case LIBUSB_OPTION_NO_DEVICE_DISCOVERY:
        return LIBUSB_ERROR_NOT_SUPPORTED;
    default:
        return LIBUSB_ERROR_INVALID_PARAM;
    }
}

}  // extern "C"
