/* The handle-based C interface: status codes, the records that cross it and every PYX_ function.
   Each camera is an opaque handle; the library only compares a handle value with the handles it made and
   never reads through it. Records are fixed layouts with 64-bit pointers and natural alignment; texts
   are 256-byte rows of at most 255 characters and a terminating zero; reserved bytes are zero. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include <Infra/Export.h>

#ifdef __cplusplus
#define PYX_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define PYX_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#define PYX_TEXT_SIZE 256
#define PYX_MAX_DEVICE_NUM 100
#define PYX_MAX_ERROR_LIST_NUM 128

/* Every status-returning function answers 0 or one of these; the truth-valued ones answer false instead. */
enum _PYX_EStatus
{
    PYX_STATUS_OK = 0,
    /* a lower layer failed, a callback record is missing, or a reconnection or re-grab is pending or running */
    PYX_STATUS_FAILED = -101,
    PYX_STATUS_NO_SUCH_HANDLE = -102,  /* never created or already destroyed */
    PYX_STATUS_BAD_ARGUMENT = -103,    /* a null pointer, or an index, mode, size or text out of range */
    PYX_STATUS_NO_FRAME_HANDLE = -104, /* the frame record carries no frame handle of the library */
    PYX_STATUS_BAD_FRAME = -105,
    PYX_STATUS_NO_RESOURCE = -106,     /* camera, stream source, event subscriber or recording missing */
    PYX_STATUS_SUBNET_MISMATCH = -107, /* a GigE Vision camera outside the host's subnet */
    PYX_STATUS_OUT_OF_MEMORY = -108,
    PYX_STATUS_BUFFER_TOO_SMALL = -109,
    PYX_STATUS_WRONG_FEATURE_TYPE = -110,
    PYX_STATUS_NOT_ACCESSIBLE = -111,
    PYX_STATUS_OUT_OF_RANGE = -112,
    PYX_STATUS_NOT_SUPPORTED = -113
};

/* cameraType of _PYX_DeviceInfo */
enum _PYX_ECameraType
{
    PYX_CAMERA_TYPE_GIGE = 0,
    PYX_CAMERA_TYPE_U3V = 1,
    PYX_CAMERA_TYPE_CL = 2,
    PYX_CAMERA_TYPE_PCIE = 3,
    PYX_CAMERA_TYPE_GENTL = 5,
    PYX_CAMERA_TYPE_UNDEFINED = 255
};

/* interfaceType of _PYX_DeviceInfo and the mask bits of PYX_EnumDevices (0 selects every kind) */
enum _PYX_EInterfaceType
{
    PYX_INTERFACE_TYPE_GIGE = 0x00000001,
    PYX_INTERFACE_TYPE_USB3 = 0x00000002,
    PYX_INTERFACE_TYPE_CL = 0x00000004,
    PYX_INTERFACE_TYPE_PCIE = 0x00000008,
    PYX_INTERFACE_TYPE_ALL = 0x00000000,
    PYX_INTERFACE_TYPE_UNDEFINED = -1 /* 0xFFFFFFFF in the record */
};

/* mode of PYX_CreateHandle and what pIdentifier points to */
enum _PYX_ECreateHandleMode
{
    PYX_MODE_BY_INDEX = 0,         /* uint32_t index into the table of the last enumeration */
    PYX_MODE_BY_CAMERA_KEY = 1,    /* zero-terminated camera key */
    PYX_MODE_BY_DEVICE_USERID = 2, /* zero-terminated device user id */
    PYX_MODE_BY_IPADDRESS = 3      /* zero-terminated dotted IPv4 address */
};

/* access permission of PYX_OpenEx and PYX_GIGE_GetAccessPermission */
enum _PYX_ECameraAccessPermission
{
    PYX_ACCESS_PERMISSION_OPEN = 0,
    PYX_ACCESS_PERMISSION_EXCLUSIVE = 1,
    PYX_ACCESS_PERMISSION_CONTROL = 2,
    PYX_ACCESS_PERMISSION_CONTROL_WITH_SWITCHOVER = 3,
    PYX_ACCESS_PERMISSION_UNREACHABLE = 254,
    PYX_ACCESS_PERMISSION_UNDEFINED = 255
};

/* grab strategy of PYX_StartGrabbingEx; 3 is started as 0 */
enum _PYX_EGrabStrategy
{
    PYX_GRAB_STRATEGY_SEQUENTIAL = 0,
    PYX_GRAB_STRATEGY_LATEST_IMAGE = 1,
    PYX_GRAB_STRATEGY_UPCOMING_IMAGE = 2
};

