// The emulated USB bus behind the stand-in: the attached cameras and each one's stay on the bus, the
// contexts that watch it, the modes, the faults to come, and what was counted and recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Libusb.h"
#include "ParsedDescriptors.h"
#include "UsbSim.h"
#include "u3vsim/Camera.h"

struct libusb_device_handle;

namespace Dadad::UsbSim::Detail {

using Clock = std::chrono::steady_clock;
using Guard = std::unique_lock<std::mutex>;

// One transfer as the stand-in keeps it beside the libusb_transfer the caller sees.
struct STransferState
{
    enum class EState
    {
        kIdle,        // allocated, or its callback has begun
        kPending,     // submitted: in its queue
        kCancelling,  // cancelled, the completion not yet made
        kDone,        // completed, the callback not yet run
    };

    libusb_transfer* transfer = nullptr;
    EState state = EState::kIdle;
    libusb_device_handle* handle = nullptr;
    uint8_t endpoint = 0;
    unsigned char type = 0;
    size_t filled = 0;
    std::optional<Clock::time_point> deadline;
    bool serving = false;  // an event handler is in a camera call for it, without the mutex
    libusb_transfer_status result = LIBUSB_TRANSFER_COMPLETED;
    uint32_t streamId = 0;
};

// One stay of a camera on the bus, from its plug to its unplug: the device objects, handles and
// transfers made in it fail once it has ended. The fields above the mutex line are set before the
// session is shared and never change.
struct SSession
{
    std::shared_ptr<U3vsim::CCamera> camera;
    uint64_t id = 0;
    U3vsim::SIdentity identity;
    std::vector<uint8_t> deviceDescriptor;
    std::vector<std::vector<uint8_t>> configurations;
    std::vector<uint8_t> ports;  // the port path below the root hub
    int speed = LIBUSB_SPEED_UNKNOWN;

    // ---- guarded by the bus mutex
    bool present = true;
    uint8_t activeConfiguration = 1;                       // bConfigurationValue
    std::map<uint8_t, std::deque<SInjection>> injections;  // by endpoint
    std::map<uint8_t, bool> halted;                        // by endpoint, until libusb_clear_halt
    std::map<int, libusb_device_handle*> claims;           // by interface number
    std::condition_variable changed;                       // an injection; the unplug
};

// The raw bytes of the session's active configuration; empty when it has none.
const std::vector<uint8_t>& activeConfigurationLocked(const SSession& session);

// Owns:      the attached cameras (shared with the test), one plug listener on each; the contexts'
//            registry (not the contexts); the transfer table.
// Calls in:  any thread. The plug listener runs on the thread that unplugs or replugs a camera.
// Calls out: cameras' non-blocking queries under the mutex; addPlugListener and removePlugListener
//            without it.
// Locks:     one mutex for all of the stand-in's state (contexts, devices, handles, transfers); a
//            camera's listener mutex is taken before it and a camera's state mutex after it. No
//            camera call that can wait is made under it.
class CBus
{
public:
    // Never destroyed: cameras, contexts and listeners may outlive any static.
    static CBus& instance();
    std::mutex& mutex() { return m_mutex; }

    // ---- cameras
    void attach(std::shared_ptr<U3vsim::CCamera> camera);
    void detach(const U3vsim::CCamera* camera);  // null: every camera
    std::vector<std::shared_ptr<U3vsim::CCamera>> cameras() const;
    // The sessions present, in the order their cameras were attached.
    std::vector<std::shared_ptr<SSession>> sessionsLocked() const;
    std::shared_ptr<SSession> sessionOfLocked(const U3vsim::CCamera& camera) const;

    // ---- contexts, told of plugs and unplugs
    void addContextLocked(libusb_context* context) { m_contexts.push_back(context); }
    void removeContextLocked(libusb_context* context);
    libusb_context*& defaultContextLocked() { return m_defaultContext; }
    // Their event handlers look again (an injection came).
    void wakeContextsLocked() const;

    // ---- transfers
    STransferState* transferLocked(const libusb_transfer* transfer) const;
    std::unordered_map<const libusb_transfer*, std::unique_ptr<STransferState>>& transfersLocked()
    {
        return m_transfers;
    }

    // ---- parsed configurations handed out, until libusb_free_config_descriptor
    std::unordered_map<const libusb_config_descriptor*, std::unique_ptr<SParsedConfig>>& configsLocked()
    {
        return m_configs;
    }

    // ---- faults and modes
    void failInit(int error, unsigned calls);
    // The error the next libusb_init fails with; 0 when it may succeed.
    int takeInitFailureLocked();
    void setTimeCompression(bool on) { m_compression = on; }
    bool compression() const { return m_compression; }
    void setBenchmark(bool on) { m_benchmark = on; }
    bool benchmark() const { return m_benchmark; }
    bool tracing() const { return m_trace; }
    void reset();

    // ---- records
    SCounters& countersLocked() { return m_counters; }
    SCounters counters() const;
    void recordTimeoutLocked(ECall call, uint8_t endpoint, std::chrono::microseconds timeout);
    std::vector<STimeout> timeouts() const;
    void addCpu(std::chrono::nanoseconds spent) { m_cpuNs += static_cast<uint64_t>(spent.count()); }
    std::chrono::nanoseconds cpu() const { return std::chrono::nanoseconds(m_cpuNs.load()); }

private:
    CBus() = default;
    // The description the environment names, when it names one.
    void loadDescription();

    struct SAttached
    {
        std::shared_ptr<U3vsim::CCamera> camera;
        int listener = 0;
        std::shared_ptr<SSession> session;  // null while unplugged
    };
    SAttached* findLocked(const U3vsim::CCamera* camera);
    void onPlug(const U3vsim::CCamera* camera, const U3vsim::SPlugEvent& event);
    // Brings the record in line with the camera's state (an unplug may come before the listener).
    void reconcileLocked(SAttached& attached);
    void arriveLocked(SAttached& attached, const U3vsim::SIdentity& identity);
    void leaveLocked(SAttached& attached);

    mutable std::mutex m_mutex;
    std::atomic<bool> m_compression{false};
    std::atomic<bool> m_benchmark{false};
    bool m_trace = false;  // set while loading, before any other thread can see the bus
    std::atomic<uint64_t> m_cpuNs{0};

    // ---- guarded by m_mutex
    std::vector<SAttached> m_attached;
    uint64_t m_nextSession = 1;
    std::vector<libusb_context*> m_contexts;
    libusb_context* m_defaultContext = nullptr;
    std::unordered_map<const libusb_transfer*, std::unique_ptr<STransferState>> m_transfers;
    std::unordered_map<const libusb_config_descriptor*, std::unique_ptr<SParsedConfig>> m_configs;
    int m_initError = 0;
    unsigned m_initFailures = 0;
    bool m_descriptionFailed = false;
    SCounters m_counters;
    std::deque<STimeout> m_timeouts;
};

// Prints one line of the call trace (DADAD_USBSIM's "trace"); `text` is data, never a format.
void trace(const std::string& text);

}  // namespace Dadad::UsbSim::Detail
