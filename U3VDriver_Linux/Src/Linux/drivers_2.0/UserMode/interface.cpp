// The exported entry points of the kernel module's user-mode interface, and the records' layouts.
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

#include <cstddef>

#include <linux/ioctl.h>
#include <linux/videodev2.h>

#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"

// The pointer must start at 8, right after two 4-byte numbers, and fill 8 bytes, so this holds
// only for 64-bit pointers; a 32-bit build stops here.
static_assert(sizeof(U3VDeviceInfo) == 16 && offsetof(U3VDeviceInfo, deviceId) == 8, "device record");
static_assert(sizeof(U3VControlData) == 16 && offsetof(U3VControlData, data) == 8, "control record");
static_assert(sizeof(U3VStreamInfo) == 20 && offsetof(U3VStreamInfo, PayloadFinalTransfer2Size) == 16, "stream record");
// Seven 4-byte words end at 28, two 2-byte ones at 32, two 8-byte ones at 48, and 15 reserved
// words give 48 + 60 = 108. The packed, 4-aligned attribute keeps that size; natural 8-byte
// alignment would round it up to 112.
static_assert(sizeof(U3VBuffer) == 108 && offsetof(U3VBuffer, frameStatus) == 28 &&
                  offsetof(U3VBuffer, blockId) == 32 && offsetof(U3VBuffer, timestamp) == 40 &&
                  offsetof(U3VBuffer, reserved) == 48,
              "buffer header");
static_assert(sizeof(StreamEventInfo) == 64 && offsetof(StreamEventInfo, blockId) == 8 &&
                  offsetof(StreamEventInfo, reserved) == 24,
              "event record");
// Five counters end at 20, which is no multiple of 8; packing keeps fps there instead of letting
// it move to 24.
static_assert(sizeof(U3VStreamStatistics) == 64 && offsetof(U3VStreamStatistics, fps) == 20 &&
                  offsetof(U3VStreamStatistics, bandwidth) == 28 && offsetof(U3VStreamStatistics, reserved) == 36,
              "caller statistics");
// Three 4-byte words and 1024 data bytes make 1036. The data lies inside this record, while the
// caller's U3VControlData only points to its bytes.
static_assert(sizeof(u3v_control_data) == 1036 && offsetof(u3v_control_data, data) == 12, "control transfer");
// The offsets equal those of the caller's record, but the two are not interchangeable: the rates
// here are integers scaled by 100, so an FPS of 2997 means 29.97, where the caller's are doubles.
static_assert(sizeof(_StreamStatisticsInfo) == 64 && offsetof(_StreamStatisticsInfo, FPS) == 20 &&
                  offsetof(_StreamStatisticsInfo, Bandwidth) == 28 && offsetof(_StreamStatisticsInfo, Reserved) == 36,
              "module statistics");
// A request number carries the size of its argument, so resizing a record breaks the match with
// the literal. In 0xC40C5664, 0x40C is 1036 bytes, 0x56 is 'V' and 0x64 is 100.
static_assert(U3V_IOC_CONTROL == _IOWR('V', 100, u3v_control_data) &&
                  U3V_IOC_WAIT_EVENT == _IOWR('V', 101, _StreamEventInfo) &&
                  U3V_IOC_LOST_FRAMES == _IOWR('V', 102, uint32_t) && VIDIOC_FREE_MEMERY == _IOWR('V', 105, int) &&
                  U3V_IOC_GET_STATISTICS == _IOWR('V', 107, _StreamStatisticsInfo) &&
                  U3V_IOC_RESET_STATISTICS == _IOWR('V', 108, _StreamStatisticsInfo) &&
                  VIDIOC_STREAM_STRATEGY == _IOWR('V', 109, int) && U3V_IOC_CLEAR_FRAMES == _IOWR('V', 110, int),
              "module requests");
// the buffer length goes in the word the record calls capabilities here
static_assert(offsetof(v4l2_requestbuffers, capabilities) == 12, "buffer request");