/* Pixel format codes of the GenICam naming convention used by the records below. */
enum _PYX_EPixelType
{
    PYX_PIXEL_TYPE_UNDEFINED = -1,
    PYX_PIXEL_TYPE_MONO1P = 0x01010037,
    PYX_PIXEL_TYPE_MONO2P = 0x01020038,
    PYX_PIXEL_TYPE_MONO4P = 0x01040039,
    PYX_PIXEL_TYPE_MONO8 = 0x01080001,
    PYX_PIXEL_TYPE_MONO10 = 0x01100003,
    PYX_PIXEL_TYPE_MONO10_PACKED = 0x010C0004,
    PYX_PIXEL_TYPE_MONO12 = 0x01100005,
    PYX_PIXEL_TYPE_MONO12_PACKED = 0x010C0006,
    PYX_PIXEL_TYPE_MONO16 = 0x01100007,
    PYX_PIXEL_TYPE_BAYER_GR8 = 0x01080008,
    PYX_PIXEL_TYPE_BAYER_RG8 = 0x01080009,
    PYX_PIXEL_TYPE_BAYER_GB8 = 0x0108000A,
    PYX_PIXEL_TYPE_BAYER_BG8 = 0x0108000B,
    PYX_PIXEL_TYPE_BAYER_GR10 = 0x0110000C,
    PYX_PIXEL_TYPE_BAYER_RG10 = 0x0110000D,
    PYX_PIXEL_TYPE_BAYER_GB10 = 0x0110000E,
    PYX_PIXEL_TYPE_BAYER_BG10 = 0x0110000F,
    PYX_PIXEL_TYPE_BAYER_GR12 = 0x01100010,
    PYX_PIXEL_TYPE_BAYER_RG12 = 0x01100011,
    PYX_PIXEL_TYPE_BAYER_GB12 = 0x01100012,
    PYX_PIXEL_TYPE_BAYER_BG12 = 0x01100013,
    PYX_PIXEL_TYPE_BAYER_GR10_PACKED = 0x010C0026,
    PYX_PIXEL_TYPE_BAYER_RG10_PACKED = 0x010C0027,
    PYX_PIXEL_TYPE_BAYER_GB10_PACKED = 0x010C0028,
    PYX_PIXEL_TYPE_BAYER_BG10_PACKED = 0x010C0029,
    PYX_PIXEL_TYPE_BAYER_GR12_PACKED = 0x010C002A,
    PYX_PIXEL_TYPE_BAYER_RG12_PACKED = 0x010C002B,
    PYX_PIXEL_TYPE_BAYER_GB12_PACKED = 0x010C002C,
    PYX_PIXEL_TYPE_BAYER_BG12_PACKED = 0x010C002D,
    PYX_PIXEL_TYPE_RGB8 = 0x02180014,
    PYX_PIXEL_TYPE_BGR8 = 0x02180015,
    PYX_PIXEL_TYPE_BGRA8 = 0x02200017,
    PYX_PIXEL_TYPE_YUV411_8_UYYVYY = 0x020C001E,
    PYX_PIXEL_TYPE_YUV422_8_UYVY = 0x0210001F,
    PYX_PIXEL_TYPE_YUV8_UYV = 0x02180020,
    PYX_PIXEL_TYPE_YUV422_8 = 0x02100032
};

/* eRotationAngle of _PYX_RotateImageParam */
enum _PYX_ERotationAngle
{
    PYX_ROTATION_ANGLE_90 = 0,
    PYX_ROTATION_ANGLE_180 = 1,
    PYX_ROTATION_ANGLE_270 = 2
};

/* eFlipType of _PYX_FlipImageParam */
enum _PYX_EFlipType
{
    PYX_FLIP_VERTICAL = 0,
    PYX_FLIP_HORIZONTAL = 1
};

/* ---- enumeration ---- */

/* The GigE Vision part of a camera record (offset 3096 of _PYX_DeviceInfo). */
typedef struct _PYX_GigECameraInfo
{
    uint32_t ipConfigOptions;
    uint32_t ipConfigCurrent;
    uint8_t reserved1[12];
    char macAddress[PYX_TEXT_SIZE];
    char ipAddress[PYX_TEXT_SIZE];
    char subnetMask[PYX_TEXT_SIZE];
    char defaultGateway[PYX_TEXT_SIZE];
    char protocolVersion[PYX_TEXT_SIZE];
    char ipConfiguration[PYX_TEXT_SIZE]; /* "Valid" when camera and host share a subnet */
    uint8_t reserved2[1540];
} _PYX_GigECameraInfo;

/* The USB3 Vision part of a camera record; the five flags are single bytes, 1 true, 0 false. */
typedef struct _PYX_UsbCameraInfo
{
    uint8_t lowSpeedSupported;
    uint8_t fullSpeedSupported;
    uint8_t highSpeedSupported;
    uint8_t superSpeedSupported;
    uint8_t driverInstalled;
    uint8_t reserved1[19];
    char configurationValid[PYX_TEXT_SIZE];
    char genCPVersion[PYX_TEXT_SIZE];
    char u3vVersion[PYX_TEXT_SIZE];
    char deviceGUID[PYX_TEXT_SIZE];
    char familyName[PYX_TEXT_SIZE];
    char u3vSerialNumber[PYX_TEXT_SIZE];
    char speed[PYX_TEXT_SIZE];
    char maxPower[PYX_TEXT_SIZE];
    uint8_t reserved2[1024];
} _PYX_UsbCameraInfo;

