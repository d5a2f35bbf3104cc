// CPYXCCommon: the handle registry of the C interface (camera key to handle object), the common entry
// path's lookup, the set of frame handles given to callers, and the IPv4 text helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GenICam/Camera.h>
#include <GenICam/Frame.h>
#include <GenICam/PYXApi.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {

class CPYXHandle;

// The rows of one chunk handed out for a frame; freed with the frame handle.
struct SChunkRows
{
    uint32_t chunkID = 0;
    uint32_t count = 0;
    std::unique_ptr<char[][PYX_TEXT_SIZE]> rows;
};

// Behind the frameHandle of a _PYX_Frame: a second reference to the frame, which keeps its transport
// buffer out of the stream, and the chunk rows handed out for it.
struct SFrameHandle
{
    CFrame frame;
    Infra::CMutex chunkMutex;
    std::vector<SChunkRows> chunks;  // by chunkMutex: two threads may read chunks of one frame
};

// The common entry path of every function taking a handle: 1 its argument checks (-103), 2 lookup
// (-102), 3 its begin trace, 4 and 5 the reconnection gate (loose in PYX_Close and PYX_StopGrabbing) and
// the re-grab gate (CPYXHandle::passGates, -101), 6 the camera or stream check (-106), 7 its work. The
// functions that pass no gate (device information, access permission, registers and memory, recording,
// frame release, clone and chunks) take 1, 2, 3, 6 and 7.
// Owns:      one shared reference per registered handle object; every frame handle given to a caller.
// Calls in:  any thread. Calls out: the handle object's constructor (under the registry lock, which
//            touches nothing of the registry) and its teardown (without any lock).
// Locks:     the registry mutex guards the handle map; the frame mutex guards the frame-handle map.
//            The C interface's device-table mutex, where held, comes before the registry mutex.
class CPYXCCommon
{
public:
    static CPYXCCommon& getInstance();

    CPYXCCommon(const CPYXCCommon&) = delete;
    CPYXCCommon& operator=(const CPYXCCommon&) = delete;

    // The handle of the camera's key, made when there is none; 0, or -106 (out untouched) for an empty
    // camera or one that gives no key (two gone cameras must not share the empty key).
    int createHandle(void** handle, ICameraPtr camera);
    // Unregisters and tears the handle down outside the registry lock: stops grabbing, ends a running
    // reconnection or re-grab (waiting for it), drops the subscriptions and disconnects. 0 or -102.
    int destroyHandle(void* handle);
    // A new reference to the registered handle object whose address is handle; empty when none is.
    // The value is only compared, never read through.
    Memory::TSharedPtr<CPYXHandle> getDeviceHandlePtr(void* handle);
    // getDeviceHandlePtr with the entry path's failure line "The handleSptr is NULL!" in function's name,
    // at failurePriority (trace level for the functions on hot paths).
    Memory::TSharedPtr<CPYXHandle> lookup(void* handle, const char* function,
                                          int failurePriority = ::KXlog4cpp::PRIORITY_ERROR);

    // 1 GigE Vision, 2 USB3 Vision, 4 Camera Link, 8 PCIe, else 0xFFFFFFFF (also for an empty camera).
    static uint32_t getInterfaceType(const ICameraPtr& camera);
    // Fills the common fields and the transport parts of a record the caller cleared.
    static void getDevicesInfo(const ICameraPtr& camera, _PYX_DeviceInfo* info);
    // -1 for a null or malformed text, else 0 to 0xFFFFFFFF, the first number most significant.
    static int64_t ipStrToIntVal(const char* text);
    static Infra::CString intValToIpStr(uint32_t value);

    // Takes the frame handle over and gives the value that identifies it to callers.
    void* addFrameHandle(std::shared_ptr<SFrameHandle> frameHandle);
    // The frame handle given out as value (still registered), or null when the value is not one. The
    // reference keeps it alive across a release on another thread.
    std::shared_ptr<SFrameHandle> findFrameHandle(const void* value);
    // Unregisters it and hands it back (null when the value is not a frame handle given out).
    std::shared_ptr<SFrameHandle> takeFrameHandle(const void* value);

private:
    // Registers stopHandleThreads for the library's end.
    CPYXCCommon();
    ~CPYXCCommon();

    // The library's end for the C interface: every registered handle's threads stop (their objects
    // and registrations stay until the registry goes).
    void stopHandleThreads();

    // Handle and frame-handle values are counted, not addresses: a value is never given out twice, so a
    // stale copy never reaches an object made later at the same address. Under either mutex.
    void* nextValueLocked();

    struct SHandleEntry
    {
        Memory::TSharedPtr<CPYXHandle> handle;
        void* value = nullptr;
    };
    Infra::CMutex m_mutex;
    std::map<std::string, SHandleEntry> m_handles;                   // by camera key; by m_mutex
    std::map<const void*, Memory::TSharedPtr<CPYXHandle>> m_values;  // by handle value; by m_mutex
    Infra::CMutex m_frameMutex;
    std::map<const void*, std::shared_ptr<SFrameHandle>> m_frameHandles;  // by m_frameMutex
    std::atomic<uint64_t> m_lastValue{0};
};

// Step 1 of the entry path for one pointer argument: its line and failure before the handle lookup.
#define PYX_REQUIRE_ARGUMENT(pointer, failure)                                                                         \
    do {                                                                                                               \
        if ((pointer) == nullptr) {                                                                                    \
            KXLOG_ERROR("The " #pointer " is NULL!");                                                                  \
            return failure;                                                                                            \
        }                                                                                                              \
    } while (0)

// body's result; failure when it throws, which no exported function lets pass.
template <class R, class Body>
R pyxGuarded(R failure, const char* function, Body body) noexcept
{
    try {
        return body();
    } catch (const std::exception& error) {
        KXLOG_ERROR("%s exception:[%s]", function, error.what());
    } catch (...) {
        KXLOG_ERROR("%s exception:[%s]", function, "unknown");
    }
    return failure;
}

// Copies at most 255 characters of text (null: empty) and a terminating zero into a 256-byte row.
void copyPyxText(char (&row)[PYX_TEXT_SIZE], const char* text);

}  // namespace GenICam
}  // namespace Vorna
