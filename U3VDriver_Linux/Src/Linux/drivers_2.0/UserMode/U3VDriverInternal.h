// Inside the library: the kernel module's entry points under their own names (the exported C functions
// forward to these, so that an application's functions of the same names never stand in for them), the
// list of opened devices, the node search in sysfs and the threads of a device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <pthread.h>

#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

namespace Vorna {
namespace U3VDriver {

int U3V_isDriverInstalled();
const char* U3V_getVersion();
const char* U3V_getDriverVersion();
HANDLE U3V_openDevice(U3VDeviceInfo* info);
int U3V_closeDevice(HANDLE handle);
int U3V_controlDevice(HANDLE handle, U3VControlData* send, U3VControlData* recv);
int U3V_controlSendData(HANDLE handle, U3VControlData* data);
int U3V_controlSendDataAsync(HANDLE handle, U3VControlData* data);
int U3V_controlRecvData(HANDLE handle, U3VControlData* data);
int U3V_startStream(HANDLE handle, U3VStreamInfo* info, EGrabStrategy strategy);
int U3V_stopStream(HANDLE handle);
int U3V_queueBuffer(HANDLE handle, U3VBuffer* buffer);
int U3V_getBuffer(HANDLE handle, U3VBuffer** buffer, uint32_t timeout);
int U3V_getMaxBufferCount(HANDLE handle, uint32_t* count);
int U3V_setStreamEventCallback(HANDLE handle, StreamEventCallback callback, void* pUserData);
int U3V_setDeviceStatusCallback(HANDLE handle, DeviceStatusCallback callback, void* pUserData);
int U3V_getLostFrameCount(HANDLE handle, uint32_t* count);
int U3V_getStreamStatistics(HANDLE handle, U3VStreamStatistics* statistics);
int U3V_resetStreamStatistics(HANDLE handle);
int U3V_clearFrameBuffer(HANDLE handle);

namespace Detail {

// Serial texts are read, kept and compared whole, up to 255 characters.
constexpr size_t kSerialChars = 255;

// One thread of a device, asked to run until loop is cleared. Each thread has its own, so that one
// stopped from its own callback (and not waited for) never runs on when the next start makes another.
struct SThreadRun
{
    std::atomic<bool> loop{true};
    pthread_t thread{};    // set by the starter under the list lock
    bool started = false;  // likewise
};

struct SVideoBuffer
{
    void* start = reinterpret_cast<void*>(~uintptr_t(0));  // all bits set: not mapped
    uint32_t length = 0;
};

// One opened device. Every field is guarded by the list lock; the threads hold the entry, so that it
// outlives the pass they are in.
struct SDevicePri
{
    HANDLE handle = nullptr;
    std::string devSerial;  // the serial text found in sysfs
    int nBuffers = 0;       // mapped buffers, from index 0
    bool isConnected = false;
    SVideoBuffer buffers[U3V_MAX_BUFFERS];
    U3VDeviceInfo devInfo{};  // deviceId points into deviceId below, or is null
    std::string deviceId;
    std::shared_ptr<SThreadRun> bThreadLoop;  // the stream-event thread, while one runs
    void* pEventUserData = nullptr;
    StreamEventCallback eventCallbak = nullptr;
    std::shared_ptr<SThreadRun> bDeviceProbeThreadLoop;  // the presence thread
    void* pDeviceStatusUserData = nullptr;
    DeviceStatusCallback deviceStatusCallback = nullptr;
    EDeviceStatusType lastReport = onLine;  // the last status reported (an open counts as online)
};
using DevicePriPtr = std::shared_ptr<SDevicePri>;

// The one process-wide lock of the device list and of every entry; never held while a callback runs,
// a thread is waited for or the module is asked.
void lockDevicePriList();
void unlockDevicePriList();
class CListLock
{
public:
    CListLock() { lockDevicePriList(); }
    ~CListLock() { unlockDevicePriList(); }
    CListLock(const CListLock&) = delete;
    CListLock& operator=(const CListLock&) = delete;
};

// List operations, list lock held. lookUpDevicePri: null when no entry has the handle.
DevicePriPtr lookUpDevicePri(HANDLE handle);
DevicePriPtr lookUpDevicePriBySerial(const std::string& serial);
void addDevicePri(const DevicePriPtr& entry);
void delDevicePri(HANDLE handle);
// Entries in the list, for tests.
size_t devicePriCount();

// The descriptor of the connected entry of handle; -1 otherwise, after "error:<function> find no
// DevicePri in list." when there is no entry. Takes the list lock.
int deviceFd(HANDLE handle, const char* function);
// Unmaps the first count buffers of a table (an entry's: list lock held) and sets count to 0.
void unmapBuffers(SVideoBuffer* buffers, int& count);
// The module's request on a descriptor, through the system-call table; its result.
int request(int fd, unsigned long code, void* argument);
int32_t fdOf(HANDLE handle);
HANDLE handleOf(int fd);

// Finds the video node of the device: the entry of info's bus whose "serial" is the device's serial
// text (info's deviceId, else serial), else the first entry anywhere with that serial (busNum and devNum
// then updated from it); node becomes "/dev/videoN" and serial the attribute text. 0, or -1.
int findDevice(U3VDeviceInfo* info, std::string& node, std::string& serial);

// Starts body on a POSIX thread for the entry; false (run not started) when it cannot.
bool startThread(const DevicePriPtr& entry, const std::shared_ptr<SThreadRun>& run, int fd,
                 void (*body)(const DevicePriPtr& entry, const SThreadRun& run, int fd));
// Clears the thread's loop and waits for it, unless it is the calling thread, which then ends by
// itself after the callback it is in; without the list lock.
void endThread(const std::shared_ptr<SThreadRun>& run);
// Clears the stream-event thread's loop, streams off (which ends the module's event wait) and ends
// the thread; the stream-off result.
int endStreamThread(const std::shared_ptr<SThreadRun>& run, int fd);
// The pause of a worker thread between passes.
void pauseMs(unsigned milliseconds);

// One line on standard output, flushed.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Detail

}  // namespace U3VDriver
}  // namespace Vorna
