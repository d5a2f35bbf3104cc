// CU3VLibusb: one USB3 Vision device driven in user space through libusb-1.0, the backend used where the
// kernel module is not loaded: found by bus and address or by its serial number, its control and stream
// interfaces and endpoints, its control channel as the GenCP protocol's pipe, and the presence watch
// "deviceStatus". Its stream side is CU3VLibusbStream (U3VLibusbStream.h), which it owns and forwards to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libusb.h>

#include <Infra/Component/ComPtr.h>
#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/Thread.h>

#include "GenTL/TLFrameBuffer.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

namespace Vorna {
namespace QXGenTL {

class CU3VLibusbStream;

namespace Detail {
class CU3VLibusbTestPeer;
class CU3VLibusbStreamTestPeer;
}  // namespace Detail

// Owns:      its libusb context (from construction to destruction; a failed libusb_init is kept and
//            every open fails), the open device handle with its claimed control interface, and the
//            presence thread "deviceStatus" (from U3V_libusb_setDeviceStatusCallback to the close or the
//            destruction). Both end before the context.
// Calls in:  every member may be called from any thread; open, close and destruction must not race
//            each other (the device object serialises them). The presence callback may close the
//            object, but not destroy it.
// Calls out: the presence callback on "deviceStatus", with no lock held.
// Locks:     m_deviceMutex (the handle; each control transfer and each serial-number request holds it
//            for the transfer), then m_stateMutex (location, serial, endpoints, log budget, callback);
//            m_watchMutex (the thread objects) alone. No lock is held while a thread is waited for.
class CU3VLibusb
{
public:
    // Serial texts are read, kept and compared whole, up to this many characters.
    static constexpr size_t kSerialChars = 255;
    static constexpr unsigned kOpenLogBudget = 3;
    static constexpr unsigned kStatusPeriodMs = 500;

    // serialNumber is copied; it names the device in log lines.
    explicit CU3VLibusb(const char* serialNumber);
    CU3VLibusb(const CU3VLibusb&) = delete;
    CU3VLibusb& operator=(const CU3VLibusb&) = delete;
    ~CU3VLibusb();

    // Opens the device whose serial-number string equals serialNumber, trying first the device at the
    // location found last (the given one before the first open), and claims its control interface. A
    // handle still open from an earlier open is closed first. The first kOpenLogBudget failures after
    // construction or a close log at 700, later ones at 800.
    bool U3V_libusb_openDevice(uint8_t busNumber, uint8_t deviceAddress, const char* serialNumber);
    // Releases the control interface, closes the handle, stops "deviceStatus" (at once, also while it
    // waits; from its own callback without waiting for itself) and forgets the serial searched by.
    void U3V_libusb_closDevice();
    // Whether a device with the searched serial number is listed; stores where it was found. Every
    // handle it opens it closes again.
    bool isDevExist();
    // Endpoint discovery in configuration 0: protocol 0 the control interface, protocol 2 the stream
    // interface; later matches overwrite earlier ones, missing ones keep their values. False when an
    // endpoint is 0 or the stream endpoint's wMaxPacketSize is 0.
    bool parseDescriptor(libusb_device* device);

    // One synchronous bulk transfer on the control channel's OUT or IN endpoint under m_deviceMutex: 0,
    // or the libusb error (a send not taken whole is LIBUSB_ERROR_IO). received, when given, gets the
    // bytes that arrived at the start of buffer.
    int U3V_libusb_controlSendData(const uint8_t* data, uint64_t length, int timeoutMs);
    int U3V_libusb_controlRecvData(uint8_t* buffer, uint64_t capacity, int timeoutMs, uint64_t* received = nullptr);

    // Stores the callback (called with this object as the handle) and starts "deviceStatus" unless it
    // runs. The watch starts out taking the device as present: only a change is reported.
    void U3V_libusb_setDeviceStatusCallback(DeviceStatusCallback callback, void* userData);

