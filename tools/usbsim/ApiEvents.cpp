// Event handling (the only place completions and hotplug callbacks run), its locks, the poll
// interface, and hotplug registration.
#include <cstdlib>
#include <string>

#include "Api.h"

using namespace Dadad::UsbSim::Detail;

namespace {

// libusb_handle_events and libusb_handle_events_completed wait this long at most
constexpr std::chrono::seconds kDefaultEventWait{60};
// The event bits that a registration may ask for; any other bit is refused.
constexpr int kHotplugEvents = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
// Vendor and product ids are 16 bits wide, the device class below is 8.
constexpr int kMaxId = 0xFFFF;
constexpr int kMaxClass = 0xFF;

// Common path of the event calls. An empty timeout stands for a timeval that duration() refused
// and gives INVALID_PARAM; locked is true only for libusb_handle_events_locked, whose caller holds
// the event lock already.
int handleEvents(libusb_context* ctx, std::optional<Clock::duration> timeout, int* completed, bool locked)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        CCpuMeter meter;
        Guard guard(bus().mutex());
        libusb_context* context = contextLocked(ctx);
        if (context == nullptr || !timeout)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        const int result = context->handleEvents(guard, timeout, completed, locked);
        // Released before the waiters are woken: a thread holding the waiters lock may be asking
        // for the bus mutex, and each would then wait for the other.
        guard.unlock();
        context->wakeWaiters();
        if (bus().compression() && result == LIBUSB_SUCCESS)
            std::this_thread::yield();  // a loop around a timeout that expires at once must not starve others
        return result;
    });
}

// LIBUSB_HOTPLUG_MATCH_ANY is -1 and is let through on its own. With a maximum of 0xFFFF, 0x10000
// and -2 are refused.
bool inRange(int value, int max)
{
    return value == LIBUSB_HOTPLUG_MATCH_ANY || (value >= 0 && value <= max);
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed)
{
    return handleEvents(ctx, duration(tv), completed, false);
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv)
{
    return handleEvents(ctx, duration(tv), nullptr, false);
}

int LIBUSB_CALL libusb_handle_events(libusb_context* ctx)
{
    return handleEvents(ctx, Clock::duration(kDefaultEventWait), nullptr, false);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context* ctx, int* completed)
{
    return handleEvents(ctx, Clock::duration(kDefaultEventWait), completed, false);
}

int LIBUSB_CALL libusb_handle_events_locked(libusb_context* ctx, struct timeval* tv)
{
    return handleEvents(ctx, duration(tv), nullptr, true);
}

int LIBUSB_CALL libusb_try_lock_events(libusb_context* ctx)
{
    Guard guard(bus().mutex());
    libusb_context* context = contextLocked(ctx);
    // The result reads the other way round from a boolean: 0 means the lock was taken, 1 that it
    // was not. An unknown context also gives 1.
    return context != nullptr && context->tryLockEventsLocked() ? 0 : 1;
}

void LIBUSB_CALL libusb_lock_events(libusb_context* ctx)
{
    Guard guard(bus().mutex());
    if (libusb_context* context = contextLocked(ctx))
        context->lockEvents(guard);
}

void LIBUSB_CALL libusb_unlock_events(libusb_context* ctx)
{
    Guard guard(bus().mutex());
    libusb_context* context = contextLocked(ctx);
    if (context == nullptr)
        return;
    context->unlockEventsLocked();
    // The event lock is given up first, so a woken waiter finds it free; the bus mutex goes before
    // the wake-up for the same reason as in handleEvents.
    guard.unlock();
    context->wakeWaiters();
}

int LIBUSB_CALL libusb_event_handling_ok(libusb_context* ctx)
{
    Guard guard(bus().mutex());
    libusb_context* context = contextLocked(ctx);
    // Asks about the calling thread, while libusb_event_handler_active below asks whether any
    // thread holds the event lock.
    return context != nullptr && context->eventsLockedByCaller() ? 1 : 0;
}

