// The objects libusb hands out, as the stand-in keeps them: contexts (device objects, transfer queues,
// completions, hotplug callbacks, event handling), devices and device handles. Everything here is
// guarded by the bus mutex (Bus.h) unless it says otherwise.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Bus.h"
#include "Libusb.h"

struct libusb_device
{
    libusb_context* context = nullptr;
    std::shared_ptr<Dadad::UsbSim::Detail::SSession> session;
    unsigned refs = 0;
};

struct libusb_device_handle
{
    libusb_device* device = nullptr;
    bool autoDetach = false;
    bool closed = false;  // closed while transfers were in flight: it goes when they are delivered
    unsigned inFlight = 0;
};

// Owns:      its device objects (each held by its references), its queues of submitted transfers, the
//            completions and hotplug events not yet delivered, its hotplug callbacks.
// Calls in:  any thread; the event-handling calls may run on several threads at once: one handles
//            events, the others wait for it.
// Calls out: transfer and hotplug callbacks, from the event-handling calls on their thread, without the
//            bus mutex; the cameras' transfers without it.
// Locks:     the bus mutex; the event-waiters mutex of libusb_lock_event_waiters, never held with it.
struct libusb_context
{
    using Guard = Dadad::UsbSim::Detail::Guard;
    using Clock = Dadad::UsbSim::Detail::Clock;
    using SSession = Dadad::UsbSim::Detail::SSession;
    using STransferState = Dadad::UsbSim::Detail::STransferState;

    // ---- devices
    // This context's device object of a session, made on first use; one reference more.
    libusb_device* deviceLocked(const std::shared_ptr<SSession>& session);
    // Drops one reference; the object goes with the last, and the context with its last object after
    // libusb_exit.
    void unrefLocked(libusb_device* device);
    void arrivedLocked(const std::shared_ptr<SSession>& session);
    void leftLocked(const std::shared_ptr<SSession>& session);

    // ---- transfers
    int submitLocked(STransferState& state);
    int cancelLocked(STransferState& state);
    // Cancels the transfers of a handle being closed; how many.
    unsigned cancelAllLocked(libusb_device_handle* handle);

    // ---- event handling; `timeout` none: wait without end
    int handleEvents(Guard& guard, std::optional<Clock::duration> timeout, int* completed, bool locked);
    bool tryLockEventsLocked();
    void lockEvents(Guard& guard);
    void unlockEventsLocked();
    bool eventsLockedByCaller() const { return eventsLocked && eventsOwner == std::this_thread::get_id(); }
    void interruptLocked();
    // When a pending transfer next needs event handling; none without pending transfers.
    std::optional<Clock::duration> nextTimeoutLocked() const;
    // Wakes the threads of libusb_wait_for_event; without the bus mutex.
    void wakeWaiters();

    // ---- hotplug
    struct SHotplug
    {
        int events = 0;
        int flags = 0;
        int vendorId = LIBUSB_HOTPLUG_MATCH_ANY;
        int productId = LIBUSB_HOTPLUG_MATCH_ANY;
        int deviceClass = LIBUSB_HOTPLUG_MATCH_ANY;
        libusb_hotplug_callback_fn callback = nullptr;
        void* userData = nullptr;
    };
    static bool matches(const SHotplug& hotplug, const SSession& session, libusb_hotplug_event event);

    // ---- guarded by the bus mutex
    unsigned initRefs = 1;  // libusb_init calls on the default context not yet ended
    bool exited = false;
    std::map<uint64_t, libusb_device*> devices;  // by session id
    // submitted transfers, one queue per handle and endpoint, served head first
    std::map<std::pair<libusb_device_handle*, uint8_t>, std::deque<STransferState*>> queues;
    size_t rotation = 0;      // the queue that waits for its camera next
    unsigned cancelling = 0;  // transfers in kCancelling
    unsigned timed = 0;       // pending transfers with a deadline
    std::deque<STransferState*> done;
    struct SHotplugEvent
    {
        libusb_device* device = nullptr;  // one reference held by the event
        libusb_hotplug_event event = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
    };
    std::deque<SHotplugEvent> hotplugEvents;
    std::map<int, SHotplug> hotplugs;
    int nextHotplug = 1;
    bool eventsLocked = false;
    std::thread::id eventsOwner;
    bool interrupted = false;
    uint64_t eventRounds = 0;         // event-handling passes ended, for the threads that wait for one
    std::condition_variable changed;  // a submit, a cancel, a plug, an injection, an interrupt, a pass ended