/* The network card of a GigE Vision camera (offset 7752 of _PYX_DeviceInfo). */
typedef struct _PYX_GigEInterfaceInfo
{
    char description[PYX_TEXT_SIZE];
    char macAddress[PYX_TEXT_SIZE];
    char ipAddress[PYX_TEXT_SIZE];
    char subnetMask[PYX_TEXT_SIZE];
    char defaultGateway[PYX_TEXT_SIZE];
    uint8_t reserved[1280];
} _PYX_GigEInterfaceInfo;

/* The USB host controller of a USB3 Vision camera. */
typedef struct _PYX_UsbInterfaceInfo
{
    char description[PYX_TEXT_SIZE];
    char vendorID[PYX_TEXT_SIZE];
    char deviceID[PYX_TEXT_SIZE];
    char subsystemID[PYX_TEXT_SIZE];
    char revision[PYX_TEXT_SIZE];
    char speed[PYX_TEXT_SIZE];
    uint8_t reserved[1024];
} _PYX_UsbInterfaceInfo;

/* One camera of an enumeration; the transport parts stay zero for other camera types. */
typedef struct _PYX_DeviceInfo
{
    uint32_t cameraType; /* _PYX_ECameraType; 255 in a table slot without camera */
    uint8_t reserved1[20];
    char cameraKey[PYX_TEXT_SIZE];
    char cameraName[PYX_TEXT_SIZE]; /* the device user id */
    char serialNumber[PYX_TEXT_SIZE];
    char vendorName[PYX_TEXT_SIZE];
    char modelName[PYX_TEXT_SIZE];
    char manufactureInfo[PYX_TEXT_SIZE];
    char deviceVersion[PYX_TEXT_SIZE];
    uint8_t reserved2[1280];
    union
    {
        _PYX_GigECameraInfo gigeCameraInfo;
        _PYX_UsbCameraInfo usbCameraInfo;
    } cameraInfo;
    uint32_t interfaceType; /* _PYX_EInterfaceType */
    uint8_t reserved3[20];
    char interfaceName[PYX_TEXT_SIZE];
    uint8_t reserved4[1280];
    union
    {
        _PYX_GigEInterfaceInfo gigeInterfaceInfo;
        _PYX_UsbInterfaceInfo usbInterfaceInfo;
    } interfaceInfo;
} _PYX_DeviceInfo;

/* Filled by the enumeration functions; pDevInfo points into the library's table, valid until the next
   successful enumeration (read only). */
typedef struct _PYX_DeviceList
{
    uint32_t nDevNum; /* 0 to 100 */
    _PYX_DeviceInfo* pDevInfo;
} _PYX_DeviceList;

/* ---- events; each record is valid only during the callback ---- */

typedef struct _PYX_SConnectArg
{
    uint32_t event; /* 0 off line, 1 on line */
    uint8_t reserved[40];
} _PYX_SConnectArg;

typedef struct _PYX_SStreamArg
{
    uint32_t channel;
    uint64_t blockId;
    uint64_t timeStamp;
    uint32_t streamEventStatus; /* 5 (stream-channel error) is kept from the caller while automatic re-grab runs */
    uint32_t status;
    uint8_t reserved[40];
} _PYX_SStreamArg;

/* nParamCnt rows of 256 bytes; null when nParamCnt is 0. The rows belong to the handle. */
typedef struct _PYX_SParamUpdateArg
{
    uint8_t isPoll;
    uint8_t padding[3];
    uint8_t reserved[40];
    uint32_t nParamCnt;
    char (*pParamNameList)[PYX_TEXT_SIZE];
} _PYX_SParamUpdateArg;

typedef struct _PYX_SMsgChannelArg
{
    uint16_t eventId;
    uint16_t channelId;
    uint64_t blockId;
    uint64_t timeStamp;
    uint8_t reserved[32];
    uint32_t nParamCnt;
    char (*pParamNameList)[PYX_TEXT_SIZE];
} _PYX_SMsgChannelArg;

typedef void (*PYX_ConnectCallBack)(const _PYX_SConnectArg* pConnectArg, void* pUser);
typedef void (*PYX_StreamCallBack)(const _PYX_SStreamArg* pStreamArg, void* pUser);
typedef void (*PYX_ParamUpdateCallBack)(const _PYX_SParamUpdateArg* pParamUpdateArg, void* pUser);
typedef void (*PYX_MsgChannelCallBack)(const _PYX_SMsgChannelArg* pMsgChannelArg, void* pUser);

/* ---- device level ---- */

/* The features whose restoring failed in PYX_LoadDeviceCfg; rows from nParamCnt on are not written. */
typedef struct _PYX_ErrorList
{
    uint32_t nParamCnt; /* 0 to 128 */
    char paramNameList[PYX_MAX_ERROR_LIST_NUM][PYX_TEXT_SIZE];
} _PYX_ErrorList;

/* ---- grabbing ---- */

typedef struct _PYX_FrameInfo
{
    uint64_t blockId;
    uint32_t status;
    uint32_t width;
    uint32_t height;
    uint32_t size;        /* bytes of image data */
    uint32_t pixelFormat; /* _PYX_EPixelType */
    uint64_t timeStamp;
    uint32_t chunkCount;
    uint32_t paddingX;
    uint32_t paddingY;
    uint32_t recvFrameTime;
    uint8_t reserved[80];
} _PYX_FrameInfo;