// Thin forwards, so that calls inside the library never go through these names.
extern "C" {

DADAD_API int U3V_isDriverInstalled(void)
{
    // The namespace must be spelled out, here and in the forwards below: the bare name would find
    // this exported function itself and recurse without end.
    return Vorna::U3VDriver::U3V_isDriverInstalled();
}

DADAD_API const char* U3V_getVersion(void)
{
    return Vorna::U3VDriver::U3V_getVersion();
}

DADAD_API const char* U3V_getDriverVersion(void)
{
    return Vorna::U3VDriver::U3V_getDriverVersion();
}

DADAD_API HANDLE U3V_openDevice(U3VDeviceInfo* info)
{
    return Vorna::U3VDriver::U3V_openDevice(info);
}

DADAD_API int U3V_closeDevice(HANDLE handle)
{
    // The handle is a file descriptor number, which the system may give out again after the close,
    // so a kept copy could later name something else.
    return Vorna::U3VDriver::U3V_closeDevice(handle);
}

DADAD_API int U3V_controlDevice(HANDLE handle, U3VControlData* send, U3VControlData* recv)
{
    return Vorna::U3VDriver::U3V_controlDevice(handle, send, recv);
}

DADAD_API int U3V_controlSendData(HANDLE handle, U3VControlData* data)
{
    return Vorna::U3VDriver::U3V_controlSendData(handle, data);
}

DADAD_API int U3V_controlSendDataAsync(HANDLE handle, U3VControlData* data)
{
    return Vorna::U3VDriver::U3V_controlSendDataAsync(handle, data);
}

DADAD_API int U3V_controlRecvData(HANDLE handle, U3VControlData* data)
{
    return Vorna::U3VDriver::U3V_controlRecvData(handle, data);
}

DADAD_API int U3V_startStream(HANDLE handle, U3VStreamInfo* info, EGrabStrategy strategy)
{
    return Vorna::U3VDriver::U3V_startStream(handle, info, strategy);
}

DADAD_API int U3V_stopStream(HANDLE handle)
{
    return Vorna::U3VDriver::U3V_stopStream(handle);
}

DADAD_API int U3V_queueBuffer(HANDLE handle, U3VBuffer* buffer)
{
    return Vorna::U3VDriver::U3V_queueBuffer(handle, buffer);
}

DADAD_API int U3V_getBuffer(HANDLE handle, U3VBuffer** buffer, uint32_t timeout)
{
    // The buffer handed out lies in mapped memory, so it must not be touched once the device is
    // closed, which unmaps it.
    return Vorna::U3VDriver::U3V_getBuffer(handle, buffer, timeout);
}

DADAD_API int U3V_getMaxBufferCount(HANDLE handle, uint32_t* count)
{
    return Vorna::U3VDriver::U3V_getMaxBufferCount(handle, count);
}

DADAD_API int U3V_setStreamEventCallback(HANDLE handle, StreamEventCallback callback, void* pUserData)
{
    return Vorna::U3VDriver::U3V_setStreamEventCallback(handle, callback, pUserData);
}

DADAD_API int U3V_setDeviceStatusCallback(HANDLE handle, DeviceStatusCallback callback, void* pUserData)
{
    // This callback and the stream-event one run on different threads, so data reached through
    // both pUserData pointers needs its own locking.
    return Vorna::U3VDriver::U3V_setDeviceStatusCallback(handle, callback, pUserData);
}

DADAD_API int U3V_getLostFrameCount(HANDLE handle, uint32_t* count)
{
    return Vorna::U3VDriver::U3V_getLostFrameCount(handle, count);
}

DADAD_API int U3V_getStreamStatistics(HANDLE handle, U3VStreamStatistics* statistics)
{
    return Vorna::U3VDriver::U3V_getStreamStatistics(handle, statistics);
}

DADAD_API int U3V_resetStreamStatistics(HANDLE handle)
{
    return Vorna::U3VDriver::U3V_resetStreamStatistics(handle);
}

DADAD_API int U3V_clearFrameBuffer(HANDLE handle)
{
    return Vorna::U3VDriver::U3V_clearFrameBuffer(handle);
}

}  // extern "C"
