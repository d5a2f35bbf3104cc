/* The user-mode interface of the GigE filter driver behind "/dev/universalEthernet": the records and
   requests exchanged with the driver and the exported functions over a card's handle. */
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include <Infra/Export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* For a bound card: the file descriptor of the opened device node (its low 32 bits). */
typedef void* HANDLE;

#define UNIVERSAL_ETHERNET_NODE "/dev/universalEthernet"
#define FILTER_MAX_BUFFERS 32

/* Driver requests: ioctls of type 'M', read-write, on the card's descriptor. */
#define FILTER_IOC_SET_ETHERNET 0xC0384D01u       /* EtherNet_Info */
#define FILTER_IOC_SET_FRAME 0xC0184D02u          /* Frame_Info */
#define FILTER_IOC_SET_PACKET 0xC0104D03u         /* Packet_Info */
#define FILTER_IOC_SET_RESEND 0xC0044D04u         /* uint32_t: 1 resend on, 0 off */
#define FILTER_IOC_ALLOC_BUFFER 0xC0144D05u       /* Buffer_Info: index in; size and offset out */
#define FILTER_IOC_FREE_BUFFER 0xC0044D06u        /* uint32_t buffer index */
#define FILTER_IOC_FREE_FOR_RESIZE 0xC0044D07u    /* uint32_t buffer index */
#define FILTER_IOC_SET_CAPTURE 0xC0044D09u        /* uint32_t: 1 capture on, 0 off */
#define FILTER_IOC_RELEASE_BUFFER 0xC0044D0Au     /* uint32_t buffer index: a filled buffer given back */
#define FILTER_IOC_GET_LOST_FRAMES 0xC0044D0Bu    /* uint32_t out */
#define FILTER_IOC_SET_STREAM_CONTROL 0xC0404D0Cu /* StreamControlInfo */
#define FILTER_IOC_GET_STREAM_CONTROL 0xC0404D0Du /* StreamControlInfo out */
#define FILTER_IOC_GET_STATISTICS 0xC0804D0Eu     /* StreamStatistics_Info out */
#define FILTER_IOC_RESET_STATISTICS 0xC0804D0Fu   /* 128 zero bytes */
#define FILTER_IOC_WAIT_EVENT 0xC0404D10u         /* Event_Info out: the next stream event, or a time-out */
#define FILTER_IOC_SET_STRATEGY 0xC0044D11u       /* uint32_t grab strategy 0..3 */
#define FILTER_IOC_BUFFER_MAPPED 0xC0044D12u      /* uint32_t buffer index: the resized buffer is mapped */
#define FILTER_IOC_WAIT_FRESH 0xC0044D13u         /* Fresh_Info out (12 bytes): a resize report, or a time-out */
#define FILTER_IOC_SET_MAX_RESEND 0xC0044D14u     /* uint32_t: most consecutive packets in one resend */
#define FILTER_IOC_SET_MAX_LOST 0xC0044D15u       /* uint32_t: most lost packets per frame */
#define FILTER_IOC_CLEAR_BUFFERS 0xC0044D16u      /* uint32_t 0: drop all filled buffers */

/* Records exchanged with the driver: little-endian, natural alignment. */

typedef struct EtherNet_Info
{
    char etherName[16];
    uint32_t srcIpAddr; /* network byte order */
    uint8_t srcMacAddr[8];
    uint32_t srcRecPort; /* the stream socket's UDP port */
    uint32_t srcSendPort;
    uint32_t dstIpAddr;
    uint8_t dstMacAddr[8];
    uint32_t dstRecPort;
    uint32_t dstSendPort;
} EtherNet_Info;

typedef struct Frame_Info
{
    uint32_t type;
    uint32_t channel; /* stream channel index */
    uint32_t index;
    uint32_t size;  /* frame bytes */
    uint32_t total; /* buffer count, at most 32 */
    uint32_t headerLen;
} Frame_Info;

typedef struct Packet_Info
{
    uint32_t size; /* UDP payload bytes of a stream packet */
    uint32_t total;
    uint32_t headerLen;
    uint32_t index;
} Packet_Info;