/* A frame given to the caller; frameHandle keeps its buffer out of the stream until PYX_ReleaseFrame. */
typedef struct _PYX_Frame
{
    void* frameHandle; /* null when the record holds no frame */
    void* pData;
    _PYX_FrameInfo frameInfo;
    uint8_t reserved[40];
} _PYX_Frame;

typedef void (*PYX_FrameCallBack)(_PYX_Frame* pFrame, void* pUser);

/* Rows "Name Value:..." of one chunk, owned by the frame handle until the frame is released. */
typedef struct _PYX_ChunkDataInfo
{
    uint32_t chunkID;
    uint32_t nParamCnt;
    char (*pParamNameList)[PYX_TEXT_SIZE];
} _PYX_ChunkDataInfo;

/* Stream statistics; cameraType selects the layout. */
typedef struct _PYX_GigEStreamStatsInfo
{
    uint32_t lostPacket;
    uint32_t resendPacket;
    uint32_t resendRequest;
    uint32_t redundantPacket;
    uint32_t recoveredPacket;
    uint32_t invalidFormatPacket;
    uint8_t reserved1[16];
    uint32_t imageError;
    uint32_t lostPacketBlock;
    uint32_t dropFrame;
    uint32_t tooManyConsecutiveResendsBlock;
    uint32_t tooManyLostPacketBlock;
    uint32_t tooManyResendRequestRetryByPacket;
    uint32_t missingBlockID;
    uint8_t reserved2[16];
    uint32_t imageReceived;
    double fps;
    double bandwidth;
    uint8_t reserved3[16];
} _PYX_GigEStreamStatsInfo;

typedef struct _PYX_UsbStreamStatsInfo
{
    uint32_t imageError;
    uint32_t lostPacketBlock;
    uint32_t dropFrame;
    uint32_t missingBlockID;
    uint8_t reserved1[32];
    uint32_t imageReceived;
    uint8_t reserved2[4];
    double fps;
    double bandwidth;
    uint8_t reserved3[48];
} _PYX_UsbStreamStatsInfo;

typedef struct _PYX_StreamStatsInfo
{
    uint32_t cameraType; /* 0 GigE Vision layout; 1 and 3 USB3 Vision layout; otherwise nothing else set */
    uint8_t reserved[4];
    union
    {
        _PYX_GigEStreamStatsInfo gigeStatsInfo;
        _PYX_UsbStreamStatsInfo usbStatsInfo; /* also PCIe */
    } statsInfo;
} _PYX_StreamStatsInfo;

/* ---- image processing and recording ---- */

typedef struct _PYX_PixelConvertParam
{
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t ePixelFormat; /* _PYX_EPixelType of the source */
    const void* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t nPaddingX;
    uint32_t nPaddingY;
    uint32_t eBayerDemosaic;  /* handed to the conversion library unchanged */
    uint32_t eDstPixelFormat; /* Mono8, RGB8, BGR8 or BGRA8 */
    void* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstDataLen; /* out: bytes written */
} _PYX_PixelConvertParam;

/* After a rotation nWidth and nHeight hold the rotated image's size. */
typedef struct _PYX_RotateImageParam
{
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t ePixelFormat;   /* Mono8, RGB8 or BGR8 */
    uint32_t eRotationAngle; /* _PYX_ERotationAngle */
    const void* pSrcData;
    uint32_t nSrcDataLen;
    void* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstDataLen; /* out */
} _PYX_RotateImageParam;

typedef struct _PYX_FlipImageParam
{
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t ePixelFormat; /* Mono8, RGB8 or BGR8 */
    uint32_t eFlipType;    /* _PYX_EFlipType */
    const void* pSrcData;
    uint32_t nSrcDataLen;
    void* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstDataLen; /* out */
} _PYX_FlipImageParam;

/* A recording is H.264 video in an MP4 (eRecordFormat 0) or AVI (1) file; eRecordFormat alone chooses the
   container, whatever the file name's extension says, and an existing file is overwritten. nQuality 1 to
   100: 1 the smallest files, 56 the encoder's usual quality, 100 the best. Width and height are even. */
typedef struct _PYX_RecordParam
{
    uint32_t nWidth;
    uint32_t nHeight;
    float fFameRate;
    uint32_t nQuality;
    uint32_t eRecordFormat; /* handed to the recording library unchanged */
    const char* pRecordFilePath;
} _PYX_RecordParam;

typedef struct _PYX_RecordFrameInfoParam
{
    const void* pData;
    uint32_t nDataLen;
    uint32_t nPaddingX;
    uint32_t nPaddingY;
    uint32_t ePixelFormat;
} _PYX_RecordFrameInfoParam;

/* ---- features ---- */

typedef struct _PYX_String
{
    char str[PYX_TEXT_SIZE];
} _PYX_String;

typedef struct _PYX_EnumEntryInfo
{
    uint64_t value;
    char name[PYX_TEXT_SIZE];
} _PYX_EnumEntryInfo;

/* nEnumEntryBufferSize: in the bytes at pEnumEntryInfo, out the bytes needed (-109) or written (0). */
typedef struct _PYX_EnumEntryList
{
    uint32_t nEnumEntryBufferSize;
    _PYX_EnumEntryInfo* pEnumEntryInfo;
} _PYX_EnumEntryList;

