/* The user-mode interface of the USB3 Vision kernel module "u3v_drv", which presents each device as a
   video node: the records and requests exchanged with the module and the exported functions over a
   device's handle. Results are 0 (or a handle, or a text) for success and -1, null or the negative
   request result for failure; messages go to standard output. */
#pragma once

#include <stdint.h>

#include <Infra/Export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* For an opened device: the file descriptor of its video node. Never null for an open device. */
typedef void* HANDLE;

#define U3V_MAX_BUFFERS 32
#define U3V_CONTROL_MAX_BYTES 1024

/* Module requests: ioctls of type 'V', read-write, on the node's descriptor. */
#define U3V_IOC_CONTROL 0xC40C5664u          /* u3v_control_data */
#define U3V_IOC_WAIT_EVENT 0xC0405665u       /* _StreamEventInfo out: the next stream event */
#define U3V_IOC_LOST_FRAMES 0xC0045666u      /* uint32_t out */
#define VIDIOC_FREE_MEMERY 0xC0045669u       /* int, unused: drop the buffers after a failed mapping */
#define U3V_IOC_GET_STATISTICS 0xC040566Bu   /* _StreamStatisticsInfo out */
#define U3V_IOC_RESET_STATISTICS 0xC040566Cu /* a zeroed _StreamStatisticsInfo */
#define VIDIOC_STREAM_STRATEGY 0xC004566Du   /* int: an EGrabStrategy */
#define U3V_IOC_CLEAR_FRAMES 0xC004566Eu     /* int 0: drop the filled buffers */

/* The caller's records. */

typedef struct __U3VDeviceInfo
{
    int32_t busNum;
    int32_t devNum;
    uint8_t* deviceId; /* the serial-number text */
} U3VDeviceInfo;

typedef struct __U3VControlData
{
    uint32_t length;  /* bytes to send; for a receive the capacity in, the bytes received out */
    uint32_t timeout; /* ms */
    uint8_t* data;
} U3VControlData;

typedef struct __U3VStreamInfo
{
    uint32_t bufferCount;
    uint32_t PayloadTransferSize;
    uint32_t PayloadTransferCount;
    uint32_t PayloadFinalTransfer1Size;
    uint32_t PayloadFinalTransfer2Size;
} U3VStreamInfo;

/* Written by the module at the start of every frame buffer; offsets count from that start. */
typedef struct __attribute__((packed, aligned(4))) __U3VBuffer
{
    uint32_t length;
    uint32_t leaderOffset;
    uint32_t leaderLength;
    uint32_t payloadOffset;
    uint32_t payloadLength;
    uint32_t trailerOffset;
    uint32_t trailerLength;
    uint16_t frameStatus;
    uint16_t alignment;
    uint64_t blockId;
    uint64_t timestamp;
    uint32_t reserved[15]; /* reserved[0]: the buffer's index while the caller holds it */
} U3VBuffer;

typedef struct __StreamEventInfo
{
    uint32_t type; /* 2 overwritten, 3 packet lost, 4 image error, 5 stream-channel error */
    uint32_t channel;
    uint64_t blockId;
    uint64_t timeStamp;
    uint32_t reserved[10];
} StreamEventInfo;

typedef struct __attribute__((packed)) _U3VStreamStatistics
{
    uint32_t resultImageError;
    uint32_t resultLostPacket;
    uint32_t resultDropFrame;
    uint32_t resultMissingBlockID;
    uint32_t resultReceived;
    double fps;
    double bandwidth; /* Mbit/s */
    uint32_t reserved[7];
} U3VStreamStatistics;

typedef enum EGrabStrategyTag
{
    grabStrartegySequential = 0,
    grabStrartegyLatestImage = 1,
    grabStrartegyUpcomingImage = 2,
    grabStrartegyDropLatestImage = 3,
    grabStrartegyUndefined = 4
} EGrabStrategy;

typedef enum _EDeviceStatusType
{
    offLine = 0,
    onLine = 1
} EDeviceStatusType;

/* The records exchanged with the module. */

typedef enum u3v_control_type
{
    U3V_CONTROL_CONTROL = 0, /* send, then receive */
    U3V_CONTROL_SEND_DATA = 1,
    U3V_CONTROL_RECV_DATA = 2
} u3v_control_type;