typedef struct Buffer_Info
{
    uint32_t index;
    uint32_t size;
    uint32_t offset;
    uint32_t frameIdL;
    uint32_t frameIdH;
} Buffer_Info;

/* read() from the device node: the next filled buffer. */
typedef struct Data_Recv_Info
{
    uint32_t timeout;        /* ms, in */
    Buffer_Info tBufferItem; /* out: the buffer's index and the offset of its DataItem in it */
} Data_Recv_Info;

/* Written by the driver inside a filled buffer. Offsets count from the start of the item; leader and
   trailer are whole GVSP packets, header included. */
typedef struct DataItem
{
    uint32_t leaderOffset;
    uint32_t leaderLength;
    uint32_t payloadOffset;
    uint32_t payloadLength;
    uint32_t trailerOffset;
    uint32_t trailerLength;
    uint64_t blockId;
    uint64_t timestamp;
    uint16_t gvspStatus;
    uint16_t frameStatus;
    uint32_t frameTime;
    uint32_t reserved[4]; /* reserved[0]: the buffer index */
} DataItem;

typedef struct StreamControlInfo
{
    uint32_t interPacketTimeout; /* ms */
    uint32_t reserved[15];
} StreamControlInfo;

/* The driver's Event_Info. */
typedef struct StreamEventInfo
{
    uint32_t type; /* an EStackStreamEventStatus value */
    uint32_t channel;
    uint64_t blockId;
    uint64_t timeStamp;
    uint32_t status;
    uint32_t reserved[9];
} StreamEventInfo;
typedef StreamEventInfo Event_Info;

/* The driver's statistics. */
typedef struct StreamStatistics_Info
{
    uint32_t lostPacket;
    uint32_t resendPacket;
    uint32_t resendRequest;
    uint32_t redundantPacket;
    uint32_t recoveredPacket;
    uint32_t invalidFormatPacket;
    uint32_t resultImageError;
    uint32_t resultLostPacket;
    uint32_t resultDropFrame;
    uint32_t resultTooManyConsecutiveResends;
    uint32_t resultTooManyLostPacket;
    uint32_t resultTooManyResendRequestRetryByPacket;
    uint32_t resultMissingBlockID;
    uint32_t resultReceived;
    uint64_t fps;       /* frames per second x 100 */
    uint64_t bandwidth; /* bytes per second x 100 */
    uint32_t reserved[14];
} StreamStatistics_Info;

/* The caller's statistics. */
typedef struct StreamStatistics
{
    uint32_t lostPacket;
    uint32_t resendPacket;
    uint32_t resendRequest;
    uint32_t redundantPacket;
    uint32_t recoveredPacket;
    uint32_t invalidFormatPacket;
    uint32_t resultImageError;
    uint32_t resultLostPacket;
    uint32_t resultDropFrame;
    uint32_t resultTooManyConsecutiveResends;
    uint32_t resultTooManyLostPacket;
    uint32_t resultTooManyResendRequestRetryByPacket;
    uint32_t resultMissingBlockID;
    uint32_t resultReceived;
    double fps;
    double bandwidth; /* Mbit/s */
    uint32_t reserved[14];
} StreamStatistics;

typedef struct Fresh_Info
{
    uint32_t index;
    uint32_t currSize;
    uint32_t freshSize;
} Fresh_Info;

typedef struct FilterInfo
{
    uint32_t frameSize;
    uint32_t frameCount; /* buffers to map; more than 32 are cut to 32 */
    uint32_t packetSize; /* UDP payload bytes */
    uint16_t streamChannel;
    uint16_t resendPort;
    uint32_t reserved[12];
} FilterInfo;

typedef enum EGrabStrategyTag
{
    grabStrartegySequential = 0,
    grabStrartegyLatestImage = 1,
    grabStrartegyUpcomingImage = 2,
    grabStrartegyDropLatestImage = 3,
    grabStrartegyUndefined = 4
} EGrabStrategy;

/* Called on the card's event thread with each stream event the driver reports. */
typedef void (*StreamEventCallback)(HANDLE handle, StreamEventInfo* event, void* pUserData);

/* What the library keeps per bound card (in its card list, netCardList.h). */
typedef struct Event_Callback
{
    HANDLE handle;
    StreamEventCallback callback;
    void* pUserData;
} Event_Callback;