/* The layouts are part of the binary interface. */
PYX_STATIC_ASSERT(sizeof(_PYX_GigECameraInfo) == 3096, "GigE camera part");
PYX_STATIC_ASSERT(offsetof(_PYX_GigECameraInfo, macAddress) == 20, "GigE camera part");
PYX_STATIC_ASSERT(offsetof(_PYX_GigECameraInfo, ipConfiguration) == 1300, "GigE camera part");
PYX_STATIC_ASSERT(sizeof(_PYX_UsbCameraInfo) == 3096, "USB3 camera part");
PYX_STATIC_ASSERT(offsetof(_PYX_UsbCameraInfo, driverInstalled) == 4, "USB3 camera part");
PYX_STATIC_ASSERT(offsetof(_PYX_UsbCameraInfo, configurationValid) == 24, "USB3 camera part");
PYX_STATIC_ASSERT(offsetof(_PYX_UsbCameraInfo, maxPower) == 1816, "USB3 camera part");
PYX_STATIC_ASSERT(sizeof(_PYX_GigEInterfaceInfo) == 2560, "GigE interface part");
PYX_STATIC_ASSERT(sizeof(_PYX_UsbInterfaceInfo) == 2560, "USB3 interface part");
PYX_STATIC_ASSERT(offsetof(_PYX_UsbInterfaceInfo, speed) == 1280, "USB3 interface part");
PYX_STATIC_ASSERT(sizeof(_PYX_DeviceInfo) == 10312, "device record");
PYX_STATIC_ASSERT(offsetof(_PYX_DeviceInfo, cameraKey) == 24, "device record");
PYX_STATIC_ASSERT(offsetof(_PYX_DeviceInfo, deviceVersion) == 1560, "device record");
PYX_STATIC_ASSERT(offsetof(_PYX_DeviceInfo, cameraInfo) == 3096, "device record");
PYX_STATIC_ASSERT(offsetof(_PYX_DeviceInfo, interfaceType) == 6192, "device record");
PYX_STATIC_ASSERT(offsetof(_PYX_DeviceInfo, interfaceName) == 6216, "device record");
PYX_STATIC_ASSERT(offsetof(_PYX_DeviceInfo, interfaceInfo) == 7752, "device record");
PYX_STATIC_ASSERT(sizeof(_PYX_DeviceList) == 16, "device list");
PYX_STATIC_ASSERT(offsetof(_PYX_DeviceList, pDevInfo) == 8, "device list");
PYX_STATIC_ASSERT(sizeof(_PYX_SConnectArg) == 44, "connection event");
PYX_STATIC_ASSERT(sizeof(_PYX_SStreamArg) == 72, "stream event");
PYX_STATIC_ASSERT(offsetof(_PYX_SStreamArg, blockId) == 8, "stream event");
PYX_STATIC_ASSERT(offsetof(_PYX_SStreamArg, streamEventStatus) == 24, "stream event");
PYX_STATIC_ASSERT(offsetof(_PYX_SStreamArg, status) == 28, "stream event");
PYX_STATIC_ASSERT(sizeof(_PYX_SParamUpdateArg) == 56, "parameter update event");
PYX_STATIC_ASSERT(offsetof(_PYX_SParamUpdateArg, nParamCnt) == 44, "parameter update event");
PYX_STATIC_ASSERT(offsetof(_PYX_SParamUpdateArg, pParamNameList) == 48, "parameter update event");
PYX_STATIC_ASSERT(sizeof(_PYX_SMsgChannelArg) == 72, "message-channel event");
PYX_STATIC_ASSERT(offsetof(_PYX_SMsgChannelArg, blockId) == 8, "message-channel event");
PYX_STATIC_ASSERT(offsetof(_PYX_SMsgChannelArg, nParamCnt) == 56, "message-channel event");
PYX_STATIC_ASSERT(offsetof(_PYX_SMsgChannelArg, pParamNameList) == 64, "message-channel event");
PYX_STATIC_ASSERT(sizeof(_PYX_ErrorList) == 32772, "error list");
PYX_STATIC_ASSERT(sizeof(_PYX_FrameInfo) == 136, "frame information");
PYX_STATIC_ASSERT(offsetof(_PYX_FrameInfo, timeStamp) == 32, "frame information");
PYX_STATIC_ASSERT(offsetof(_PYX_FrameInfo, recvFrameTime) == 52, "frame information");
PYX_STATIC_ASSERT(sizeof(_PYX_Frame) == 192, "frame");
PYX_STATIC_ASSERT(offsetof(_PYX_Frame, frameInfo) == 16, "frame");
PYX_STATIC_ASSERT(offsetof(_PYX_Frame, reserved) == 152, "frame");
PYX_STATIC_ASSERT(sizeof(_PYX_ChunkDataInfo) == 16, "chunk data");
PYX_STATIC_ASSERT(sizeof(_PYX_GigEStreamStatsInfo) == 120, "GigE stream statistics");
PYX_STATIC_ASSERT(offsetof(_PYX_GigEStreamStatsInfo, imageError) == 40, "GigE stream statistics");
PYX_STATIC_ASSERT(offsetof(_PYX_GigEStreamStatsInfo, imageReceived) == 84, "GigE stream statistics");
PYX_STATIC_ASSERT(offsetof(_PYX_GigEStreamStatsInfo, fps) == 88, "GigE stream statistics");
PYX_STATIC_ASSERT(sizeof(_PYX_UsbStreamStatsInfo) == 120, "USB3 stream statistics");
PYX_STATIC_ASSERT(offsetof(_PYX_UsbStreamStatsInfo, imageReceived) == 48, "USB3 stream statistics");
PYX_STATIC_ASSERT(offsetof(_PYX_UsbStreamStatsInfo, fps) == 56, "USB3 stream statistics");
PYX_STATIC_ASSERT(sizeof(_PYX_StreamStatsInfo) == 128, "stream statistics");
PYX_STATIC_ASSERT(offsetof(_PYX_StreamStatsInfo, statsInfo) == 8, "stream statistics");
PYX_STATIC_ASSERT(sizeof(_PYX_PixelConvertParam) == 64, "pixel conversion");
PYX_STATIC_ASSERT(offsetof(_PYX_PixelConvertParam, pSrcData) == 16, "pixel conversion");
PYX_STATIC_ASSERT(offsetof(_PYX_PixelConvertParam, eDstPixelFormat) == 40, "pixel conversion");
PYX_STATIC_ASSERT(offsetof(_PYX_PixelConvertParam, pDstBuf) == 48, "pixel conversion");
PYX_STATIC_ASSERT(offsetof(_PYX_PixelConvertParam, nDstDataLen) == 60, "pixel conversion");
PYX_STATIC_ASSERT(sizeof(_PYX_RotateImageParam) == 48, "rotation");
PYX_STATIC_ASSERT(offsetof(_PYX_RotateImageParam, pDstBuf) == 32, "rotation");
PYX_STATIC_ASSERT(offsetof(_PYX_RotateImageParam, nDstDataLen) == 44, "rotation");
PYX_STATIC_ASSERT(sizeof(_PYX_FlipImageParam) == 48, "flip");
PYX_STATIC_ASSERT(offsetof(_PYX_FlipImageParam, eFlipType) == 12, "flip");
PYX_STATIC_ASSERT(sizeof(_PYX_RecordParam) == 32, "recording");
PYX_STATIC_ASSERT(offsetof(_PYX_RecordParam, pRecordFilePath) == 24, "recording");
PYX_STATIC_ASSERT(sizeof(_PYX_RecordFrameInfoParam) == 24, "recorded frame");
PYX_STATIC_ASSERT(offsetof(_PYX_RecordFrameInfoParam, ePixelFormat) == 20, "recorded frame");
PYX_STATIC_ASSERT(sizeof(_PYX_String) == 256, "text");
PYX_STATIC_ASSERT(sizeof(_PYX_EnumEntryInfo) == 264, "enumeration entry");
PYX_STATIC_ASSERT(sizeof(_PYX_EnumEntryList) == 16, "enumeration entry list");
PYX_STATIC_ASSERT(offsetof(_PYX_EnumEntryList, pEnumEntryInfo) == 8, "enumeration entry list");