typedef struct u3v_control_data
{
    u3v_control_type type;
    uint32_t length;  /* bytes to send, or to receive at most; the bytes received out */
    uint32_t timeout; /* ms */
    uint8_t data[U3V_CONTROL_MAX_BYTES];
} u3v_control_data;

typedef StreamEventInfo _StreamEventInfo;

typedef struct __attribute__((packed)) _StreamStatisticsInfo
{
    uint32_t resultImageError;
    uint32_t resultLostPacket;
    uint32_t resultDropFrame;
    uint32_t resultMissingBlockID;
    uint32_t resultReceived;
    uint64_t FPS;       /* frames per second x 100 */
    uint64_t Bandwidth; /* bytes per second x 100 */
    uint32_t Reserved[7];
} _StreamStatisticsInfo;

/* Called on the device's stream-event thread with each event the module reports. */
typedef void (*StreamEventCallback)(HANDLE handle, StreamEventInfo* event, void* pUserData);
/* Called on the device's presence thread when the device leaves or comes back. */
typedef void (*DeviceStatusCallback)(HANDLE handle, EDeviceStatusType status, void* pUserData);

/* A handle is valid from U3V_openDevice to U3V_closeDevice (or to the next open of the same serial
   number); calls for one handle must not race its close. Each device has a presence thread from its open
   on (a 10 ms probe; a device lost is reported once, and every call that would reach the module fails
   until the device is opened again) and a stream-event thread while it streams. A callback may close its
   device or stop its stream. */

/* 0 when "/proc/modules" lists "u3v_drv", else -1. */
DADAD_API int U3V_isDriverInstalled(void);
/* This interface's version text, 2.0.0.157609. */
DADAD_API const char* U3V_getVersion(void);
/* The module's version text, null when it is not loaded. */
DADAD_API const char* U3V_getDriverVersion(void);
/* Finds the device's video node by bus and serial number (a device found on another bus updates busNum
   and devNum) and opens it; null on failure. */
DADAD_API HANDLE U3V_openDevice(U3VDeviceInfo* info);
/* Ends the device's threads, unmaps its buffers and closes its node. */
DADAD_API int U3V_closeDevice(HANDLE handle);
/* Control transfers of at most 1024 bytes; a receive copies at most the capacity given in length. */
DADAD_API int U3V_controlDevice(HANDLE handle, U3VControlData* send, U3VControlData* recv);
DADAD_API int U3V_controlSendData(HANDLE handle, U3VControlData* data);
DADAD_API int U3V_controlSendDataAsync(HANDLE handle, U3VControlData* data);
DADAD_API int U3V_controlRecvData(HANDLE handle, U3VControlData* data);
/* Maps the buffers the module grants (at most 32), sets the strategy, streams on and starts the
   stream-event thread. */
DADAD_API int U3V_startStream(HANDLE handle, U3VStreamInfo* info, EGrabStrategy strategy);
/* Streams off and ends the stream-event thread; -1 when none was running. */
DADAD_API int U3V_stopStream(HANDLE handle);
/* Gives a buffer of U3V_getBuffer back to the module. */
DADAD_API int U3V_queueBuffer(HANDLE handle, U3VBuffer* buffer);
/* The next filled buffer within timeout ms; its parts lie within the mapped buffer. */
DADAD_API int U3V_getBuffer(HANDLE handle, U3VBuffer** buffer, uint32_t timeout);
DADAD_API int U3V_getMaxBufferCount(HANDLE handle, uint32_t* count);
DADAD_API int U3V_setStreamEventCallback(HANDLE handle, StreamEventCallback callback, void* pUserData);
DADAD_API int U3V_setDeviceStatusCallback(HANDLE handle, DeviceStatusCallback callback, void* pUserData);
DADAD_API int U3V_getLostFrameCount(HANDLE handle, uint32_t* count);
DADAD_API int U3V_getStreamStatistics(HANDLE handle, U3VStreamStatistics* statistics);
DADAD_API int U3V_resetStreamStatistics(HANDLE handle);
DADAD_API int U3V_clearFrameBuffer(HANDLE handle);

#ifdef __cplusplus
}
#endif