typedef struct Buffer_List
{
    Buffer_Info tMemItem;
    void* pBuffer; /* its mapped address, or null */
} Buffer_List;

typedef struct User_Info
{
    bool threadProcess;    /* the worker threads are to run */
    pthread_t eventThread; /* 0: none */
    pthread_t freshThread; /* 0: none */
    Event_Callback tEventCallback;
    uint32_t resendStatus; /* resend switched on */
    Buffer_List atBufferList[FILTER_MAX_BUFFERS];
} User_Info;

/* Every function returns false (0) on failure, with a line on standard error. A handle is valid from
   bindFilter to unbindFilter; the calls for one handle come from one thread at a time (the event and
   fresh threads aside), and unbindFilter must not race another call for the same handle. */

/* Whether a card with this MAC exists and the driver's node is there. */
DADAD_API bool isDriverInstalled(uint8_t* macAddress);
/* Opens the node for the card with this MAC and binds the driver to it for the stream socket's port. */
DADAD_API bool bindFilter(uint8_t* macAddress, uint16_t port, HANDLE* pHandle);
/* Frame size and buffer count (maps the buffers when they change) and packet size. */
DADAD_API bool setFilterInfo(HANDLE handle, FilterInfo* ptFilterInfo);
/* Switches resend on (true); switching off happens in stopFilter. */
DADAD_API bool setNeedResend(HANDLE handle, bool needResend);
/* The next filled buffer within timeout ms; it is the caller's until releaseDataItem. The item's parts
   lie within its buffer (an item that claims otherwise is given back and refused). */
DADAD_API bool getDataItem(HANDLE handle, uint32_t timeout, DataItem** pPData);
DADAD_API bool releaseDataItem(HANDLE handle, DataItem* pData);
DADAD_API bool getLostFrameCount(HANDLE handle, uint32_t* pLostFrameCount);
/* Grab strategy (values above 2 send 3), capture on, and the card's event and fresh threads. */
DADAD_API bool startFilter(HANDLE handle, EGrabStrategy grabStrategy);
/* Capture off, resend off when it was on, and the threads joined (also when a request failed). */
DADAD_API bool stopFilter(HANDLE handle);
/* Stops the threads if they still run, unmaps and frees the buffers, closes the node. */
DADAD_API bool unbindFilter(HANDLE handle);
DADAD_API bool getStreamControlInfo(HANDLE handle, StreamControlInfo* ptStreamControlInfo);
DADAD_API bool setStreamControlInfo(HANDLE handle, StreamControlInfo* ptStreamControlInfo);
/* Stored for the event thread; null stops the calls. */
DADAD_API bool setStreamEventCallback(HANDLE handle, StreamEventCallback callback, void* pUserData);
/* fps in frames per second, bandwidth in Mbit/s. */
DADAD_API bool getStreamStatistics(HANDLE handle, StreamStatistics* pStreamStatistics);
DADAD_API bool resetStreamStatistics(HANDLE handle);
DADAD_API bool setSingleResendMaxPacketNum(HANDLE handle, uint32_t packetNum);
DADAD_API bool setMaxLostPacketNum(HANDLE handle, uint32_t lostPacketNum);
/* Does nothing. */
DADAD_API bool setResendRequestRetryByPacket(HANDLE handle, uint32_t retryTimes);
DADAD_API bool clearFrameBuffer(HANDLE handle);
/* "2.0.0.157608", in a static buffer. */
DADAD_API const char* getVersion(void);
/* "2.0.0.167744" when the node exists, else null. */
DADAD_API const char* getDriverVersion(void);

/* The steps of the functions above, exported as they are. total is at most 32. */
DADAD_API bool mmapBuffers(int32_t handleFd, User_Info* ptUserInfo, uint32_t total);
DADAD_API bool munmapBuffers(int32_t handleFd, User_Info* ptUserInfo, uint32_t total);
DADAD_API void Buffer_GetBufferFresh(HANDLE handle, User_Info* ptUserInfo, Fresh_Info* ptFreshReportItem);
DADAD_API void eventThreadProcess(HANDLE handle);
DADAD_API void freshThreadProcess(HANDLE handle);

#ifdef __cplusplus
}
#endif