/* ---- enumeration and handles ---- */

/* Discovers the cameras of the kinds in nInterfaceType (0: all) into the library's table of 100. */
DADAD_EXTERN_C DADAD_API int32_t PYX_EnumDevices(_PYX_DeviceList* pDeviceList, uint32_t nInterfaceType);
/* Unicast discovery of one GigE Vision camera; a text past 15 characters is cut to 15. */
DADAD_EXTERN_C DADAD_API int32_t PYX_EnumDevicesByUnicast(_PYX_DeviceList* pDeviceList, const char* pIpAddress);
/* One handle per camera key: a second creation for the same camera gives the same value. */
DADAD_EXTERN_C DADAD_API int32_t PYX_CreateHandle(void** handle, int32_t mode, void* pIdentifier);
/* Stops grabbing, ends a running reconnection, drops the subscriptions and disconnects; no gate. */
DADAD_EXTERN_C DADAD_API int32_t PYX_DestroyHandle(void* handle);
/* The library's version text (library-owned). */
DADAD_EXTERN_C DADAD_API const char* PYX_GetVersion(void);

/* ---- events: a null function deregisters; registering a connection function turns automatic
   reconnection and re-grab off until the next open ----
   With a connection function the application reconnects itself: on "online" (event 1) it calls
   PYX_Close, PYX_Open and PYX_StartGrabbing again (preferably from a thread of its own; the callback may
   do it too). Without one, the handle does this itself after every "offline" and "online". */

DADAD_EXTERN_C DADAD_API int32_t PYX_SubscribeConnectArg(void* handle, PYX_ConnectCallBack proc, void* pUser);
DADAD_EXTERN_C DADAD_API int32_t PYX_SubscribeStreamArg(void* handle, PYX_StreamCallBack proc, void* pUser);
DADAD_EXTERN_C DADAD_API int32_t PYX_SubscribeParamUpdateArg(void* handle, PYX_ParamUpdateCallBack proc, void* pUser);
DADAD_EXTERN_C DADAD_API int32_t PYX_SubscribeMsgChannelArg(void* handle, PYX_MsgChannelCallBack proc, void* pUser);