    // ---- the stream side (U3VLibusbStream.cpp): the stream's calls, forwarded to CU3VLibusbStream;
    // the stream-event callback gets this object as its handle. A start needs the device open; a close
    // or the destruction stops and frees the stream first.
    void U3V_libusb_setPayloadSize(uint32_t size);
    void U3V_libusb_setStreamEventCallback(StreamEventCallback callback, void* userData);
    // URB count 5..256, packets per URB 8..512; used from the next start on.
    bool U3V_libusb_setUrbTransfer(uint32_t urbNum, uint32_t urbPacketNum);
    void U3V_libusb_setQueueCount(uint32_t count);
    bool U3V_libusb_getQueuedBufferMax(uint32_t* count);
    bool U3V_libusb_queueBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer);
    bool U3V_libusb_requestBuffers(U3VStreamInfo info);
    bool U3V_libusb_startStream(U3VStreamInfo* info, EGrabStrategy strategy);
    void U3V_libusb_stopStream();
    bool U3V_libusb_getNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, uint32_t timeoutMs);
    bool U3V_libusb_clearFrameBuffer();
    bool U3V_libusb_getLostFrameCount(uint32_t* count);
    bool U3V_libusb_getStreamStatistics(U3VStreamStatisticsInfo* info);
    void U3V_libusb_resetStatisticsInfo();

private:
    friend class Detail::CU3VLibusbTestPeer;
    friend class Detail::CU3VLibusbStreamTestPeer;

    struct SEndpoints
    {
        uint8_t controlIn = 0x81;
        uint8_t controlOut = 0x01;
        int controlInterface = 0;
        uint8_t streamIn = 0x83;
        int streamInterface = 2;
        uint16_t maxPacketSize = 1024;
    };
    // What examining one listed device found.
    enum class EExamine
    {
        kMatch,     // its serial-number string equals the searched one; the handle stays open
        kNoMatch,   // another device, or one that could not be asked (logged); closed
        kOpenFail,  // libusb_open failed (logged at the given priority)
    };

    EExamine examine(libusb_device* device, const std::string& serial, int openFailPriority,
                     libusb_device_handle*& handle);
    bool takeDevice(libusb_device* device, libusb_device_handle* handle, libusb_device** list);
    // Releases and closes the open handle, if any; m_deviceMutex held.
    void closeHandleLocked();
    void startWatch();
    void stopWatch();
    void statusThreadProc(Infra::CThreadLite& thread);

    const std::string m_serialNumber;
    libusb_context* m_context = nullptr;  // null after a failed libusb_init; constant after construction
    int m_initResult = LIBUSB_SUCCESS;

    Infra::CMutex m_deviceMutex;
    libusb_device_handle* m_devHandle = nullptr;  // guarded by m_deviceMutex
    int m_claimedInterface = -1;                  // guarded by m_deviceMutex

    mutable Infra::CMutex m_stateMutex;
    uint8_t m_busNumber = 0;                                // guarded by m_stateMutex
    uint8_t m_deviceAddress = 0;                            // guarded by m_stateMutex
    std::string m_deviceId;                                 // the serial searched by; guarded by m_stateMutex
    SEndpoints m_endpoints;                                 // guarded by m_stateMutex
    unsigned m_openLogBudget = kOpenLogBudget;              // guarded by m_stateMutex
    DeviceStatusCallback m_deviceStatusCallback = nullptr;  // guarded by m_stateMutex
    void* m_deviceStatusUserData = nullptr;                 // guarded by m_stateMutex

    std::unique_ptr<CU3VLibusbStream> m_stream;  // from construction; ends before the handle and the context

    Infra::CSemaphore m_statusSemaphore;  // paces "deviceStatus"; a close posts it
    Infra::CMutex m_watchMutex;
    // The running "deviceStatus", and those stopped from their own callback, which end by themselves
    // after it; each is deleted once over. Guarded by m_watchMutex. Last, so that they stop first.
    std::unique_ptr<Infra::CThreadLite> m_statusThread;
    std::vector<std::unique_ptr<Infra::CThreadLite>> m_retiredThreads;
};

}  // namespace QXGenTL
}  // namespace Vorna