    // ---- the event-waiters lock, independent of the bus mutex
    std::mutex waitersMutex;
    std::condition_variable waitersChanged;

private:
    void finishLocked(STransferState& state, libusb_transfer_status result);
    void removeQueuedLocked(STransferState& state);
    // One pass over the queues' heads, none waiting; whether anything moved.
    bool serveAllLocked(Guard& guard);
    // What the camera has for the head of one queue, waiting at most `wait`; whether anything moved.
    bool serveLocked(Guard& guard, STransferState& state, std::chrono::milliseconds wait);
    bool serveCameraLocked(Guard& guard, STransferState& state, SSession& session, std::chrono::milliseconds wait);
    // Deadlines passed and cancels taken become completions.
    void expireLocked(Clock::time_point now);
    // Waits for something to do until `deadline`: in one camera, or for a change.
    void waitLocked(Guard& guard, Clock::time_point deadline);
    void deliverLocked(Guard& guard);
    void deliverTransferLocked(Guard& guard, STransferState& state);
    void deliverHotplugLocked(Guard& guard, const SHotplugEvent& event);
    void maybeDestroyLocked();
};

namespace Dadad::UsbSim::Detail {

// The libusb_transfer_status of a camera's transfer result.
libusb_transfer_status transferStatus(U3vsim::ETransferStatus status);
// The error a synchronous call returns for a transfer status.
int syncError(int status);
// The endpoints every emulated camera has.
bool knownEndpoint(uint8_t endpoint);
// A standard SET_FEATURE or CLEAR_FEATURE of ENDPOINT_HALT the camera took halts or frees the endpoint.
void noteFeatureLocked(SSession& session, const U3vsim::SSetup& setup);
// Takes the next injection of an endpoint, or none.
std::optional<SInjection> takeInjectionLocked(SSession& session, uint8_t endpoint);
// Fills `room` bytes at `out` from an injection; the status it completes with (an overflow when it
// brings more than fits; a stall halts the endpoint).
libusb_transfer_status applyInjectionLocked(SSession& session, uint8_t endpoint, const SInjection& injection,
                                            unsigned char* out, size_t room, size_t& filled);

// Frees a transfer the table holds (and its buffer with LIBUSB_TRANSFER_FREE_BUFFER); one in flight
// ends the process with a message naming `what` frees it.
void freeTransferLocked(libusb_transfer* transfer, const char* what);
// Releases the handle's claims, drops its device reference and deletes it.
void destroyHandleLocked(libusb_device_handle* handle);

// Measures the stand-in's own CPU time on this thread in benchmark mode, one per exported call that
// works. The outermost one on the thread reads the thread's CPU clock (a system call) at its two ends
// and leaves out the callbacks it ran, timed on the monotonic clock; one inside a callback (a submit)
// is timed on the monotonic clock alone, so that the hot path makes no system call per transfer.
class CCpuMeter
{
public:
    CCpuMeter();
    ~CCpuMeter();
    CCpuMeter(const CCpuMeter&) = delete;
    CCpuMeter& operator=(const CCpuMeter&) = delete;
    // Around a callback of the current meter's call.
    static void pauseCurrent();
    static void resumeCurrent();

private:
    bool m_on = false;
    CCpuMeter* m_outer = nullptr;
    std::chrono::nanoseconds m_started{0};
    std::chrono::nanoseconds m_callbackStarted{0};
    std::chrono::nanoseconds m_callbacks{0};
};

}  // namespace Dadad::UsbSim::Detail