/* ---- device level ---- */

DADAD_EXTERN_C DADAD_API int32_t PYX_Open(void* handle);
DADAD_EXTERN_C DADAD_API int32_t PYX_OpenEx(void* handle, uint32_t accessPermission);
DADAD_EXTERN_C DADAD_API bool PYX_IsOpen(void* handle);
DADAD_EXTERN_C DADAD_API int32_t PYX_Close(void* handle);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetDeviceInfo(void* handle, _PYX_DeviceInfo* pDevInfo);
/* *pLength: in the bytes asked for, out the bytes moved. */
DADAD_EXTERN_C DADAD_API int32_t PYX_ReadUARTData(void* handle, void* pBuffer, uint32_t* pLength);
DADAD_EXTERN_C DADAD_API int32_t PYX_WriteUARTData(void* handle, const void* pBuffer, uint32_t* pLength);
DADAD_EXTERN_C DADAD_API int32_t PYX_ReadUserPrivateData(void* handle, void* pBuffer, uint32_t* pLength);
DADAD_EXTERN_C DADAD_API int32_t PYX_WriteUserPrivateData(void* handle, const void* pBuffer, uint32_t* pLength);
DADAD_EXTERN_C DADAD_API int32_t PYX_SaveDeviceCfg(void* handle, const char* pFullFileName);
DADAD_EXTERN_C DADAD_API int32_t PYX_LoadDeviceCfg(void* handle, const char* pFullFileName, _PYX_ErrorList* pErrorList);
DADAD_EXTERN_C DADAD_API int32_t PYX_DownLoadGenICamXML(void* handle, const char* pFullFileName);
/* Subnet mask and gateway are both given or both null. */
DADAD_EXTERN_C DADAD_API int32_t PYX_GIGE_ForceIpAddress(void* handle, const char* pIpAddress, const char* pSubnetMask,
                                                         const char* pGateway);
DADAD_EXTERN_C DADAD_API int32_t PYX_GIGE_GetAccessPermission(void* handle, uint32_t* pAccessPermission);
DADAD_EXTERN_C DADAD_API int32_t PYX_GIGE_SetAnswerTimeout(void* handle, uint32_t timeout);

/* ---- grabbing and frames ---- */

DADAD_EXTERN_C DADAD_API int32_t PYX_StartGrabbing(void* handle);
/* maxImagesGrabbed 0: no limit; with a limit, frames stop coming after that many (by PYX_GetFrame and by
   callback) while PYX_IsGrabbing stays true until PYX_StopGrabbing. */
DADAD_EXTERN_C DADAD_API int32_t PYX_StartGrabbingEx(void* handle, uint64_t maxImagesGrabbed, uint32_t strategy);
DADAD_EXTERN_C DADAD_API int32_t PYX_StopGrabbing(void* handle);
DADAD_EXTERN_C DADAD_API bool PYX_IsGrabbing(void* handle);
/* Frames go to proc on the handle's own thread while grabbing; null detaches. The frame record belongs to
   the library and is valid only during the call: the callback does not release it (PYX_CloneFrame keeps a
   copy). */
DADAD_EXTERN_C DADAD_API int32_t PYX_AttachGrabbing(void* handle, PYX_FrameCallBack proc, void* pUser);
/* The caller owns the frame until PYX_ReleaseFrame. */
DADAD_EXTERN_C DADAD_API int32_t PYX_GetFrame(void* handle, _PYX_Frame* pFrame, uint32_t timeout);
DADAD_EXTERN_C DADAD_API int32_t PYX_ReleaseFrame(void* handle, _PYX_Frame* pFrame);
DADAD_EXTERN_C DADAD_API int32_t PYX_CloneFrame(void* handle, const _PYX_Frame* pFrame, _PYX_Frame* pCloneFrame);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetChunkDataByIndex(void* handle, const _PYX_Frame* pFrame, uint32_t index,
                                                         _PYX_ChunkDataInfo* pChunkDataInfo);
/* Fills cameraType and the counters of the camera's transport. */
DADAD_EXTERN_C DADAD_API int32_t PYX_GetStatisticsInfo(void* handle, _PYX_StreamStatsInfo* pStreamStatsInfo);
DADAD_EXTERN_C DADAD_API int32_t PYX_ResetStatisticsInfo(void* handle);
DADAD_EXTERN_C DADAD_API int32_t PYX_SetBufferCount(void* handle, uint32_t nSize);
DADAD_EXTERN_C DADAD_API int32_t PYX_ClearFrameBuffer(void* handle);
DADAD_EXTERN_C DADAD_API int32_t PYX_GIGE_SetInterPacketTimeout(void* handle, uint32_t nTimeout);
DADAD_EXTERN_C DADAD_API int32_t PYX_GIGE_SetSingleResendMaxPacketNum(void* handle, uint32_t maxPacketNum);
DADAD_EXTERN_C DADAD_API int32_t PYX_GIGE_SetMaxLostPacketNum(void* handle, uint32_t maxLostPacketNum);
/* nNum 5 to 256 request blocks of nSize 8 to 512. */
DADAD_EXTERN_C DADAD_API int32_t PYX_USB_SetUrbTransfer(void* handle, uint32_t nNum, uint32_t nSize);