int LIBUSB_CALL libusb_event_handler_active(libusb_context* ctx)
{
    Guard guard(bus().mutex());
    libusb_context* context = contextLocked(ctx);
    return context != nullptr && context->eventsLocked ? 1 : 0;
}

void LIBUSB_CALL libusb_interrupt_event_handler(libusb_context* ctx)
{
    Guard guard(bus().mutex());
    if (libusb_context* context = contextLocked(ctx))
        context->interruptLocked();
}

void LIBUSB_CALL libusb_lock_event_waiters(libusb_context* ctx)
{
    // The context is looked up under the bus mutex, but the waiters lock is taken after releasing
    // it. Its holder goes on to call libusb_event_handler_active or libusb_wait_for_event, which
    // need the bus mutex; holding both here could deadlock.
    libusb_context* context = nullptr;
    {
        Guard guard(bus().mutex());
        context = contextLocked(ctx);
    }
    if (context != nullptr)
        context->waitersMutex.lock();
}

void LIBUSB_CALL libusb_unlock_event_waiters(libusb_context* ctx)
{
    libusb_context* context = nullptr;
    {
        Guard guard(bus().mutex());
        context = contextLocked(ctx);
    }
    if (context != nullptr)
        context->waitersMutex.unlock();
}

// The caller must hold the waiters lock and still holds it on return. Returns 1 on a timeout and 0
// when woken.
int LIBUSB_CALL libusb_wait_for_event(libusb_context* ctx, struct timeval* tv)
{
    libusb_context* context = nullptr;
    {
        Guard guard(bus().mutex());
        context = contextLocked(ctx);
        // A wait without a limit is not recorded. A timeval that duration() refuses counts as
        // zero, here and in the wait below.
        if (tv != nullptr)
            bus().recordTimeoutLocked(
                Dadad::UsbSim::ECall::kEvents, 0,
                std::chrono::duration_cast<std::chrono::microseconds>(duration(tv).value_or(Clock::duration(0))));
    }
    if (context == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    // the caller holds the waiters lock: the wait releases it and takes it back
    std::unique_lock<std::mutex> waiters(context->waitersMutex, std::adopt_lock);
    // With compression on, a limited wait is reported as expired at once without sleeping; a null
    // tv still waits for a real wake-up.
    bool timedOut = false;
    if (tv == nullptr)
        context->waitersChanged.wait(waiters);
    else if (bus().compression())
        timedOut = true;
    else
        timedOut = context->waitersChanged.wait_for(waiters, duration(tv).value_or(Clock::duration(0))) ==
                   std::cv_status::timeout;
    // Gives up ownership without unlocking. Otherwise the destructor would unlock the mutex, and
    // the caller's libusb_unlock_event_waiters would unlock it a second time.
    waiters.release();
    // A condition variable can wake without cause, so 0 does not prove that an event was handled;
    // callers check their condition again.
    return timedOut ? 1 : 0;
}

int LIBUSB_CALL libusb_pollfds_handle_timeouts(libusb_context*)
{
    return 0;  // a poller must call in when libusb_get_next_timeout says
}

int LIBUSB_CALL libusb_get_next_timeout(libusb_context* ctx, struct timeval* tv)
{
    Guard guard(bus().mutex());
    libusb_context* context = contextLocked(ctx);
    if (context == nullptr || tv == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    // No pending timeout returns 0 and leaves tv as it was.
    const std::optional<Clock::duration> next = context->nextTimeoutLocked();
    if (!next)
        return 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*next).count();
    // 1500000 microseconds become 1 second and 500000 microseconds. Fractions of a microsecond are
    // dropped.
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
    return 1;
}

// The single zeroed slot is the closing null of an empty list. A null return would mean failure to
// the caller, so the list is allocated all the same and goes back through libusb_free_pollfds.
const struct libusb_pollfd** LIBUSB_CALL libusb_get_pollfds(libusb_context*)
{
    // nothing to poll: the emulated bus has no file descriptors
    return static_cast<const libusb_pollfd**>(std::calloc(1, sizeof(libusb_pollfd*)));
}

void LIBUSB_CALL libusb_free_pollfds(const struct libusb_pollfd** pollfds)
{
    std::free(const_cast<libusb_pollfd**>(pollfds));
}

void LIBUSB_CALL libusb_set_pollfd_notifiers(libusb_context*, libusb_pollfd_added_cb, libusb_pollfd_removed_cb, void*)
{}

int LIBUSB_CALL libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendor_id,
                                                 int product_id, int dev_class, libusb_hotplug_callback_fn cb_fn,
                                                 void* user_data, libusb_hotplug_callback_handle* callback_handle)
{
    return noThrow(static_cast<int>(LIBUSB_ERROR_NO_MEM), [&] {
        // Everything that needs no context is checked before the lock; at least one event must be
        // asked for.
        if (events == 0 || (events & ~kHotplugEvents) != 0 || (flags & ~LIBUSB_HOTPLUG_ENUMERATE) != 0 ||
            !inRange(vendor_id, kMaxId) || !inRange(product_id, kMaxId) || !inRange(dev_class, kMaxClass) ||
            cb_fn == nullptr)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        Guard guard(bus().mutex());
        libusb_context* context = contextLocked(ctx);
        if (context == nullptr)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        const int id = context->nextHotplug++;
        // This local copy serves the loop below, because the entry in the map can be erased while
        // a callback runs without the lock.
        const libusb_context::SHotplug hotplug{events, flags, vendor_id, product_id, dev_class, cb_fn, user_data};
        context->hotplugs.emplace(id, hotplug);
        ++bus().countersLocked().hotplugRegistrations;
        // Written before any callback runs, so that a callback can already use the handle, for
        // instance to deregister itself.
        if (callback_handle != nullptr)
            *callback_handle = id;
        trace("libusb_hotplug_register_callback: events " + std::to_string(events) + " flags " + std::to_string(flags));
        if ((flags & LIBUSB_HOTPLUG_ENUMERATE) == 0)
            return static_cast<int>(LIBUSB_SUCCESS);
        // the devices there now, on the caller's thread, before the call returns
        for (const std::shared_ptr<SSession>& session : bus().sessionsLocked()) {
            if (!libusb_context::matches(hotplug, *session, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED))
                continue;
            // Takes a reference for the length of the callback, dropped right after it. A callback
            // that keeps the device must call libusb_ref_device.
            libusb_device* device = context->deviceLocked(session);
            ++bus().countersLocked().hotplugCallbacks;
            // The callback may call libusb functions that lock the bus, so it must not run with
            // the mutex held.
            guard.unlock();
            const int done = cb_fn(context, device, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, user_data);
            guard.lock();
            context->unrefLocked(device);
            // A nonzero result ends the registration and the enumeration. The callback may have
            // deregistered itself meanwhile, so the counter moves only if an entry was really
            // erased.
            if (done != 0) {
                if (context->hotplugs.erase(id) > 0)
                    ++bus().countersLocked().hotplugDeregistrations;
                break;
            }
        }
        return static_cast<int>(LIBUSB_SUCCESS);
    });
}

void LIBUSB_CALL libusb_hotplug_deregister_callback(libusb_context* ctx, libusb_hotplug_callback_handle callback_handle)
{
    Guard guard(bus().mutex());
    libusb_context* context = contextLocked(ctx);
    // An unknown handle, or one deregistered already, is ignored and not counted.
    if (context != nullptr && context->hotplugs.erase(callback_handle) > 0)
        ++bus().countersLocked().hotplugDeregistrations;
}

void* LIBUSB_CALL libusb_hotplug_get_user_data(libusb_context* ctx, libusb_hotplug_callback_handle callback_handle)
{
    Guard guard(bus().mutex());
    libusb_context* context = contextLocked(ctx);
    if (context == nullptr)
        return nullptr;
    const auto it = context->hotplugs.find(callback_handle);
    // Null can mean an unknown handle or a registration made with null user data; the caller
    // cannot tell them apart.
    return it == context->hotplugs.end() ? nullptr : it->second.userData;
}

}  // extern "C"
