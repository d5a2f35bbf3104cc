// CU3VLibusbStream: the stream side of the user-space USB3 Vision backend: the ring of asynchronous bulk
// transfers on the stream IN endpoint, the thread "handlePendingEvent" that handles their completions,
// and the engine they feed. CU3VLibusb owns one and forwards its stream members to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libusb.h>

#include <Infra/Mutex.h>
#include <Infra/Thread.h>

#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"
#include "U3VStack/Src/U3VStreamEngine.h"

namespace Vorna {
namespace QXGenTL {

namespace Detail {
class CU3VLibusbStreamTestPeer;
}

// Owns:      the URB table (transfers and their buffers, from the first start to close), the engine,
//            and "handlePendingEvent" (from a start to the next stop). A transfer is freed only once its
//            completion has run.
// Calls in:  start, stop and close from the stream's callers, not racing each other; a stream-event
//            callback may stop the stream from "handlePendingEvent". The engine's members from any thread.
// Calls out: the engine's stream-event callback, on "handlePendingEvent", with no lock held.
// Locks:     m_controlMutex (start, stop, close) before m_urbMutex (the table's flags); m_threadMutex alone.
//            No lock is held while "handlePendingEvent" is waited for.
class CU3VLibusbStream
{
public:
    static constexpr uint32_t kMinUrbNum = 5;
    static constexpr uint32_t kMaxUrbNum = 256;
    static constexpr uint32_t kMinUrbPackets = 8;
    static constexpr uint32_t kMaxUrbPackets = 512;
    static constexpr uint32_t kDefaultUrbNum = 64;
    static constexpr uint32_t kDefaultUrbPackets = 64;
    static constexpr uint32_t kPayloadMarginBytes = 1000;  // room beyond the payload in one URB
    static constexpr int kEventTimeoutSec = 60;
    // How long a stop handles events for the completions of the transfers it cancelled.
    static constexpr unsigned kDrainMs = 1000;

    // What a start needs of the opened device; the handle stays open until stop returns.
    struct SDevice
    {
        libusb_device_handle* handle = nullptr;
        uint8_t endpoint = 0;
        int interfaceNumber = -1;
        uint16_t maxPacketSize = 0;
    };

    // owner is the handle the stream-event callback gets; context stays valid while this lives.
    CU3VLibusbStream(HANDLE owner, libusb_context* context, std::string serial);
    CU3VLibusbStream(const CU3VLibusbStream&) = delete;
    CU3VLibusbStream& operator=(const CU3VLibusbStream&) = delete;
    ~CU3VLibusbStream();

    CU3VStreamEngine& engine() { return m_engine; }

    bool setUrbTransfer(uint32_t urbNum, uint32_t urbPacketNum);
    bool start(const SDevice& device, const U3VStreamInfo* info, EGrabStrategy strategy);
    void stop();
    // Stops, frees the transfers that completed and their buffers, and the engine's frame blocks.
    void close();
    bool streaming() const { return m_isStreaming.load(std::memory_order_acquire); }

private:
    friend class Detail::CU3VLibusbStreamTestPeer;

    struct SUrb
    {
        libusb_transfer* transfer = nullptr;
        unsigned char* buffer = nullptr;
        bool inFlight = false;  // submitted, completion not yet run; guarded by m_urbMutex
    };

    static void LIBUSB_CALL onTransfer(libusb_transfer* transfer);
    void complete(libusb_transfer* transfer);
    bool bulkInitLocked(const SDevice& device);
    bool urbBuffersAllocLocked(uint16_t maxPacketSize);
    bool transfersAllocLocked();
    void urbBuffersFreeLocked();
    void transfersFreeLocked();
    void urbTableFreeLocked();
    void cancelAllLocked();
    unsigned inFlightCount();
    void resubmit(libusb_transfer* transfer);
    void channelError(int status);
    void startThread();
    void stopThread();
    void eventThreadProc(Infra::CThreadLite& thread);

    const HANDLE m_owner;
    libusb_context* const m_context;
    const std::string m_serial;
    CU3VStreamEngine m_engine;

    std::atomic<bool> m_isStreaming{false};
    std::atomic<bool> m_streamError{false};
    std::atomic<bool> m_draining{false};  // a stop waits for the completions of its cancels

    Infra::CMutex m_controlMutex;
    uint32_t m_urbNum = kDefaultUrbNum;            // guarded by m_controlMutex
    uint32_t m_urbPacketNum = kDefaultUrbPackets;  // guarded by m_controlMutex
    uint32_t m_allocUrbNum = 0;                    // guarded by m_controlMutex
    uint32_t m_allocUrbPacketNum = 0;              // guarded by m_controlMutex
    uint32_t m_urbBufferSize = 0;                  // guarded by m_controlMutex
    bool m_transfersAllocated = false;             // guarded by m_controlMutex
    libusb_device_handle* m_devHandle = nullptr;   // while streaming; guarded by m_controlMutex
    int m_claimedInterface = -1;                   // guarded by m_controlMutex

    Infra::CMutex m_urbMutex;
    std::vector<SUrb> m_pUrbInfo;  // the table's size changes under both mutexes; flags under m_urbMutex

    Infra::CMutex m_threadMutex;
    // The running "handlePendingEvent", and those stopped from their own callback, which end by
    // themselves. Guarded by m_threadMutex. Last, so that they stop first.
    std::unique_ptr<Infra::CThreadLite> m_eventThread;
    std::vector<std::unique_ptr<Infra::CThreadLite>> m_retiredThreads;
};

}  // namespace QXGenTL
}  // namespace Vorna