/* ---- image processing and recording ---- */

DADAD_EXTERN_C DADAD_API int32_t PYX_PixelConvert(void* handle, _PYX_PixelConvertParam* pstPixelConvertParam);
DADAD_EXTERN_C DADAD_API int32_t PYX_RotateImage(void* handle, _PYX_RotateImageParam* pstRotateImageParam);
DADAD_EXTERN_C DADAD_API int32_t PYX_FlipImage(void* handle, _PYX_FlipImageParam* pstFlipImageParam);
DADAD_EXTERN_C DADAD_API int32_t PYX_OpenRecord(void* handle, _PYX_RecordParam* pstRecordParam);
DADAD_EXTERN_C DADAD_API int32_t PYX_InputOneFrame(void* handle, _PYX_RecordFrameInfoParam* pstRecordFrameInfoParam);
DADAD_EXTERN_C DADAD_API int32_t PYX_CloseRecord(void* handle);

/* ---- features by name ---- */

DADAD_EXTERN_C DADAD_API bool PYX_FeatureIsAvailable(void* handle, const char* pFeatureName);
DADAD_EXTERN_C DADAD_API bool PYX_FeatureIsReadable(void* handle, const char* pFeatureName);
DADAD_EXTERN_C DADAD_API bool PYX_FeatureIsWriteable(void* handle, const char* pFeatureName);
DADAD_EXTERN_C DADAD_API bool PYX_FeatureIsStreamable(void* handle, const char* pFeatureName);
DADAD_EXTERN_C DADAD_API bool PYX_FeatureIsValid(void* handle, const char* pFeatureName);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetIntFeatureValue(void* handle, const char* pFeatureName, int64_t* pIntValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetIntFeatureMin(void* handle, const char* pFeatureName, int64_t* pIntValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetIntFeatureMax(void* handle, const char* pFeatureName, int64_t* pIntValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetIntFeatureInc(void* handle, const char* pFeatureName, int64_t* pIntValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_SetIntFeatureValue(void* handle, const char* pFeatureName, int64_t intValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetDoubleFeatureValue(void* handle, const char* pFeatureName,
                                                           double* pDoubleValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetDoubleFeatureMin(void* handle, const char* pFeatureName, double* pDoubleValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetDoubleFeatureMax(void* handle, const char* pFeatureName, double* pDoubleValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_SetDoubleFeatureValue(void* handle, const char* pFeatureName, double doubleValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetBoolFeatureValue(void* handle, const char* pFeatureName, bool* pBoolValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_SetBoolFeatureValue(void* handle, const char* pFeatureName, bool boolValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetEnumFeatureValue(void* handle, const char* pFeatureName, uint64_t* pEnumValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_SetEnumFeatureValue(void* handle, const char* pFeatureName, uint64_t enumValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetEnumFeatureSymbol(void* handle, const char* pFeatureName,
                                                          _PYX_String* pEnumSymbol);
DADAD_EXTERN_C DADAD_API int32_t PYX_SetEnumFeatureSymbol(void* handle, const char* pFeatureName,
                                                          const char* pEnumSymbol);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetEnumFeatureEntryNum(void* handle, const char* pFeatureName,
                                                            uint32_t* pEntryNum);
DADAD_EXTERN_C DADAD_API int32_t PYX_GetEnumFeatureEntrys(void* handle, const char* pFeatureName,
                                                          _PYX_EnumEntryList* pEnumEntryList);
/* Integer features shown as an address or a hexadecimal number take the dotted IPv4 form. */
DADAD_EXTERN_C DADAD_API int32_t PYX_GetStringFeatureValue(void* handle, const char* pFeatureName,
                                                           _PYX_String* pStringValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_SetStringFeatureValue(void* handle, const char* pFeatureName,
                                                           const char* pStringValue);
DADAD_EXTERN_C DADAD_API int32_t PYX_ExecuteCommandFeature(void* handle, const char* pFeatureName);

/* ---- registers and memory: no gate, no open check; a register's bytes in *pRegValue are in the
   device's byte order ---- */

DADAD_EXTERN_C DADAD_API int32_t PYX_InternalReadReg(void* handle, uint64_t regAddress, uint64_t* pRegValue,
                                                     uint32_t* pLength);
DADAD_EXTERN_C DADAD_API int32_t PYX_InternalWriteReg(void* handle, uint64_t regAddress, uint64_t regValue,
                                                      uint32_t* pLength);
DADAD_EXTERN_C DADAD_API int32_t PYX_InternalReadMemory(void* handle, uint64_t regAddress, void* pBuffer,
                                                        uint32_t* pLength);
DADAD_EXTERN_C DADAD_API int32_t PYX_InternalWriteMemory(void* handle, uint64_t regAddress, const void* pBuffer,
                                                         uint32_t* pLength);
