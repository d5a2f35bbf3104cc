// Opening and closing a device, its presence thread and its control transfers.
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <fcntl.h>

#include <HostFs/HostRoot.h>

#include "U3VStack/Src/U3VSettings.h"

namespace Vorna {
namespace U3VDriver {

using namespace Detail;

namespace {

using QXGenTL::CU3VSettings;

// The presence probe's period, present or absent: a loss shows within it, and an absent device costs
// one sysfs search per period.
constexpr unsigned kProbePeriodMs = 10;

// Opens the node read-write, never as descriptor 0, which as a handle would read as a failure.
int openNode(const std::string& node)
{
    // The node goes through the same host root as the sysfs search, so both look at one file tree.
    const std::string path = CU3VSettings::hostRoot().path(node);
    const QXGenTL::SU3VSysCalls& calls = CU3VSettings::sysCalls();
    const int fd = calls.open(path.c_str(), O_RDWR);
    // A failed open is negative and also leaves here; the caller tests for it.
    if (fd != 0)
        return fd;
    // Descriptor 0 is still open during the second open, so the system must pick another number;
    // closing it first would hand 0 out again. If this open fails, its negative result is returned
    // after 0 is closed.
    const int other = calls.open(path.c_str(), O_RDWR);
    calls.close(fd);
    return other;
}

// One pass of the presence thread: the device searched again, a change reported.
void probeOnce(SDevicePri& entry)
{
    U3VDeviceInfo info{};
    std::string deviceId;
    std::string serial;
    {
        // Only the copies are made under the lock; the directory search that follows is slow and
        // would hold up every call on the device list.
        CListLock lock;
        info = entry.devInfo;
        deviceId = entry.deviceId;
        serial = entry.devSerial;
    }
    // The copied record still points at the entry's own text, which a new open may replace
    // meanwhile, so it is turned to the local copy.
    info.deviceId = deviceId.empty() ? nullptr : reinterpret_cast<uint8_t*>(&deviceId[0]);
    std::string node;
    // Found means that the video node is there too, not just the USB entry. A device replugged on
    // another bus is matched by its serial, and info then holds its new bus and address.
    const bool found = findDevice(&info, node, serial) == 0;

    bool report = false;
    EDeviceStatusType status = onLine;
    DeviceStatusCallback callback = nullptr;
    void* user = nullptr;
    HANDLE handle = nullptr;
    {
        CListLock lock;
        if (found) {
            entry.devInfo.busNum = info.busNum;
            entry.devInfo.devNum = info.devNum;
            // A return is reported once, after a reported loss. isConnected stays false here,
            // because the old descriptor does not serve the returned device: deviceFd refuses it
            // until a new open sets the flag in addOrRefresh.
            report = !entry.isConnected && entry.lastReport == offLine;
            status = onLine;
        } else {
            // the descriptor stays open until the close: its number must not go to another file
            report = entry.isConnected;
            entry.isConnected = false;
            status = offLine;
        }
        // Noted even when no callback is set, so a callback set later is not told of an old
        // change.
        if (report)
            entry.lastReport = status;
        // Callback and user data are copied as a pair, then used after the lock is released. The
        // callback may therefore call functions that take the lock, even U3V_closeDevice:
        // endThread detaches the thread it runs on instead of joining it.
        callback = entry.deviceStatusCallback;
        user = entry.pDeviceStatusUserData;
        handle = entry.handle;
    }
    if (report && callback != nullptr)
        callback(handle, status, user);
}

void deviceProbe_thr_fn(const DevicePriPtr& entry, const SThreadRun& run, int /*fd*/)
{
    // The flag is read again after the probe so that an ending thread skips the pause; endThread
    // otherwise waits for the rest of the pass and up to 10 ms more.
    while (run.loop) {
        probeOnce(*entry);
        if (run.loop)
            pauseMs(kProbePeriodMs);
    }
}

// The entry for serial made or refreshed for the new descriptor; the stream thread, buffers and
// descriptor of its previous open are handed back to be ended outside the lock.
struct SPrevious
{
    std::shared_ptr<SThreadRun> stream;
    // Stays -1 when the serial had no entry, which tells openDevice that there is nothing to
    // close.
    int fd = -1;
    SVideoBuffer buffers[U3V_MAX_BUFFERS];
    int nBuffers = 0;
};

// Entries are found by serial, so opening a device again keeps the same object: its running
// presence thread and its callbacks carry on with the new descriptor, while the old handle no
// longer finds anything.
DevicePriPtr addOrRefresh(const U3VDeviceInfo& info, const std::string& serial, int fd, SPrevious& previous,
                          bool& probeRuns)
{
    CListLock lock;
    DevicePriPtr entry = lookUpDevicePriBySerial(serial);
    if (!entry) {
        entry = std::make_shared<SDevicePri>();
        addDevicePri(entry);
    } else {
        // Moving the run out leaves the entry without one, so the next start makes a new stream
        // thread.
        previous.stream = std::move(entry->bThreadLoop);
        previous.fd = fdOf(entry->handle);
        std::copy(std::begin(entry->buffers), std::end(entry->buffers), std::begin(previous.buffers));
        previous.nBuffers = entry->nBuffers;
        // The mappings now belong to previous alone; left here as well, they would be unmapped
        // twice.
        std::fill(std::begin(entry->buffers), std::end(entry->buffers), SVideoBuffer());
    }
    entry->devSerial = serial;
    entry->deviceId = info.deviceId != nullptr ? reinterpret_cast<const char*>(info.deviceId) : "";
    entry->devInfo = info;
    // Must follow the assignment of the text, which can move its storage. The caller's pointer is
    // not kept, as it is only good for the call.
    entry->devInfo.deviceId = entry->deviceId.empty() ? nullptr : reinterpret_cast<uint8_t*>(&entry->deviceId[0]);
    entry->nBuffers = 0;
    entry->handle = handleOf(fd);
    entry->isConnected = true;
    entry->lastReport = onLine;
    probeRuns = entry->bDeviceProbeThreadLoop != nullptr;
    // The run is created under the lock, so of two opens of one serial only the first is told to
    // start the thread.
    if (!probeRuns)
        entry->bDeviceProbeThreadLoop = std::make_shared<SThreadRun>();
    return entry;
}

HANDLE openDevice(U3VDeviceInfo* info)
{
    if (info == nullptr)
        return nullptr;
    std::string node;
    std::string serial;
    // Fails when info carries no serial text, since serial is still empty and an empty one matches
    // nothing. It may also write a new bus and address into the caller's info.
    if (findDevice(info, node, serial) != 0)
        return nullptr;
    const int fd = openNode(node);
    if (fd < 0)
        return nullptr;
    SPrevious previous;
    bool probeRuns = false;
    const DevicePriPtr entry = addOrRefresh(*info, serial, fd, previous, probeRuns);
    // the previous open's descriptor goes last, after everything that used it, and after the new one
    // took another number
    if (previous.stream)
        endStreamThread(previous.stream, previous.fd);
    if (previous.fd >= 0) {
        // No lock is needed: these are the local copies, and the stream thread that went with them
        // has ended.
        unmapBuffers(previous.buffers, previous.nBuffers);
        CU3VSettings::sysCalls().close(previous.fd);
    }
    if (probeRuns) {
        print("deviceProbe_thr_fn is exit.");
    } else {
        std::shared_ptr<SThreadRun> run;
        {
            CListLock lock;
            run = entry->bDeviceProbeThreadLoop;
        }
        if (!startThread(entry, run, fd, deviceProbe_thr_fn)) {
            print("deviceProbe_thr_fn:pthread_create failed");
            CListLock lock;
            // The open still succeeds, only without reports of loss. Clearing the run lets the
            // next open try the thread again.
            entry->bDeviceProbeThreadLoop.reset();
        }
    }
    // openNode never gives 0, so this handle is never null; descriptor 5 becomes the handle value
    // 5.
    return handleOf(fd);
}

// The entry leaves the list first, so later calls with this handle fail; then the threads end, the
// buffers are unmapped and the descriptor is closed, each step after the last user of what it
// releases.
int closeDevice(HANDLE handle)
{
    DevicePriPtr entry;
    std::shared_ptr<SThreadRun> probe;
    std::shared_ptr<SThreadRun> stream;
    {
        CListLock lock;
        entry = lookUpDevicePri(handle);
        if (!entry) {
            print("error:U3V_closeDevice find no DevicePri in list.");
            return -1;
        }
        delDevicePri(handle);
        probe = std::move(entry->bDeviceProbeThreadLoop);
        stream = std::move(entry->bThreadLoop);
    }
    // Both threads are ended without the lock: they take it themselves, and a join that held it
    // would wait forever.
    if (probe)
        endThread(probe);
    if (stream)
        endStreamThread(stream, fdOf(handle));
    {
        CListLock lock;
        unmapBuffers(entry->buffers, entry->nBuffers);
    }
    CU3VSettings::sysCalls().close(fdOf(handle));
    return 0;
}

bool validData(const U3VControlData* data)
{
    // A null data pointer is accepted only with length 0.
    return data != nullptr && (data->length == 0 || data->data != nullptr);
}

int send(HANDLE handle, U3VControlData* data, const char* function)
{
    const int fd = deviceFd(handle, function);
    if (fd < 0 || !validData(data) || data->length > U3V_CONTROL_MAX_BYTES)
        return -1;
    u3v_control_data transfer;
    // Clearing the whole record keeps leftover stack bytes from reaching the module when the data
    // is shorter than the record.
    std::memset(&transfer, 0, sizeof(transfer));
    transfer.type = U3V_CONTROL_SEND_DATA;
    transfer.length = data->length;
    transfer.timeout = data->timeout;
    if (data->length > 0)
        std::memcpy(transfer.data, data->data, data->length);
    const int result = request(fd, U3V_IOC_CONTROL, &transfer);
    // The negative result is passed on unchanged; any other becomes 0.
    if (result < 0) {
        print("error:%s(%d)", function, result);
        return result;
    }
    return 0;
}

// What came back, cut to the caller's capacity and the record's data.
void copyBack(const u3v_control_data& transfer, U3VControlData* data)
{
    // With 12 bytes reported and room for 8, 8 are copied and length becomes 8. On entry length is
    // the capacity, afterwards the count.
    const uint32_t bytes = std::min({transfer.length, data->length, uint32_t(U3V_CONTROL_MAX_BYTES)});
    if (bytes > 0)
        std::memcpy(data->data, transfer.data, bytes);
    data->length = bytes;
    data->timeout = transfer.timeout;
}

// Keeps exceptions, such as a failed allocation, from leaving the public functions: they are
// printed and turned into the failure value.
template <class TResult, class TCall>
TResult guarded(TResult failure, TCall call)
{
    try {
        return call();
    } catch (const std::exception& error) {
        print("exception:[%s]", error.what());
    } catch (...) {
        print("exception:[unknown]");
    }
    return failure;
}

}  // namespace

HANDLE U3V_openDevice(U3VDeviceInfo* info)
{
    // The type is spelled out because nullptr alone would deduce its own type instead of HANDLE.
    return guarded<HANDLE>(nullptr, [info] { return openDevice(info); });
}

int U3V_closeDevice(HANDLE handle)
{
    return guarded(-1, [handle] { return closeDevice(handle); });
}

int U3V_controlDevice(HANDLE handle, U3VControlData* send, U3VControlData* recv)
{
    const int fd = deviceFd(handle, "U3V_controlDevice");
    // The length of recv needs no upper limit, as copyBack cuts it to the record.
    if (fd < 0 || !validData(send) || send->length > U3V_CONTROL_MAX_BYTES || !validData(recv))
        return -1;
    u3v_control_data transfer;
    std::memset(&transfer, 0, sizeof(transfer));
    transfer.type = U3V_CONTROL_CONTROL;
    transfer.length = send->length;
    transfer.timeout = send->timeout;
    if (send->length > 0)
        std::memcpy(transfer.data, send->data, send->length);
    // One record serves both directions: the module's answer replaces the data sent, and copyBack
    // reads it from there.
    const int result = request(fd, U3V_IOC_CONTROL, &transfer);
    if (result < 0) {
        print("error:U3V_controlDevice");
        return result;
    }
    copyBack(transfer, recv);
    return 0;
}

int U3V_controlSendData(HANDLE handle, U3VControlData* data)
{
    return send(handle, data, "U3V_controlSendData");
}

int U3V_controlSendDataAsync(HANDLE handle, U3VControlData* data)
{
    // Takes the same path as U3V_controlSendData and returns when the request does; only the name
    // in the messages differs.
    return send(handle, data, "U3V_controlSendDataAsync");
}

int U3V_controlRecvData(HANDLE handle, U3VControlData* data)
{
    const int fd = deviceFd(handle, "U3V_controlRecvData");
    if (fd < 0 || !validData(data))
        return -1;
    u3v_control_data transfer;
    std::memset(&transfer, 0, sizeof(transfer));
    transfer.type = U3V_CONTROL_RECV_DATA;
    // A larger capacity is cut rather than refused, unlike in send, where cutting would lose the
    // caller's data.
    transfer.length = std::min(data->length, uint32_t(U3V_CONTROL_MAX_BYTES));
    transfer.timeout = data->timeout;
    const int result = request(fd, U3V_IOC_CONTROL, &transfer);
    if (result < 0)
        return result;
    copyBack(transfer, data);
    return 0;
}

int U3V_setDeviceStatusCallback(HANDLE handle, DeviceStatusCallback callback, void* pUserData)
{
    CListLock lock;
    const DevicePriPtr entry = lookUpDevicePri(handle);
    if (!entry) {
        print("error:U3V_setDeviceStatusCallback find no DevicePri in list.");
        return -1;
    }
    // Both are set under one lock, so the presence thread cannot pair a new callback with old user
    // data. Null ends the calls. A lost device is accepted too, as only the entry is needed.
    entry->deviceStatusCallback = callback;
    entry->pDeviceStatusUserData = pUserData;
    return 0;
}

}  // namespace U3VDriver
}  // namespace Vorna
