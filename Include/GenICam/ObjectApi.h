/* The object C interface: the library's objects as structures of function pointers, the records that cross
   it, its enumerations and every exported constructor.
   Every structure is an array of 64-bit slots: slot 0 `priv` (the library's body, null once emptied), slot 1
   `addRef`, slot 2 `release`, then the type's operations, then reserved slots up to its fixed size. Each
   operation takes the structure itself as its first argument. The library allocates the structures; the
   caller frees them only through their own `release`.
   Results: operations answer 0 for success and -1 for failure; yes/no queries 0 for yes and -1 for no;
   value getters 0 (or the value their comment names) on failure; text getters null on failure. Every
   refusal writes one log line at priority 300. Texts are 256-byte rows of at most 255 characters and a
   terminating zero unless a comment says otherwise. All integers are little-endian. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <Infra/Export.h>

#ifdef __cplusplus
#include <GenICam/Camera.h>
#include <GenICam/ParamerterNode.h>
/* The C++ half of a pair: the text must be a string literal, because static_assert takes nothing
   else here, and the layout checks at the end build it by joining the stringified type name to a
   fixed phrase. */
#define GENICAM_STATIC_ASSERT(condition, text) static_assert(condition, text)
/* An enumeration that carries any 32-bit code a caller passes, also one it does not name: the C++ side of
   the library reads such values without undefined behaviour. */
#define GENICAM_ANY_CODE : int32_t
#else
/* _Static_assert is the C11 keyword, so a C program that includes this needs a compiler that knows
   it. The checks then run in the caller's own build too: a caller compiled with other packing or
   pointer sizes stops at compile time instead of calling through wrong slots. */
#define GENICAM_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#define GENICAM_ANY_CODE
#endif

/* The row width of every text table that crosses the interface. It is also the stride of the
   two-dimensional arguments such as pErrorList and pSymbolList, so a caller's array must be
   declared with this second dimension: row 2 starts at byte 512. Changing it moves nearly every
   offset asserted at the end. */
#define GENICAM_TEXT_SIZE 256
/* The capacity of the system's two tables, the camera structures of discovery and the records of
   enumDevicesInfo. At 8256 bytes a record, the second one takes 825,600 bytes. */
#define GENICAM_MAX_CAMERA_NUM 100
/* The rows in the two event records that carry names. 1000 rows of 256 bytes make 256,000 bytes,
   which is nearly the whole size of both records, so another value here breaks their asserted
   sizes. */
#define GENICAM_MAX_PARAM_NAME_NUM 1000

/* The names come before the bodies because each structure's operations take a pointer to that same
   structure, and C needs the typedef to write the type without the word struct. Operations of one
   type also name others, as discovery does with GENICAM_Camera. */
typedef struct GENICAM_System GENICAM_System;
typedef struct GENICAM_Camera GENICAM_Camera;
typedef struct GENICAM_StreamSource GENICAM_StreamSource;
typedef struct GENICAM_Frame GENICAM_Frame;
typedef struct GENICAM_EventSubscribe GENICAM_EventSubscribe;
typedef struct GENICAM_IntNode GENICAM_IntNode;
typedef struct GENICAM_DoubleNode GENICAM_DoubleNode;
typedef struct GENICAM_EnumNode GENICAM_EnumNode;
typedef struct GENICAM_StringNode GENICAM_StringNode;
typedef struct GENICAM_CmdNode GENICAM_CmdNode;
typedef struct GENICAM_BoolNode GENICAM_BoolNode;
typedef struct GENICAM_AcquisitionControl GENICAM_AcquisitionControl;
typedef struct GENICAM_AnalogControl GENICAM_AnalogControl;
typedef struct GENICAM_DeviceControl GENICAM_DeviceControl;
typedef struct GENICAM_DigitalIOControl GENICAM_DigitalIOControl;
typedef struct GENICAM_ImageFormatControl GENICAM_ImageFormatControl;
typedef struct GENICAM_ISPControl GENICAM_ISPControl;
typedef struct GENICAM_TransportLayerControl GENICAM_TransportLayerControl;
typedef struct GENICAM_UserSetControl GENICAM_UserSetControl;
typedef struct GENICAM_GigECamera GENICAM_GigECamera;
typedef struct GENICAM_GigEInterface GENICAM_GigEInterface;
typedef struct GENICAM_UsbCamera GENICAM_UsbCamera;
typedef struct GENICAM_UsbInterface GENICAM_UsbInterface;
typedef struct GENICAM_CLCamera GENICAM_CLCamera;
typedef struct GENICAM_CLInterface GENICAM_CLInterface;

/* ---- enumerations ---- */

/* Transport selector of enumDevicesInfo and discovery; also the camera type codes of cameraType. */
typedef enum GENICAM_EProtocolType
{
    /* These numbers equal the answers of CIntegratedCamera::getType. There is no code 4, so the
       values cannot be used as a dense array index. */
    GENICAM_PROTOCOL_TYPE_GIGE = 0,
    GENICAM_PROTOCOL_TYPE_USB3 = 1,
    GENICAM_PROTOCOL_TYPE_CL = 2,
    GENICAM_PROTOCOL_TYPE_PCIE = 3,
    GENICAM_PROTOCOL_TYPE_GENTL = 5, /* a camera type only: discovery refuses it */
    /* Has two meanings by direction: passed in, it asks for every transport; read from a record,
       it marks a row without a camera. GENICAM_Camera's getType answers -1 instead when it fails. */
    GENICAM_PROTOCOL_TYPE_ALL = 255  /* discovery of every transport; cameraType of an empty record */
} GENICAM_EProtocolType;

typedef enum GENICAM_EDiscoveryMode
{
    /* Used by enumDevicesInfoEx alone; enumDevicesInfo and discovery have no mode argument. */
    GENICAM_DISCOVERY_MODE_BROADCAST = 0, /* on every network card */
    GENICAM_DISCOVERY_MODE_UNICAST = 1,   /* to the address of GENICAM_DiscoveryModeInfo */
    GENICAM_DISCOVERY_MODE_EXTENDED = 2
} GENICAM_EDiscoveryMode;

/* The access asked for at connect and the access a GigE Vision camera reports. */
typedef enum GENICAM_ECameraAccessPermission
{
    /* The numbers match CIntegratedCamera::ECameraAccessPermission value for value. A record
       stores the code as a plain uint32_t, and an empty record holds 0xFFFFFFFF there, which is
       none of the codes listed here. */
    GENICAM_ACCESS_PERMISSION_OPEN = 0,
    GENICAM_ACCESS_PERMISSION_EXCLUSIVE = 1,
    GENICAM_ACCESS_PERMISSION_CONTROL = 2,
    GENICAM_ACCESS_PERMISSION_CONTROL_WITH_SWITCHOVER = 3,
    GENICAM_ACCESS_PERMISSION_UNREACHABLE = 254, /* an answer only: it cannot be read */
    GENICAM_ACCESS_PERMISSION_UNDEFINED = 255
} GENICAM_ECameraAccessPermission;

typedef enum GENICAM_EGrabStrategy
{
    /* The numbers match CIntegratedCamera::EGrabStrategy value for value; startGrabbing takes one
       of them beside the image limit. */
    GENICAM_GRAB_STRATEGY_SEQUENTIAL = 0,
    GENICAM_GRAB_STRATEGY_LATEST_IMAGE = 1,
    GENICAM_GRAB_STRATEGY_UPCOMING_IMAGE = 2,
    GENICAM_GRAB_STRATEGY_DROP_LATEST_IMAGE = 3,
    GENICAM_GRAB_STRATEGY_UNDEFINED = 4
} GENICAM_EGrabStrategy;

/* Payload kinds of a frame; other values are further kinds the transport reported. */
typedef enum GENICAM_EPayloadType
{
    GENICAM_PAYLOAD_TYPE_IMAGE = 1,
    GENICAM_PAYLOAD_TYPE_CHUNK = 4,
    /* The largest enumerator also sets how wide the type is in C++: 0x8001 needs 16 bits, so any
       code up to 0xFFFF is a proper value of this enumeration, which leaves room for the further
       payload kinds. */
    GENICAM_PAYLOAD_TYPE_UNDEFINED = 0x8001
} GENICAM_EPayloadType;

/* The fixed 32-bit base matters in C++. With enumerators 0 to 3 and no base, the type would hold
   just the values 0 to 3, and reading a caller's 7 would be undefined; with the base, 7 arrives as
   7 and can be refused. In C the base is left out and the size check near the end holds the width
   at four bytes. */
typedef enum GENICAM_EConfigSet GENICAM_ANY_CODE
{
    GENICAM_CONFIG_SET_DEFAULT = 0,   /* "Default" */
    GENICAM_CONFIG_SET_USER_SET1 = 1, /* "UserSet1" */
    GENICAM_CONFIG_SET_USER_SET2 = 2, /* "UserSet2" */
    GENICAM_CONFIG_SET_NONE = 3       /* an answer only: no valid set */
} GENICAM_EConfigSet;

/* Camera Link frame-grabber board types; any other code is handed to the grabber unchanged. */
typedef enum GENICAM_EInterfaceType GENICAM_ANY_CODE
{
    /* The codes are not dense: they run from 0 to 15, from 20 to 24, and then 50. With a highest
       enumerator of 50 and no fixed base, C++ would guarantee values up to 63 at most, so it is
       the base that lets an unlisted board code such as 200 pass through intact. */
    GENICAM_BOARD_GRABLINK0 = 0,
    GENICAM_BOARD_GRABLINK1 = 1,
    GENICAM_BOARD_GRABLINK2 = 2,
    GENICAM_BOARD_GRABLINK3 = 3,
    GENICAM_BOARD_GRABLINK4 = 4,
    GENICAM_BOARD_RADIENT_EVCL = 5,
    GENICAM_BOARD_SOLIOS0 = 6,
    GENICAM_BOARD_SOLIOS1 = 7,
    GENICAM_BOARD_SOLIOS2 = 8,
    GENICAM_BOARD_SOLIOS3 = 9,
    GENICAM_BOARD_XTIUM_CL0 = 10,
    GENICAM_BOARD_XTIUM_CL1 = 11,
    GENICAM_BOARD_XTIUM_CL2 = 12,
    GENICAM_BOARD_XTIUM_CL3 = 13,
    GENICAM_BOARD_XTIUM_CL4 = 14,
    GENICAM_BOARD_SILICON = 15,
    GENICAM_BOARD_VULCAN0 = 20,
    GENICAM_BOARD_VULCAN1 = 21,
    GENICAM_BOARD_VULCAN2 = 22,
    GENICAM_BOARD_VULCAN3 = 23,
    GENICAM_BOARD_VULCAN4 = 24,
    GENICAM_BOARD_NONE = 50 /* no board type to report */
} GENICAM_EInterfaceType;

/* A frame-grabber parameter selector, handed to the grabber unchanged. */
typedef int32_t GENICAM_EParamName;

/* ---- device information records ---- */

/* The GigE Vision part of DeviceInfo (from offset 4128 of the record). */
typedef struct GENICAM_GigEDeviceInfo
{
    /* Kept as uint32_t and not as the enumeration, so the field is four bytes in every compiler
       and can hold the 0xFFFFFFFF of an empty record. Compare it with the
       GENICAM_ACCESS_PERMISSION codes. */
    uint32_t accessPermission; /* GENICAM_ECameraAccessPermission */
    /* Fills the head to 32 bytes (4 + 28), so the first text starts at 32 here as it does in the
       USB3 Vision part, and at 4128 + 32 = 4160 in the whole record. */
    uint8_t reserved1[28];
    char macAddress[GENICAM_TEXT_SIZE];
    char ipAddress[GENICAM_TEXT_SIZE];
    char subnetMask[GENICAM_TEXT_SIZE];
    char defaultGateway[GENICAM_TEXT_SIZE];
    char protocolVersion[GENICAM_TEXT_SIZE];
    char ipConfiguration[GENICAM_TEXT_SIZE]; /* "Valid" when the camera and the card share a subnet */
    /* Brings the part to the size of its USB3 Vision neighbour: 32 + 6 x 256 + 2560 = 4128. A new
       text field must take its 256 bytes from this area, or the record grows and the rows of a
       caller's array no longer line up. */
    uint8_t reserved2[2560];
} GENICAM_GigEDeviceInfo;

/* The USB3 Vision part of DeviceInfo; the five flags are 1 for yes and 0 for no. */
typedef struct GENICAM_UsbDeviceInfo
{
    /* The flags of the record and the queries of GENICAM_UsbCamera answer the same questions with
       opposite conventions: here 1 is yes and 0 is no, there 0 is yes and -1 is no. A record
       without USB3 Vision data holds 0xFFFFFFFF, so test for 1 and not for non-zero. */
    uint32_t lowSpeedSupported;
    uint32_t fullSpeedSupported;
    uint32_t highSpeedSupported;
    uint32_t superSpeedSupported;
    uint32_t driverInstalled;
    /* Five flags take 20 bytes; these 12 bring the head to 32, the same start of the texts as in
       the GigE Vision part. */
    uint8_t reserved1[12];
    char configurationValid[GENICAM_TEXT_SIZE];
    char genCPVersion[GENICAM_TEXT_SIZE];
    char u3vVersion[GENICAM_TEXT_SIZE];
    char deviceGUID[GENICAM_TEXT_SIZE];
    char familyName[GENICAM_TEXT_SIZE];
    char u3vSerialNumber[GENICAM_TEXT_SIZE];
    char speed[GENICAM_TEXT_SIZE];
    char maxPower[GENICAM_TEXT_SIZE];
    /* Two more texts than the GigE Vision part, so 512 bytes less in reserve: 32 + 8 x 256 + 2048
       = 4128. */
    uint8_t reserved2[2048];
} GENICAM_UsbDeviceInfo;

/* One camera of an enumeration. An empty record has cameraType 255, all five 32-bit fields of the USB3
   Vision part (offsets 4128 to 4147) 0xFFFFFFFF and every text empty; so do the transport parts of other
   camera types. */
typedef struct DeviceInfo
{
    /* Read this first: it tells which member of transportInfo has meaning. For a value other than
       0 or 1 neither does, and the fields before the union are all there is to read. */
    uint32_t cameraType; /* GENICAM_EProtocolType code of the camera */
    uint8_t reserved1[28];
    /* The key that names the camera across the interface: getCamera looks it up, and createDevice
       compares it, together with the name and, for GigE Vision, the address, before it hands out a
       camera. */
    char cameraKey[GENICAM_TEXT_SIZE];
    char cameraName[GENICAM_TEXT_SIZE]; /* the user-defined name */
    char serialNumber[GENICAM_TEXT_SIZE];
    char vendorName[GENICAM_TEXT_SIZE];
    char modelName[GENICAM_TEXT_SIZE];
    char manufactureInfo[GENICAM_TEXT_SIZE];
    char deviceVersion[GENICAM_TEXT_SIZE];
    /* Reserve for more common texts. The seven texts end at 32 + 7 x 256 = 1824, and 2304 more
       bytes reach 4128, where the transport part starts. */
    uint8_t reserved2[2304];
    /* Both members start at offset 4128 and overlay each other. The 0xFFFFFFFF of
       lowSpeedSupported in an empty record is therefore also what accessPermission shows when it
       is read through gigeInfo, and a text read through the wrong member shows another field's
       characters. */
    union
    {
        GENICAM_GigEDeviceInfo gigeInfo; /* cameraType 0 */
        GENICAM_UsbDeviceInfo usbInfo;   /* cameraType 1 */
    } transportInfo;
} DeviceInfo;

/* Passed by value; for unicast ipAddress holds the target's dotted address ending in a zero byte. */
typedef struct GENICAM_DiscoveryModeInfo
{
    /* Sixteen bytes are just enough for the longest dotted address: 15 characters, as in four
       groups of three digits with three dots, and the zero. */
    char ipAddress[16];
    uint8_t reserved[24];
} GENICAM_DiscoveryModeInfo;

/* ---- stream statistics: bytes 0 to 119 as the stream reports them; cameraType picks the view ---- */

typedef struct GENICAM_GigEStreamStatisticsInfo
{
    /* The first six counters count packets or requests, while the block after reserved1 counts
       images, so the two groups cannot be added up or compared directly. */
    uint32_t lostPacket;
    uint32_t resendPacket;
    uint32_t resendRequest;
    uint32_t redundantPacket;
    uint32_t recoveredPacket;
    uint32_t invalidFormatPacket;
    /* Holds 16 bytes open between the two groups of counters, so imageError stays at 40 in this
       view and at 48 in the whole record. */
    uint32_t reserved1[4];
    uint32_t imageError;
    uint32_t lostPacketBlock; /* images with lost packets */
    uint32_t overrideImage;   /* images overwritten before delivery */
    uint32_t tooManyConsecutiveResendsBlock;
    uint32_t tooManyLostPacketBlock;
    uint32_t tooManyResendRequestRetryBlock; /* given up after too many resend requests for one packet */
    uint32_t missingBlockID;
    uint32_t reserved2[4];
    /* The last 32-bit field before the floating-point values. Counting the reserved words there
       are 22 of them, 88 bytes, so fps falls on a multiple of 8 and the compiler adds no padding
       of its own. */
    uint32_t imageReceived;
    double fps;
    double bandwidth;
    uint8_t reserved3[16];
} GENICAM_GigEStreamStatisticsInfo;

/* Also the view of PCIe cameras (camera type 3). */
typedef struct GENICAM_UsbStreamStatisticsInfo
{
    /* The counters share names with the GigE Vision view but not positions: imageError is at 0
       here and at 40 there. Read through the wrong view, this field would show lostPacket. */
    uint32_t imageError;
    uint32_t lostPacketBlock;
    uint32_t overrideImage;
    uint32_t missingBlockID;
    uint8_t reserved1[32];
    uint32_t imageReceived;
    /* Aligns fps: imageReceived ends at 52 and a double needs a multiple of 8. Written out so that
       every byte of the view has a name. */
    uint8_t reserved2[4];
    double fps;
    double bandwidth;
    /* Pads the view to the 120 bytes of the GigE Vision one: 72 + 48. Both members of the union
       are then equally long. */
    uint8_t reserved3[48];
} GENICAM_UsbStreamStatisticsInfo;

typedef struct GENICAM_StreamStatisticsInfo
{
    /* The selector of the view: 0 for gigeStatisticsInfo, 1 and 3 for usbStatisticsInfo. It must
       be looked at on every record, because the views place equal names at different offsets. */
    uint32_t cameraType;
    /* Puts the union on an 8-byte boundary, which its doubles need, so the whole record is 8 + 120
       = 128 bytes. */
    uint8_t reserved[4];
    union
    {
        GENICAM_GigEStreamStatisticsInfo gigeStatisticsInfo;
        GENICAM_UsbStreamStatisticsInfo usbStatisticsInfo;
    } statisticsInfo;
} GENICAM_StreamStatisticsInfo;

/* ---- event records: valid only during the callback; reserved bytes are zero ---- */

typedef struct GENICAM_SConnectArg
{
    /* Field for field the layout of the C++ SConnectArg, 72 bytes in both. An off line event does
       not disconnect the camera, and an on line event does not rebuild the link: as
       IEventSubscribe describes, the application disconnects, connects and starts grabbing again. */
    uint32_t event; /* 0 off line, 1 on line */
    uint8_t reserved[68];
} GENICAM_SConnectArg;

typedef struct GENICAM_SStreamArg
{
    uint32_t channel;
    /* The gap the compiler would leave before the 64-bit blockID, given a name. The C++ SStreamArg
       has the same gap unnamed, and both have streamEventStatus at 24. */
    uint8_t padding[4];
    uint64_t blockID;
    uint64_t timestamp;
    uint32_t streamEventStatus;
    uint32_t status;
    uint8_t reserved[40];
} GENICAM_SStreamArg;

typedef struct GENICAM_SParamUpdataArg
{
    /* Wider than the bool of the C++ SParamUpdataArg, and the names that follow are rows and not a
       vector. The two records are thus not interchangeable in memory: one must be converted field
       by field into the other. */
    uint32_t isPoll; /* 0 or 1 */
    uint8_t reserved[40];
    /* The rows start at 44, right after the reserve, because characters need no alignment. Read no
       further than paramNameCount rows. The count can be 0, since an update that follows a
       message-channel event may carry no names. */
    char paramNames[GENICAM_MAX_PARAM_NAME_NUM][GENICAM_TEXT_SIZE]; /* the changed features */
    uint32_t paramNameCount;                                        /* rows filled */
} GENICAM_SParamUpdataArg;

typedef struct GENICAM_SMsgChannelArg
{
    /* Has the same first 56 bytes as the C++ SMsgChannelArg, and the rows start where that one has
       its vector. */
    uint16_t eventID;
    uint16_t channelID;
    uint8_t padding1[4];
    uint64_t blockID;
    uint64_t timestamp;
    uint8_t reserved[32];
    /* The names of the C++ record are always empty, so a callback should work from eventID and
       channelID and be ready for a paramNameCount of 0. The rows still take their 256,000 bytes,
       so a callback that keeps the event does better to copy the few fields it needs than the
       whole record. */
    char paramNames[GENICAM_MAX_PARAM_NAME_NUM][GENICAM_TEXT_SIZE];
    uint32_t paramNameCount;
    /* The count ends at 256,060 and the record must end on a multiple of 8 because of its 64-bit
       fields, which gives 256,064. */
    uint8_t padding2[4];
} GENICAM_SMsgChannelArg;

/* Unlike the event callbacks below, this one becomes the owner of what it gets. A callback that
   returns without a release, at once or later, keeps the buffer from the stream, and grabbing runs
   short of buffers. */
typedef void (*GENICAM_FrameCallBack)(GENICAM_Frame* pFrame);
/* The Ex forms differ from the plain ones by pUser, an opaque pointer given at registration and
   handed back on each call, which lets one function serve several cameras or objects. */
typedef void (*GENICAM_FrameCallBackEx)(GENICAM_Frame* pFrame, void* pUser);
/* The record is const and lent for the length of the call: to use it afterwards or on another
   thread, copy the values and not the pointer. */
typedef void (*GENICAM_ConnectArgsCallBack)(const GENICAM_SConnectArg* pConnectArg);
typedef void (*GENICAM_ConnectArgsCallBackEx)(const GENICAM_SConnectArg* pConnectArg, void* pUser);
typedef void (*GENICAM_ParamUpdateCallBack)(const GENICAM_SParamUpdataArg* pParamUpdateArg);
typedef void (*GENICAM_ParamUpdateCallBackEx)(const GENICAM_SParamUpdataArg* pParamUpdateArg, void* pUser);
typedef void (*GENICAM_StreamArgCallBack)(const GENICAM_SStreamArg* pStreamArg);
typedef void (*GENICAM_StreamArgCallBackEx)(const GENICAM_SStreamArg* pStreamArg, void* pUser);
/* The message channel has the Ex form alone; there is no plain counterpart in this interface,
   though the C++ IEventSubscribe has one. */
typedef void (*GENICAM_MsgChannelCallBackEx)(const GENICAM_SMsgChannelArg* pMsgChannelArg, void* pUser);

/* ---- constructor arguments: the library reads pCamera and the fields a comment names, nothing else ---- */

typedef struct GENICAM_StreamSourceInfo
{
    GENICAM_Camera* pCamera;
    /* The high 16 bits are ignored: 0x00010002 names channel 2, just as 2 does. */
    uint32_t channelId; /* the low 16 bits name the stream channel */
    /* One word fewer than in the records below, because channelId takes it: 8 + 4 + 29 x 4 = 128
       bytes, the same as 8 + 30 x 4. */
    uint32_t reserved[29];
} GENICAM_StreamSourceInfo;

/* Declares one record type per constructor, all with the same 128-byte layout. Separate names let
   the compiler reject a record meant for another constructor, and let one of them turn reserved
   words into fields later without touching the rest. */
#define GENICAM_DECLARE_CAMERA_INFO(name)                                                                              \
    typedef struct name                                                                                                \
    {                                                                                                                  \
        GENICAM_Camera* pCamera;                                                                                       \
        uint32_t reserved[30];                                                                                         \
    } name

/* Zero the whole record before setting pCamera. The reserved words are not read, but a cleared
   record keeps its meaning should one of them become a field. */
GENICAM_DECLARE_CAMERA_INFO(GENICAM_EventSubscribeInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_AcquisitionControlInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_AnalogControlInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_DeviceControlInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_DigitalIOControlInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_ImageFormatControlInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_ISPControlInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_TransportLayerControlInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_UserSetControlInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_GigECameraInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_GigEInterfaceInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_UsbCameraInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_UsbInterfaceInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_CLCameraInfo);
GENICAM_DECLARE_CAMERA_INFO(GENICAM_CLInterfaceInfo);

/* The feature name is read from attrName up to its terminating zero. */
#define GENICAM_DECLARE_NODE_INFO(name)                                                                                \
    typedef struct name                                                                                                \
    {                                                                                                                  \
        GENICAM_Camera* pCamera;                                                                                       \
        char attrName[GENICAM_TEXT_SIZE];                                                                              \
    } name

/* A pointer and one text row, 264 bytes with no reserve. The name must end within the row, so a
   feature name has at most 255 characters; it is copied into the record and not pointed to. */
GENICAM_DECLARE_NODE_INFO(GENICAM_IntNodeInfo);
GENICAM_DECLARE_NODE_INFO(GENICAM_DoubleNodeInfo);
GENICAM_DECLARE_NODE_INFO(GENICAM_EnumNodeInfo);
GENICAM_DECLARE_NODE_INFO(GENICAM_StringNodeInfo);
GENICAM_DECLARE_NODE_INFO(GENICAM_CmdNodeInfo);
GENICAM_DECLARE_NODE_INFO(GENICAM_BoolNodeInfo);

/* The board configuration of GENICAM_CLInterface's setBoardConfigEx; the grabber defines the values. */
typedef struct GENICAM_InterfaceInfo
{
    /* The first two values are the same pair that setBoardConfig takes as separate arguments. This
       record adds a 64-bit third value and has no configuration file. */
    uint16_t value1;
    uint16_t value2;
    /* Keeps value3 at offset 8, where its alignment would put it anyway. */
    uint8_t padding[4];
    uint64_t value3;
} GENICAM_InterfaceInfo;

/* ---- the system object: one static structure, not counted ---- */

struct GENICAM_System
{
    /* Follows the common slot order, although this one structure is static: addRef and release
       exist so that code treating all objects alike can call them here without effect. */
    void* priv;
    int32_t (*addRef)(GENICAM_System* thiz);  /* does nothing, 0 */
    int32_t (*release)(GENICAM_System* thiz); /* does nothing, 0 */
    /* Fills the library's table of 100 camera structures and hands out its first one; the cameras found
       are entered from index 0, higher slots keep what they held. A connected camera found again keeps
       its structure's body and count. The structures start with count 0 and belong to the table: a
       pointer to one names a slot, which the next discovery may rewrite. */
    int32_t (*discovery)(GENICAM_System* thiz, GENICAM_Camera** ppCameraList, uint32_t* pCameraCnt,
                         GENICAM_EProtocolType interfaceType);
    /* Lookups in the table, exact and whole texts; not counted. A camera entered by createDevice is
       answered by the structure createDevice returned. */
    GENICAM_Camera* (*getCamera)(GENICAM_System* thiz, const char* pCameraKey);
    /* All three lookups answer a structure without raising its count, so a caller that wants to
       keep the camera calls addRef itself and pairs it with a release. They search what discovery
       or createDevice has put in the table; before either there is nothing to find. */
    GENICAM_Camera* (*getCameraByDeviceUserID)(GENICAM_System* thiz, const char* pDeviceUserID);
    GENICAM_Camera* (*getCameraByIP)(GENICAM_System* thiz, const char* pIpAddress);
    /* Follows the rule for text getters: null on failure, and the text stays the library's
       property, not to be freed. */
    const char* (*getVersion)(GENICAM_System* thiz);
    /* Fills the library's table of 100 records (all set empty first) and hands out its first one. A
       failed discovery leaves the table as it was. */
    int32_t (*enumDevicesInfo)(GENICAM_System* thiz, DeviceInfo** ppDeviceInfoList, uint32_t* pDeviceCnt,
                               GENICAM_EProtocolType interfaceType);
    /* A camera structure of count 1 for a record of the latest enumerations (key, user-defined name and,
       for GigE Vision, the IP address must still match); it is also entered into the table. */
    int32_t (*createDevice)(GENICAM_System* thiz, const DeviceInfo* pDeviceInfo, GENICAM_Camera** ppCamera);
    /* GigE Vision only, in the given mode. */
    int32_t (*enumDevicesInfoEx)(GENICAM_System* thiz, DeviceInfo** ppDeviceInfoList, uint32_t* pDeviceCnt,
                                 GENICAM_EDiscoveryMode discoveryMode, GENICAM_DiscoveryModeInfo discoveryModeInfo);
    /* Eleven used slots and eleven free ones, 22 x 8 = 176 bytes. A new operation takes the first
       free slot and shortens this array by one, so the size and all earlier slots stay put for
       programs already built. */
    void* reserved[11];
};

/* ---- cameras ---- */

struct GENICAM_Camera
{
    /* The first thing to test on a pointer into the table: once the slot has been emptied the
       structure is still there, but this is null and the operations refuse. */
    void* priv;
    /* A camera of the table that reaches count 0 after an addRef has its slot emptied; a release at count
       0 changes nothing. A camera from createDevice is freed when its count reaches 0. */
    int32_t (*addRef)(GENICAM_Camera* thiz);
    /* The start count decides what a release does. A table camera starts at 0: addRef makes 1, the
       matching release makes 0 and empties the slot, while a release without an addRef is ignored.
       A createDevice camera starts at 1, so a single release already frees it and the pointer is
       dead. */
    int32_t (*release)(GENICAM_Camera* thiz);
    /* 0 is a proper answer here, a GigE Vision camera, so failure has to be tested as -1 and not
       as zero or non-zero. */
    int32_t (*getType)(GENICAM_Camera* thiz); /* GENICAM_EProtocolType code; -1 */
    /* The camera's own texts, valid until its next call of the same getter */
    const char* (*getName)(GENICAM_Camera* thiz);
    /* The key is what the constructors ask this structure for: they find the camera through it and
       not through the structure's address, so the camera must still be known to the system when
       one is called. */
    const char* (*getKey)(GENICAM_Camera* thiz);
    /* Of the codes, 254 is an answer and not a request. Like the other commands it answers 0 for
       success, so a plain truth test of the result reads the wrong way round. */
    int32_t (*connect)(GENICAM_Camera* thiz, GENICAM_ECameraAccessPermission accessPermission);
    int32_t (*disConnect)(GENICAM_Camera* thiz);
    /* A yes/no query: 0 means connected and -1 means not. Written as a condition it must be
       compared, as in isConnected(camera) == 0, because -1 counts as true in C. */
    int32_t (*isConnected)(GENICAM_Camera* thiz);
    const char* (*getInterfaceName)(GENICAM_Camera* thiz);
    int32_t (*getInterfaceType)(GENICAM_Camera* thiz); /* -1 */
    /* Back to 0 and -1, while the two configuration operations further down answer 1 and 0. A
       shared helper that checks results must not treat these alike. */
    int32_t (*downLoadGenICamXML)(GENICAM_Camera* thiz, const char* pFullFileName);
    const char* (*getVendorName)(GENICAM_Camera* thiz);
    const char* (*getModelName)(GENICAM_Camera* thiz);
    const char* (*getSerialNumber)(GENICAM_Camera* thiz);
    const char* (*getDeviceVersion)(GENICAM_Camera* thiz);
    const char* (*getManufactureInfo)(GENICAM_Camera* thiz);
    /* 1 for success, 0 for failure */
    int32_t (*saveDeviceCfg)(GENICAM_Camera* thiz, const char* pFullFileName);
    /* 1 for success, 0 for failure. *pErrorListCnt in: rows at pErrorList, out: rows written with the
       features whose restoring failed, each zero-padded (a name of 256 characters or more fills its row
       without a terminating zero). */
    int32_t (*loadDeviceCfg)(GENICAM_Camera* thiz, const char* pFullFileName, char (*pErrorList)[GENICAM_TEXT_SIZE],
                             uint32_t* pErrorListCnt);
    /* Bytes moved through the camera's serial bridge, 0 on failure */
    uint32_t (*writeUARTData)(GENICAM_Camera* thiz, const void* pBuffer, uint32_t length);
    /* The answer is a number of bytes and can be smaller than length, so compare it with length
       where the whole amount matters; -1 does not occur, as the type is unsigned. */
    uint32_t (*readUARTData)(GENICAM_Camera* thiz, void* pBuffer, uint32_t length);
    void* reserved[6];
};

/* ---- stream source and frames ---- */

struct GENICAM_StreamSource
{
    /* The usual order is to set the buffer count and attach a callback, start, take frames by
       callback or getFrame, stop, and release. Each frame that is still held keeps one transport
       buffer from the stream. */
    void* priv;
    int32_t (*addRef)(GENICAM_StreamSource* thiz);
    int32_t (*release)(GENICAM_StreamSource* thiz);
    /* maxImagesGrabbed 0: no limit */
    int32_t (*startGrabbing)(GENICAM_StreamSource* thiz, uint64_t maxImagesGrabbed, GENICAM_EGrabStrategy strategy);
    /* A frame hands its buffer back just while its stream source grabs, so it is tidier to release
       the frames in hand before this call. */
    int32_t (*stopGrabbing)(GENICAM_StreamSource* thiz);
    /* 0 while grabbing and -1 otherwise, the yes/no convention and not a C truth value. */
    int32_t (*isGrabbing)(GENICAM_StreamSource* thiz);
    /* The caller owns the frame (count 1) and releases it to give its buffer back. */
    int32_t (*getFrame)(GENICAM_StreamSource* thiz, GENICAM_Frame** ppFrame, uint32_t timeoutMs);
    /* The callback receives the only reference to each frame and releases it. */
    int32_t (*attachGrabbing)(GENICAM_StreamSource* thiz, GENICAM_FrameCallBack proc);
    /* Takes the function that was attached. One attached through attachGrabbingEx has its own
       counterpart below, which also takes the pUser of that registration. */
    int32_t (*detachGrabbing)(GENICAM_StreamSource* thiz, GENICAM_FrameCallBack proc);
    int32_t (*setBufferCount)(GENICAM_StreamSource* thiz, uint32_t bufferCount);
    int32_t (*attachGrabbingEx)(GENICAM_StreamSource* thiz, GENICAM_FrameCallBackEx proc, void* pUser);
    int32_t (*detachGrabbingEx)(GENICAM_StreamSource* thiz, GENICAM_FrameCallBackEx proc, void* pUser);
    /* This and the next two setters tune how a stream deals with packets that are late or missing.
       Their effect can be watched in the packet counters of getStatisticsInfo. */
    int32_t (*setInterPacketTimeout)(GENICAM_StreamSource* thiz, uint32_t interPacketTimeout);
    int32_t (*setSingleResendMaxPacketNum)(GENICAM_StreamSource* thiz, uint32_t maxPacketNum);
    int32_t (*setMaxLostPacketNum)(GENICAM_StreamSource* thiz, uint32_t maxLostPacketNum);
    /* The library's record of the camera, rewritten by every call. */
    int32_t (*getStatisticsInfo)(GENICAM_StreamSource* thiz, GENICAM_StreamStatisticsInfo** ppStreamStatsInfo);
    /* Starts the counters afresh, which makes a measurement over a chosen span possible: reset,
       wait, then call getStatisticsInfo. The pointer from an earlier getStatisticsInfo leads to
       the same record, so copy it before the next call if two readings are to be compared. */
    int32_t (*resetStatisticsInfo)(GENICAM_StreamSource* thiz);
    void* reserved[8];
};

struct GENICAM_Frame
{
    /* The counted wrapper of a CFrame. The image bytes are not copied on the way to the caller, so
       what getImage shows lives in the transport buffer for as long as the frame is held. */
    void* priv;
    int32_t (*addRef)(GENICAM_Frame* thiz);
    /* With a count of 1 from getFrame, one release ends the frame and the pointer from getImage
       along with it. After an addRef two are needed: 1, 2, 1, 0. */
    int32_t (*release)(GENICAM_Frame* thiz);
    /* For keeping an image longer than the buffer may be withheld: clone, release the original so
       that the stream gets its buffer back, and release the clone later on its own. */
    GENICAM_Frame* (*clone)(GENICAM_Frame* thiz); /* a frame of its own data, count 1 */
    /* Lets go of the image but not of the structure, which still has to be released. After it
       valid answers -1 and the getters give their failure values. */
    void (*reset)(GENICAM_Frame* thiz);
    int32_t (*valid)(GENICAM_Frame* thiz);
    /* Null on failure. The bytes belong to the frame, so they may be read until its last release
       or a reset, and a copy should take getImageSize bytes. */
    const void* (*getImage)(GENICAM_Frame* thiz);
    /* 0 is both a status and the answer on failure, so check valid first when the difference
       matters. The same holds for the other getters that fail with 0. */
    uint32_t (*getFrameStatus)(GENICAM_Frame* thiz);
    uint32_t (*getImageWidth)(GENICAM_Frame* thiz);
    uint32_t (*getImageHeight)(GENICAM_Frame* thiz);
    uint32_t (*getImageSize)(GENICAM_Frame* thiz);
    /* Fails with 0xFFFFFFFF and not with 0, as it does in CFrame. */
    uint32_t (*getImagePixelFormat)(GENICAM_Frame* thiz); /* 0xFFFFFFFF */
    /* This, the block id and the frame status are read from the transport buffer and not from the
       frame's description, so they can fail with 0 while width and height still answer. */
    uint64_t (*getImageTimeStamp)(GENICAM_Frame* thiz);
    uint64_t (*getBlockId)(GENICAM_Frame* thiz);
    /* *pPayloadTypeCnt in: entries at pPayloadTypes, out: entries written */
    int32_t (*getPayLoadTypes)(GENICAM_Frame* thiz, GENICAM_EPayloadType* pPayloadTypes, uint32_t* pPayloadTypeCnt);
    /* The upper bound for getChunkDataByIndex: valid indexes run from 0 to this number less 1, in
       ascending order of chunk id. */
    uint32_t (*getChunkCount)(GENICAM_Frame* thiz);
    /* *pParamCnt in: rows at pParamNames (zeroed by the caller), out: rows written, at most 256 characters
       each with no terminating zero added */
    int32_t (*getChunkDataByIndex)(GENICAM_Frame* thiz, uint32_t index, uint32_t* pChunkID,
                                   char (*pParamNames)[GENICAM_TEXT_SIZE], uint32_t* pParamCnt);
    uint32_t (*getImagePaddingX)(GENICAM_Frame* thiz);
    /* Bytes after the last line, so unlike padding x it plays no part in the line step, just in
       the total size. */
    uint32_t (*getImagePaddingY)(GENICAM_Frame* thiz);
    void* reserved[7];
};

/* ---- event subscription: one function per camera and kind, which a subscribe refuses (-1) when one is
   registered or the camera's events take no more subscribers of the kind. A registration belongs to the
   camera, not to the structure. An unsubscribe returns after a call of the function under way on another
   thread; made inside the function's own call, it returns at once. ---- */

struct GENICAM_EventSubscribe
{
    /* The structure is a handle through which registrations are made, not their owner. A program
       can create one, subscribe, release it, and later create another for the same camera to
       unsubscribe. */
    void* priv;
    int32_t (*addRef)(GENICAM_EventSubscribe* thiz);
    int32_t (*release)(GENICAM_EventSubscribe* thiz); /* leaves the registrations in place */
    /* The function is called on a thread of the library and not on the caller's, so whatever it
       shares with the rest of the program needs its own locking. */
    int32_t (*subscribeConnectArgs)(GENICAM_EventSubscribe* thiz, GENICAM_ConnectArgsCallBack proc);
    /* Once this has returned to a thread outside the callback, the function is no longer running
       and its data may be freed. For the same reason do not call it while holding a lock the
       callback also takes: the call would wait for the callback and the callback for the lock. */
    int32_t (*unsubscribeConnectArgs)(GENICAM_EventSubscribe* thiz, GENICAM_ConnectArgsCallBack proc);
    int32_t (*subscribeParamUpdate)(GENICAM_EventSubscribe* thiz, GENICAM_ParamUpdateCallBack proc);
    int32_t (*unsubscribeParamUpdate)(GENICAM_EventSubscribe* thiz, GENICAM_ParamUpdateCallBack proc);
    int32_t (*subscribeStreamArg)(GENICAM_EventSubscribe* thiz, GENICAM_StreamArgCallBack proc);
    int32_t (*unsubscribeStreamArg)(GENICAM_EventSubscribe* thiz, GENICAM_StreamArgCallBack proc);
    /* pUser is stored and passed back as it is. Since a registration outlives the structure, the
       object behind pUser has to live until the matching unsubscribe has returned, not just until
       release. */
    int32_t (*subscribeConnectArgsEx)(GENICAM_EventSubscribe* thiz, GENICAM_ConnectArgsCallBackEx proc, void* pUser);
    /* Needs both the function and the pUser of the subscription, since the pair names the
       registration. */
    int32_t (*unsubscribeConnectArgsEx)(GENICAM_EventSubscribe* thiz, GENICAM_ConnectArgsCallBackEx proc, void* pUser);
    int32_t (*subscribeParamUpdateEx)(GENICAM_EventSubscribe* thiz, GENICAM_ParamUpdateCallBackEx proc, void* pUser);
    int32_t (*unsubscribeParamUpdateEx)(GENICAM_EventSubscribe* thiz, GENICAM_ParamUpdateCallBackEx proc, void* pUser);
    int32_t (*subscribeStreamArgEx)(GENICAM_EventSubscribe* thiz, GENICAM_StreamArgCallBackEx proc, void* pUser);
    int32_t (*unsubscribeStreamArgEx)(GENICAM_EventSubscribe* thiz, GENICAM_StreamArgCallBackEx proc, void* pUser);
    /* IEventSubscribe opens the camera's message channel on such a subscription and leaves it open
       after the unsubscribe. */
    int32_t (*subscribeMsgChannelEx)(GENICAM_EventSubscribe* thiz, GENICAM_MsgChannelCallBackEx proc, void* pUser);
    int32_t (*unsubscribeMsgChannelEx)(GENICAM_EventSubscribe* thiz, GENICAM_MsgChannelCallBackEx proc, void* pUser);
    void* reserved[8];
};

/* ---- parameter nodes: not counted; addRef does nothing and release destroys the node (and a structure
   made by a constructor) and empties priv, so that a second release of a structure the caller holds is
   refused (-1) and every operation of an emptied one answers -1. A text getter copies exactly the text's
   characters, without a terminating zero, when *pMaxCnt (in: bytes at the buffer) holds them, and sets
   *pMaxCnt to their number. ---- */

struct GENICAM_IntNode
{
    /* Nodes exist in two forms: on the heap from GENICAM_createIntNode, or by value from a
       control's accessor. A plain assignment of the value form copies this pointer, and release
       empties just the copy it was called on; the other still holds the old pointer. Keep one copy
       and release that one. */
    void* priv;
    int32_t (*addRef)(GENICAM_IntNode* thiz);
    int32_t (*release)(GENICAM_IntNode* thiz);
    /* The value comes back through pVal and the result tells whether it was read, so any 64-bit
       value, also -1, can be told from a failure. */
    int32_t (*getValue)(GENICAM_IntNode* thiz, int64_t* pVal);
    int32_t (*setValue)(GENICAM_IntNode* thiz, int64_t val);
    /* The limits are questions to the camera and not constants: they can change with other
       features, as the greatest width does with the offset, so ask again after changing a related
       feature. */
    int32_t (*getMinVal)(GENICAM_IntNode* thiz, int64_t* pMinVal);
    int32_t (*getMaxVal)(GENICAM_IntNode* thiz, int64_t* pMaxVal);
    /* Validity, availability and access are separate questions, each 0 for yes. A feature the
       camera has may be unavailable in its present mode, and one that can be read may be closed to
       writing, for instance during grabbing. */
    int32_t (*isValid)(GENICAM_IntNode* thiz);
    int32_t (*isAvailable)(GENICAM_IntNode* thiz);
    int32_t (*isReadable)(GENICAM_IntNode* thiz);
    int32_t (*isWriteable)(GENICAM_IntNode* thiz);
    /* The step between accepted values, counted from the minimum. With a minimum of 64 and an
       increment of 16, 96 and 112 fit and 100 does not; round as 64 + (100 - 64) / 16 x 16 = 96
       before setValue. */
    int32_t (*getIncrement)(GENICAM_IntNode* thiz, int64_t* pIncrement);
    void* reserved[10];
};

struct GENICAM_DoubleNode
{
    void* priv;
    int32_t (*addRef)(GENICAM_DoubleNode* thiz);
    int32_t (*release)(GENICAM_DoubleNode* thiz);
    int32_t (*getValue)(GENICAM_DoubleNode* thiz, double* pVal);
    /* Cameras may round to a value they can set, so read the feature back where the exact figure
       matters. */
    int32_t (*setValue)(GENICAM_DoubleNode* thiz, double val);
    int32_t (*getMinVal)(GENICAM_DoubleNode* thiz, double* pMinVal);
    int32_t (*getMaxVal)(GENICAM_DoubleNode* thiz, double* pMaxVal);
    int32_t (*isValid)(GENICAM_DoubleNode* thiz);
    int32_t (*isAvailable)(GENICAM_DoubleNode* thiz);
    int32_t (*isReadable)(GENICAM_DoubleNode* thiz);
    int32_t (*isWriteable)(GENICAM_DoubleNode* thiz);
    /* One slot more than in GENICAM_IntNode, since a floating-point node has no getIncrement; both
       structures stay 22 slots, 176 bytes. */
    void* reserved[11];
};

struct GENICAM_EnumNode
{
    void* priv;
    int32_t (*addRef)(GENICAM_EnumNode* thiz);
    int32_t (*release)(GENICAM_EnumNode* thiz);
    /* Mind the missing terminating zero. For a buffer of 256 bytes pass 255, and on success write
       a zero at the returned count: for the symbol Off the count is 3 and the zero goes to index
       3. */
    int32_t (*getValueSymbol)(GENICAM_EnumNode* thiz, char* pSymbol, uint32_t* pMaxCnt);
    /* Symbols are matched as the camera spells them, and getEnumSymbolList shows which there are.
       Writing by symbol is the more portable way, since the numbers behind the symbols can differ
       between cameras. */
    int32_t (*setValueBySymbol)(GENICAM_EnumNode* thiz, const char* pSymbol);
    /* *pSymbolCnt in: rows at pSymbolList, out: rows written, zero-padded like loadDeviceCfg's */
    int32_t (*getEnumSymbolList)(GENICAM_EnumNode* thiz, char (*pSymbolList)[GENICAM_TEXT_SIZE], uint32_t* pSymbolCnt);
    int32_t (*isValid)(GENICAM_EnumNode* thiz);
    int32_t (*isAvailable)(GENICAM_EnumNode* thiz);
    int32_t (*isReadable)(GENICAM_EnumNode* thiz);
    int32_t (*isWriteable)(GENICAM_EnumNode* thiz);
    /* Takes the number behind a symbol. It belongs to the camera's own description and need not
       agree with an enumeration of this library. */
    int32_t (*setValue)(GENICAM_EnumNode* thiz, uint64_t value);
    int32_t (*getValue)(GENICAM_EnumNode* thiz, uint64_t* pValue);
    /* This and the next operation translate between symbol and number, with the one to look up as
       an argument; getValueSymbol and getValue are those that ask for the current setting. */
    int32_t (*getValueBySymbol)(GENICAM_EnumNode* thiz, const char* pSymbol, uint64_t* pValue);
    int32_t (*getSymbolByValue)(GENICAM_EnumNode* thiz, uint64_t value, char* pSymbol, uint32_t* pMaxCnt);
    void* reserved[9];
};

struct GENICAM_StringNode
{
    void* priv;
    int32_t (*addRef)(GENICAM_StringNode* thiz);
    int32_t (*release)(GENICAM_StringNode* thiz);
    /* The same buffer rule as for the symbol of an enumeration: the count goes in as capacity and
       comes out as length, and the caller adds the zero. */
    int32_t (*getValue)(GENICAM_StringNode* thiz, char* pString, uint32_t* pMaxCnt);
    int32_t (*setValue)(GENICAM_StringNode* thiz, const char* pString);
    int32_t (*isValid)(GENICAM_StringNode* thiz);
    int32_t (*isAvailable)(GENICAM_StringNode* thiz);
    int32_t (*isReadable)(GENICAM_StringNode* thiz);
    int32_t (*isWriteable)(GENICAM_StringNode* thiz);
    void* reserved[12];
};

struct GENICAM_CmdNode
{
    void* priv;
    int32_t (*addRef)(GENICAM_CmdNode* thiz);
    int32_t (*release)(GENICAM_CmdNode* thiz);
    /* Answers whether the command was issued. The work behind a command may still be going on in
       the camera when this returns. */
    int32_t (*execute)(GENICAM_CmdNode* thiz);
    int32_t (*isValid)(GENICAM_CmdNode* thiz);
    int32_t (*isAvailable)(GENICAM_CmdNode* thiz);
    int32_t (*isReadable)(GENICAM_CmdNode* thiz);
    int32_t (*isWriteable)(GENICAM_CmdNode* thiz);
    void* reserved[12];
};

struct GENICAM_BoolNode
{
    void* priv;
    int32_t (*addRef)(GENICAM_BoolNode* thiz);
    int32_t (*release)(GENICAM_BoolNode* thiz);
    /* Uses 1 and 0 for the value, while the result of the call uses 0 for success; the two must
       not be mixed up in one test. */
    int32_t (*getValue)(GENICAM_BoolNode* thiz, uint32_t* pVal); /* 1 true, 0 false */
    int32_t (*setValue)(GENICAM_BoolNode* thiz, uint32_t val);   /* any non-zero value is true */
    int32_t (*isValid)(GENICAM_BoolNode* thiz);
    int32_t (*isAvailable)(GENICAM_BoolNode* thiz);
    int32_t (*isReadable)(GENICAM_BoolNode* thiz);
    int32_t (*isWriteable)(GENICAM_BoolNode* thiz);
    void* reserved[12];
};

/* ---- feature controls: each accessor returns a node structure that the caller releases once; an
   all-zero structure (slot 0 null, not to be released) for a bad control ---- */

struct GENICAM_AcquisitionControl
{
    /* Unlike the nodes it hands out, a control is counted, starting at 1. Releasing the control
       and releasing its nodes are separate duties. */
    void* priv;
    int32_t (*addRef)(GENICAM_AcquisitionControl* thiz);
    int32_t (*release)(GENICAM_AcquisitionControl* thiz);
    /* The accessors return a whole structure by value, so store it first: node =
       control->exposureTime(control), then node.setValue(&node, 5000.0), then node.release(&node).
       Each call hands out a node of its own to release, so calling the accessor anew for every
       access without a release leaks one node each time. */
    GENICAM_IntNode (*acquisitionFrameCount)(GENICAM_AcquisitionControl* thiz);
    GENICAM_DoubleNode (*acquisitionFrameRate)(GENICAM_AcquisitionControl* thiz);
    /* On cameras with this switch the rate takes effect while it is on. CIntegratedCamera's
       setAcquisitionFrameRate therefore sets the enable first, and puts it back when the rate is
       refused. */
    GENICAM_BoolNode (*acquisitionFrameRateEnable)(GENICAM_AcquisitionControl* thiz);
    GENICAM_EnumNode (*acquisitionMode)(GENICAM_AcquisitionControl* thiz);
    /* While automatic exposure is on, the camera drives the exposure time itself, so switch it off
       before writing exposureTime. */
    GENICAM_EnumNode (*exposureAuto)(GENICAM_AcquisitionControl* thiz);
    GENICAM_EnumNode (*exposureMode)(GENICAM_AcquisitionControl* thiz);
    GENICAM_DoubleNode (*exposureTime)(GENICAM_AcquisitionControl* thiz);
    GENICAM_EnumNode (*triggerActivation)(GENICAM_AcquisitionControl* thiz);
    GENICAM_DoubleNode (*triggerDelay)(GENICAM_AcquisitionControl* thiz);
    GENICAM_EnumNode (*triggerMode)(GENICAM_AcquisitionControl* thiz);
    /* Write this first: mode, source, activation and delay are settings of the trigger it selects,
       and the same write goes to another trigger when the selector stands elsewhere. To stop all
       triggering, walk every entry and turn the mode off, as CIntegratedCamera's
       setContinuousModeOn does. */
    GENICAM_EnumNode (*triggerSelector)(GENICAM_AcquisitionControl* thiz);
    GENICAM_EnumNode (*triggerSource)(GENICAM_AcquisitionControl* thiz);
    /* Fires a trigger by software, which has an effect when the selected trigger is on and its
       source is Software. */
    GENICAM_CmdNode (*triggerSoftware)(GENICAM_AcquisitionControl* thiz);
    void* reserved[9];
};

struct GENICAM_AnalogControl
{
    void* priv;
    int32_t (*addRef)(GENICAM_AnalogControl* thiz);
    int32_t (*release)(GENICAM_AnalogControl* thiz);
    /* Chooses which black level the two accessors below work on, so it is written before them. */
    GENICAM_EnumNode (*blackLevelSelector)(GENICAM_AnalogControl* thiz);
    GENICAM_EnumNode (*blackLevelAuto)(GENICAM_AnalogControl* thiz);
    GENICAM_IntNode (*blackLevel)(GENICAM_AnalogControl* thiz);
    GENICAM_EnumNode (*gainAuto)(GENICAM_AnalogControl* thiz);
    /* A floating-point node although the name suggests a raw count, while blackLevel is an integer
       node. CIntegratedCamera's setGain writes the same feature. */
    GENICAM_DoubleNode (*gainRaw)(GENICAM_AnalogControl* thiz);
    GENICAM_DoubleNode (*gamma)(GENICAM_AnalogControl* thiz);
    /* One selector and one ratio stand for all channels: select Red, write balanceRatio, select
       Green, write it again. The selector stays where it was put, so another part of the program
       cannot assume a channel and should select its own. */
    GENICAM_EnumNode (*balanceRatioSelector)(GENICAM_AnalogControl* thiz);
    GENICAM_EnumNode (*balanceWhiteAuto)(GENICAM_AnalogControl* thiz);
    GENICAM_DoubleNode (*balanceRatio)(GENICAM_AnalogControl* thiz);
    void* reserved[10];
};

struct GENICAM_DeviceControl
{
    void* priv;
    int32_t (*addRef)(GENICAM_DeviceControl* thiz);
    int32_t (*release)(GENICAM_DeviceControl* thiz);
    /* Writes the name stored in the camera. The name in an enumeration record was taken at
       discovery and does not follow, so enumerate again before looking the camera up under its new
       name. */
    GENICAM_StringNode (*deviceUserID)(GENICAM_DeviceControl* thiz);
    /* Eleven kinds of controls and information could grow at different rates, and this one has a
       single accessor; its 14 free slots give 4 + 14 = 18 slots, 144 bytes. */
    void* reserved[14];
};

struct GENICAM_DigitalIOControl
{
    void* priv;
    int32_t (*addRef)(GENICAM_DigitalIOControl* thiz);
    int32_t (*release)(GENICAM_DigitalIOControl* thiz);
    /* Comes before lineDebouncerTimeAbs, which applies to the line selected here. */
    GENICAM_EnumNode (*lineSelector)(GENICAM_DigitalIOControl* thiz);
    GENICAM_DoubleNode (*lineDebouncerTimeAbs)(GENICAM_DigitalIOControl* thiz);
    /* Comes before userOutputValue in the same way: the value read or written is that of the
       output selected here. */
    GENICAM_EnumNode (*userOutputSelector)(GENICAM_DigitalIOControl* thiz);
    GENICAM_BoolNode (*userOutputValue)(GENICAM_DigitalIOControl* thiz);
    void* reserved[13];
};

struct GENICAM_ImageFormatControl
{
    void* priv;
    int32_t (*addRef)(GENICAM_ImageFormatControl* thiz);
    int32_t (*release)(GENICAM_ImageFormatControl* thiz);
    /* Height sits in slot 3 and width in slot 4, the reverse of the usual order. Both return the
       same node type, so swapping them would compile and would silently exchange the two in
       programs already built; the slot checks at the end catch it. */
    GENICAM_IntNode (*height)(GENICAM_ImageFormatControl* thiz);
    GENICAM_IntNode (*width)(GENICAM_ImageFormatControl* thiz);
    /* Offset and size limit each other, because the region has to lie within the sensor. When
       enlarging a region, lower the offset first to make room. CIntegratedCamera's setROI writes
       both offsets, then width and height. */
    GENICAM_IntNode (*offsetX)(GENICAM_ImageFormatControl* thiz);
    GENICAM_IntNode (*offsetY)(GENICAM_ImageFormatControl* thiz);
    /* Selects by symbol or by the camera's number. The pixel format also sets the bytes per pixel,
       and so the line step and the size of later frames. */
    GENICAM_EnumNode (*pixelFormat)(GENICAM_ImageFormatControl* thiz);
    GENICAM_BoolNode (*reverseX)(GENICAM_ImageFormatControl* thiz);
    GENICAM_BoolNode (*reverseY)(GENICAM_ImageFormatControl* thiz);
    void* reserved[11];
};

struct GENICAM_ISPControl
{
    void* priv;
    int32_t (*addRef)(GENICAM_ISPControl* thiz);
    int32_t (*release)(GENICAM_ISPControl* thiz);
    GENICAM_IntNode (*brightness)(GENICAM_ISPControl* thiz);
    GENICAM_IntNode (*sharpness)(GENICAM_ISPControl* thiz);
    /* Mind the types of this and the next accessor: the automatic mode is a boolean node, while
       the enable is an enumeration node set by symbol. */
    GENICAM_BoolNode (*sharpnessAuto)(GENICAM_ISPControl* thiz);
    GENICAM_EnumNode (*sharpnessEnable)(GENICAM_ISPControl* thiz); /* the feature "SharpnessEnabled" */
    GENICAM_IntNode (*contrast)(GENICAM_ISPControl* thiz);
    GENICAM_IntNode (*hue)(GENICAM_ISPControl* thiz);
    GENICAM_IntNode (*saturation)(GENICAM_ISPControl* thiz);
    void* reserved[11];
};

struct GENICAM_TransportLayerControl
{
    void* priv;
    int32_t (*addRef)(GENICAM_TransportLayerControl* thiz);
    int32_t (*release)(GENICAM_TransportLayerControl* thiz);
    /* The one accessor of this control, at slot 3; what follows is reserve, sized as in
       GENICAM_DeviceControl. */
    GENICAM_IntNode (*gevSCPD)(GENICAM_TransportLayerControl* thiz);
    void* reserved[14];
};

struct GENICAM_UserSetControl
{
    void* priv;
    int32_t (*addRef)(GENICAM_UserSetControl* thiz);
    int32_t (*release)(GENICAM_UserSetControl* thiz);
    /* Goes back to the default set without naming it; the two operations below take the set as an
       argument. */
    int32_t (*restoreDefault)(GENICAM_UserSetControl* thiz);
    /* Of the listed codes 0 to 2 name a set; 3 is what getCurrentUserSet answers when there is
       none, so its result needs a check before it is passed on here. */
    int32_t (*setCurrentUserSet)(GENICAM_UserSetControl* thiz, GENICAM_EConfigSet userSet);
    int32_t (*saveUserSet)(GENICAM_UserSetControl* thiz, GENICAM_EConfigSet userSet);
    GENICAM_EConfigSet (*getCurrentUserSet)(GENICAM_UserSetControl* thiz); /* 3 */
    /* Has three answers: 0 yes, -1 no and 3 for a bad structure. Test for equality with 0; a test
       for not being -1 would take a bad structure for an available one. */
    int32_t (*isAvailable)(GENICAM_UserSetControl* thiz);                  /* 3 for a bad structure */
    void* reserved[12];
};

/* ---- transport information: texts in buffers of the structure, valid until the next call of the same
   getter on it ---- */

struct GENICAM_GigECamera
{
    /* The texts sit in the structure's own memory, so they end with it: copy a text before the
       last release. Each getter has its own buffer, so the address and the mask may be held side
       by side. */
    void* priv;
    int32_t (*addRef)(GENICAM_GigECamera* thiz);
    /* Takes the text buffers along when the count reaches 0. */
    int32_t (*release)(GENICAM_GigECamera* thiz);
    const char* (*getIpAddress)(GENICAM_GigECamera* thiz);
    const char* (*getSubnetMask)(GENICAM_GigECamera* thiz);
    const char* (*getGateway)(GENICAM_GigECamera* thiz);
    const char* (*getMacAddress)(GENICAM_GigECamera* thiz);
    /* Subnet mask and gateway are both given or both null. */
    int32_t (*forceIpAddress)(GENICAM_GigECamera* thiz, const char* pIpAddress, const char* pSubnetMask,
                              const char* pGateway);
    /* Failure is 254, which is also the code for unreachable; either way the access is not known. */
    GENICAM_ECameraAccessPermission (*getAccessPermission)(GENICAM_GigECamera* thiz); /* 254 */
    const char* (*getProtocolVersion)(GENICAM_GigECamera* thiz);
    const char* (*getIPConfiguration)(GENICAM_GigECamera* thiz);
    void* reserved[11];
};

struct GENICAM_GigEInterface
{
    /* Describes the network card and not the camera: the address and mask here are those of the
       computer's side, to be compared with GENICAM_GigECamera's when a camera cannot be reached. */
    void* priv;
    int32_t (*addRef)(GENICAM_GigEInterface* thiz);
    int32_t (*release)(GENICAM_GigEInterface* thiz);
    const char* (*getDescription)(GENICAM_GigEInterface* thiz);
    const char* (*getIpAddress)(GENICAM_GigEInterface* thiz);
    const char* (*getSubnetMask)(GENICAM_GigEInterface* thiz);
    const char* (*getGateway)(GENICAM_GigEInterface* thiz);
    const char* (*getMacAddress)(GENICAM_GigEInterface* thiz);
    void* reserved[12];
};

struct GENICAM_UsbCamera
{
    void* priv;
    int32_t (*addRef)(GENICAM_UsbCamera* thiz);
    int32_t (*release)(GENICAM_UsbCamera* thiz);
    const char* (*getConfigurationValid)(GENICAM_UsbCamera* thiz);
    const char* (*getGenCPVersion)(GENICAM_UsbCamera* thiz);
    const char* (*getU3VVersion)(GENICAM_UsbCamera* thiz);
    const char* (*getDeviceGUID)(GENICAM_UsbCamera* thiz);
    const char* (*getFamilyName)(GENICAM_UsbCamera* thiz);
    const char* (*getU3VSerialNumber)(GENICAM_UsbCamera* thiz);
    /* The queries answer 0 for yes and -1 for no, while the flags of the same meaning in
       GENICAM_UsbDeviceInfo are 1 and 0. Code moved from one to the other needs its tests turned
       round. */
    int32_t (*isLowSpeedSupported)(GENICAM_UsbCamera* thiz);
    int32_t (*isFullSpeedSupported)(GENICAM_UsbCamera* thiz);
    int32_t (*isHighSpeedSupported)(GENICAM_UsbCamera* thiz);
    int32_t (*isSuperSpeedSupported)(GENICAM_UsbCamera* thiz);
    const char* (*getSpeed)(GENICAM_UsbCamera* thiz);
    const char* (*getMaxPower)(GENICAM_UsbCamera* thiz);
    /* Set apart from the other queries by two text getters. The order is fixed by the slots and
       not by the subject. */
    int32_t (*isDriverInstalled)(GENICAM_UsbCamera* thiz);
    void* reserved[8];
};

struct GENICAM_UsbInterface
{
    /* Describes the USB host side, and like the other information structures it is counted and
       keeps its own text buffers. */
    void* priv;
    int32_t (*addRef)(GENICAM_UsbInterface* thiz);
    int32_t (*release)(GENICAM_UsbInterface* thiz);
    const char* (*getDescription)(GENICAM_UsbInterface* thiz);
    const char* (*getVendorID)(GENICAM_UsbInterface* thiz);
    const char* (*getDeviceID)(GENICAM_UsbInterface* thiz);
    const char* (*getSubsystemID)(GENICAM_UsbInterface* thiz);
    const char* (*getRevision)(GENICAM_UsbInterface* thiz);
    const char* (*getSpeed)(GENICAM_UsbInterface* thiz);
    void* reserved[12];
};

struct GENICAM_CLCamera
{
    void* priv;
    int32_t (*addRef)(GENICAM_CLCamera* thiz);
    int32_t (*release)(GENICAM_CLCamera* thiz);
    /* Its spelling is part of the source interface, and GENICAM_CLInterface spells the same word
       differently; programs use both as they are. */
    const char* (*getVenderName)(GENICAM_CLCamera* thiz);
    const char* (*getModelName)(GENICAM_CLCamera* thiz);
    const char* (*getManufactureInfo)(GENICAM_CLCamera* thiz);
    const char* (*getVersion)(GENICAM_CLCamera* thiz);
    const char* (*getSerialNum)(GENICAM_CLCamera* thiz);
    void* reserved[12];
};

struct GENICAM_CLInterface
{
    void* priv;
    int32_t (*addRef)(GENICAM_CLInterface* thiz);
    int32_t (*release)(GENICAM_CLInterface* thiz);
    const char* (*getDescription)(GENICAM_CLInterface* thiz);
    const char* (*getVendorName)(GENICAM_CLInterface* thiz);
    const char* (*getPortId)(GENICAM_CLInterface* thiz);
    /* Fails with 50, the code for no board type, so no code of a real board is mistaken for an
       error. The fixed 32-bit base lets an unlisted code come back unchanged. */
    GENICAM_EInterfaceType (*getInterfaceType)(GENICAM_CLInterface* thiz); /* 50 */
    int32_t (*setBoardConfig)(GENICAM_CLInterface* thiz, uint16_t value1, uint16_t value2, const char* pConfigFile);
    /* The selector goes through unread, so its meaning and the valid values are those of the
       grabber in use; a number that works on one board may mean something else on another. */
    int32_t (*getParamValue)(GENICAM_CLInterface* thiz, GENICAM_EParamName paramName, uint32_t* pValue);
    int32_t (*setParamValue)(GENICAM_CLInterface* thiz, GENICAM_EParamName paramName, uint32_t value);
    int32_t (*setInterfaceType)(GENICAM_CLInterface* thiz, GENICAM_EInterfaceType interfaceType);
    /* Takes the record by pointer, so it can carry the 64-bit third value that setBoardConfig has
       no room for. */
    int32_t (*setBoardConfigEx)(GENICAM_CLInterface* thiz, const GENICAM_InterfaceInfo* pInterfaceInfo);
    void* reserved[10];
};

/* ---- the layouts are part of the binary interface ---- */

#define GENICAM_ASSERT_SIZE(type, size) GENICAM_STATIC_ASSERT(sizeof(type) == (size), #type " has its size")
/* Accepts a path through nested members, as in transportInfo.gigeInfo.ipAddress, since offsetof
   takes a member designator. The path is also turned into text, so a failed check names the very
   field that moved. */
#define GENICAM_ASSERT_OFFSET(type, field, offset)                                                                     \
    GENICAM_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " has its offset")
/* A slot is eight bytes, so slot 11 is offset 88. This holds where pointers have 64 bits; a build
   for 32-bit pointers stops at the first slot check. */
#define GENICAM_ASSERT_SLOT(type, field, slot) GENICAM_ASSERT_OFFSET(type, field, 8 * (slot))

/* Both transport parts must be 4128 bytes, so that neither decides the size of the union alone.
   The whole record is then 4128 bytes of common fields and 4128 of transport data, 8256. */
GENICAM_ASSERT_SIZE(GENICAM_GigEDeviceInfo, 4128);
GENICAM_ASSERT_SIZE(GENICAM_UsbDeviceInfo, 4128);
GENICAM_ASSERT_SIZE(DeviceInfo, 8256);
GENICAM_ASSERT_OFFSET(DeviceInfo, cameraType, 0);
/* The texts follow each other at steps of 256 from here: 32, 288, 544 and on to 1568. Exchanging
   two of them would not change the size, which is why each has its own check. */
GENICAM_ASSERT_OFFSET(DeviceInfo, cameraKey, 32);
GENICAM_ASSERT_OFFSET(DeviceInfo, cameraName, 288);
GENICAM_ASSERT_OFFSET(DeviceInfo, serialNumber, 544);
GENICAM_ASSERT_OFFSET(DeviceInfo, vendorName, 800);
GENICAM_ASSERT_OFFSET(DeviceInfo, modelName, 1056);
GENICAM_ASSERT_OFFSET(DeviceInfo, manufactureInfo, 1312);
GENICAM_ASSERT_OFFSET(DeviceInfo, deviceVersion, 1568);
GENICAM_ASSERT_OFFSET(DeviceInfo, reserved2, 1824);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo, 4128);
/* Offsets inside the union are counted from the start of the record: the part's own offset plus
   4128, here 0 + 4128. */
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.gigeInfo.accessPermission, 4128);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.gigeInfo.macAddress, 4160);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.gigeInfo.ipAddress, 4416);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.gigeInfo.subnetMask, 4672);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.gigeInfo.defaultGateway, 4928);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.gigeInfo.protocolVersion, 5184);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.gigeInfo.ipConfiguration, 5440);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.gigeInfo.reserved2, 5696);
/* The same 4128 as accessPermission above, which confirms that the two parts overlay each other. */
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.lowSpeedSupported, 4128);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.fullSpeedSupported, 4132);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.highSpeedSupported, 4136);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.superSpeedSupported, 4140);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.driverInstalled, 4144);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.configurationValid, 4160);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.genCPVersion, 4416);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.u3vVersion, 4672);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.deviceGUID, 4928);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.familyName, 5184);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.u3vSerialNumber, 5440);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.speed, 5696);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.maxPower, 5952);
GENICAM_ASSERT_OFFSET(DeviceInfo, transportInfo.usbInfo.reserved2, 6208);
GENICAM_ASSERT_SIZE(GENICAM_DiscoveryModeInfo, 40);

/* 8 bytes of head and 120 of counters. The offsets below are counted from the start of the record,
   so each is 8 more than in the view alone. */
GENICAM_ASSERT_SIZE(GENICAM_StreamStatisticsInfo, 128);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo, 8);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.lostPacket, 8);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.resendPacket, 12);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.resendRequest, 16);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.redundantPacket, 20);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.recoveredPacket, 24);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.invalidFormatPacket, 28);
/* Jumps from 28 to 48: the last packet counter ends at 32 and the four reserved words fill 32 to
   47. */
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.imageError, 48);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.lostPacketBlock, 52);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.overrideImage, 56);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.tooManyConsecutiveResendsBlock,
                      60);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.tooManyLostPacketBlock, 64);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.tooManyResendRequestRetryBlock,
                      68);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.missingBlockID, 72);
/* Again a jump over four reserved words, from 76 to 92; the double after it then sits at 96, a
   multiple of 8. */
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.imageReceived, 92);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.fps, 96);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.bandwidth, 104);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.gigeStatisticsInfo.reserved3, 112);
/* The USB3 Vision view starts at 8 like the other one, but with its image counters, and
   imageReceived is at 56 where the other view has overrideImage. */
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.usbStatisticsInfo.imageError, 8);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.usbStatisticsInfo.lostPacketBlock, 12);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.usbStatisticsInfo.overrideImage, 16);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.usbStatisticsInfo.missingBlockID, 20);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.usbStatisticsInfo.imageReceived, 56);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.usbStatisticsInfo.fps, 64);
GENICAM_ASSERT_OFFSET(GENICAM_StreamStatisticsInfo, statisticsInfo.usbStatisticsInfo.bandwidth, 72);

GENICAM_ASSERT_SIZE(GENICAM_SConnectArg, 72);
GENICAM_ASSERT_SIZE(GENICAM_SStreamArg, 72);
GENICAM_ASSERT_OFFSET(GENICAM_SStreamArg, blockID, 8);
GENICAM_ASSERT_OFFSET(GENICAM_SStreamArg, timestamp, 16);
GENICAM_ASSERT_OFFSET(GENICAM_SStreamArg, streamEventStatus, 24);
GENICAM_ASSERT_OFFSET(GENICAM_SStreamArg, status, 28);
GENICAM_ASSERT_OFFSET(GENICAM_SStreamArg, reserved, 32);
/* 4 + 40 + 256,000 + 4 = 256,048. Nothing in the record needs more than 4-byte alignment, so no
   padding follows the count. */
GENICAM_ASSERT_SIZE(GENICAM_SParamUpdataArg, 256048);
GENICAM_ASSERT_OFFSET(GENICAM_SParamUpdataArg, paramNames, 44);
GENICAM_ASSERT_OFFSET(GENICAM_SParamUpdataArg, paramNameCount, 256044);
/* 56 + 256,000 + 4 = 256,060, rounded up to 256,064 by the named padding. */
GENICAM_ASSERT_SIZE(GENICAM_SMsgChannelArg, 256064);
GENICAM_ASSERT_OFFSET(GENICAM_SMsgChannelArg, channelID, 2);
GENICAM_ASSERT_OFFSET(GENICAM_SMsgChannelArg, blockID, 8);
GENICAM_ASSERT_OFFSET(GENICAM_SMsgChannelArg, timestamp, 16);
GENICAM_ASSERT_OFFSET(GENICAM_SMsgChannelArg, reserved, 24);
GENICAM_ASSERT_OFFSET(GENICAM_SMsgChannelArg, paramNames, 56);
GENICAM_ASSERT_OFFSET(GENICAM_SMsgChannelArg, paramNameCount, 256056);

/* The camera pointer takes the first 8 bytes in each of these records, so whatever comes second
   must be at 8. */
GENICAM_ASSERT_OFFSET(GENICAM_StreamSourceInfo, channelId, 8);
GENICAM_ASSERT_OFFSET(GENICAM_IntNodeInfo, attrName, 8);
GENICAM_ASSERT_OFFSET(GENICAM_DoubleNodeInfo, attrName, 8);
GENICAM_ASSERT_OFFSET(GENICAM_EnumNodeInfo, attrName, 8);
GENICAM_ASSERT_OFFSET(GENICAM_StringNodeInfo, attrName, 8);
GENICAM_ASSERT_OFFSET(GENICAM_CmdNodeInfo, attrName, 8);
GENICAM_ASSERT_OFFSET(GENICAM_BoolNodeInfo, attrName, 8);
GENICAM_ASSERT_OFFSET(GENICAM_InterfaceInfo, value2, 2);
GENICAM_ASSERT_OFFSET(GENICAM_InterfaceInfo, value3, 8);
/* In C nothing in the declaration fixes the width, so this check is what makes sure that a C
   caller and the C++ library pass the same four bytes. */
GENICAM_ASSERT_SIZE(GENICAM_EConfigSet, 4);
GENICAM_ASSERT_SIZE(GENICAM_EInterfaceType, 4);

/* The pattern for all structures below: one size check, one check per operation from slot 1, and
   one for the first reserved slot. The last gives the size: 11 used slots and 11 reserved, 22 x 8
   = 176. When adding an operation, put its check in and raise the reserved slot by one; the size
   line stays. */
GENICAM_ASSERT_SIZE(GENICAM_System, 176);
GENICAM_ASSERT_SLOT(GENICAM_System, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_System, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_System, discovery, 3);
GENICAM_ASSERT_SLOT(GENICAM_System, getCamera, 4);
GENICAM_ASSERT_SLOT(GENICAM_System, getCameraByDeviceUserID, 5);
GENICAM_ASSERT_SLOT(GENICAM_System, getCameraByIP, 6);
GENICAM_ASSERT_SLOT(GENICAM_System, getVersion, 7);
GENICAM_ASSERT_SLOT(GENICAM_System, enumDevicesInfo, 8);
GENICAM_ASSERT_SLOT(GENICAM_System, createDevice, 9);
GENICAM_ASSERT_SLOT(GENICAM_System, enumDevicesInfoEx, 10);
GENICAM_ASSERT_SLOT(GENICAM_System, reserved, 11);

/* 21 used slots and 6 reserved: 27 x 8 = 216. This is also the step between the cameras of the
   table that discovery hands out, so a change would misplace every camera after the first. */
GENICAM_ASSERT_SIZE(GENICAM_Camera, 216);
GENICAM_ASSERT_SLOT(GENICAM_Camera, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_Camera, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getType, 3);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getName, 4);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getKey, 5);
GENICAM_ASSERT_SLOT(GENICAM_Camera, connect, 6);
GENICAM_ASSERT_SLOT(GENICAM_Camera, disConnect, 7);
GENICAM_ASSERT_SLOT(GENICAM_Camera, isConnected, 8);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getInterfaceName, 9);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getInterfaceType, 10);
GENICAM_ASSERT_SLOT(GENICAM_Camera, downLoadGenICamXML, 11);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getVendorName, 12);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getModelName, 13);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getSerialNumber, 14);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getDeviceVersion, 15);
GENICAM_ASSERT_SLOT(GENICAM_Camera, getManufactureInfo, 16);
GENICAM_ASSERT_SLOT(GENICAM_Camera, saveDeviceCfg, 17);
GENICAM_ASSERT_SLOT(GENICAM_Camera, loadDeviceCfg, 18);
GENICAM_ASSERT_SLOT(GENICAM_Camera, writeUARTData, 19);
GENICAM_ASSERT_SLOT(GENICAM_Camera, readUARTData, 20);
GENICAM_ASSERT_SLOT(GENICAM_Camera, reserved, 21);

GENICAM_ASSERT_SIZE(GENICAM_StreamSource, 200);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, startGrabbing, 3);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, stopGrabbing, 4);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, isGrabbing, 5);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, getFrame, 6);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, attachGrabbing, 7);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, detachGrabbing, 8);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, setBufferCount, 9);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, attachGrabbingEx, 10);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, detachGrabbingEx, 11);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, setInterPacketTimeout, 12);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, setSingleResendMaxPacketNum, 13);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, setMaxLostPacketNum, 14);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, getStatisticsInfo, 15);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, resetStatisticsInfo, 16);
GENICAM_ASSERT_SLOT(GENICAM_StreamSource, reserved, 17);

/* 19 used slots and 7 reserved: 26 x 8 = 208. */
GENICAM_ASSERT_SIZE(GENICAM_Frame, 208);
GENICAM_ASSERT_SLOT(GENICAM_Frame, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_Frame, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_Frame, clone, 3);
GENICAM_ASSERT_SLOT(GENICAM_Frame, reset, 4);
GENICAM_ASSERT_SLOT(GENICAM_Frame, valid, 5);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getImage, 6);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getFrameStatus, 7);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getImageWidth, 8);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getImageHeight, 9);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getImageSize, 10);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getImagePixelFormat, 11);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getImageTimeStamp, 12);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getBlockId, 13);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getPayLoadTypes, 14);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getChunkCount, 15);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getChunkDataByIndex, 16);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getImagePaddingX, 17);
GENICAM_ASSERT_SLOT(GENICAM_Frame, getImagePaddingY, 18);
GENICAM_ASSERT_SLOT(GENICAM_Frame, reserved, 19);

GENICAM_ASSERT_SIZE(GENICAM_EventSubscribe, 200);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, subscribeConnectArgs, 3);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, unsubscribeConnectArgs, 4);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, subscribeParamUpdate, 5);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, unsubscribeParamUpdate, 6);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, subscribeStreamArg, 7);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, unsubscribeStreamArg, 8);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, subscribeConnectArgsEx, 9);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, unsubscribeConnectArgsEx, 10);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, subscribeParamUpdateEx, 11);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, unsubscribeParamUpdateEx, 12);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, subscribeStreamArgEx, 13);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, unsubscribeStreamArgEx, 14);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, subscribeMsgChannelEx, 15);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, unsubscribeMsgChannelEx, 16);
GENICAM_ASSERT_SLOT(GENICAM_EventSubscribe, reserved, 17);

/* Node structures are returned by value from the accessors, so their size is part of the calling
   convention: the caller sets aside 176 bytes for the result, and a larger structure in the
   library would write past them. */
GENICAM_ASSERT_SIZE(GENICAM_IntNode, 176);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, getValue, 3);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, setValue, 4);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, getMinVal, 5);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, getMaxVal, 6);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, isValid, 7);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, isAvailable, 8);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, isReadable, 9);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, isWriteable, 10);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, getIncrement, 11);
GENICAM_ASSERT_SLOT(GENICAM_IntNode, reserved, 12);

GENICAM_ASSERT_SIZE(GENICAM_DoubleNode, 176);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, getValue, 3);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, setValue, 4);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, getMinVal, 5);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, getMaxVal, 6);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, isValid, 7);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, isAvailable, 8);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, isReadable, 9);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, isWriteable, 10);
GENICAM_ASSERT_SLOT(GENICAM_DoubleNode, reserved, 11);

/* One slot more than the integer node: 14 used and 9 reserved, 23 x 8 = 184. */
GENICAM_ASSERT_SIZE(GENICAM_EnumNode, 184);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, getValueSymbol, 3);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, setValueBySymbol, 4);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, getEnumSymbolList, 5);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, isValid, 6);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, isAvailable, 7);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, isReadable, 8);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, isWriteable, 9);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, setValue, 10);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, getValue, 11);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, getValueBySymbol, 12);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, getSymbolByValue, 13);
GENICAM_ASSERT_SLOT(GENICAM_EnumNode, reserved, 14);

GENICAM_ASSERT_SIZE(GENICAM_StringNode, 168);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, getValue, 3);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, setValue, 4);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, isValid, 5);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, isAvailable, 6);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, isReadable, 7);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, isWriteable, 8);
GENICAM_ASSERT_SLOT(GENICAM_StringNode, reserved, 9);

/* The smallest of the nodes: 8 used slots and 12 reserved, 160 bytes. */
GENICAM_ASSERT_SIZE(GENICAM_CmdNode, 160);
GENICAM_ASSERT_SLOT(GENICAM_CmdNode, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_CmdNode, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_CmdNode, execute, 3);
GENICAM_ASSERT_SLOT(GENICAM_CmdNode, isValid, 4);
GENICAM_ASSERT_SLOT(GENICAM_CmdNode, isAvailable, 5);
GENICAM_ASSERT_SLOT(GENICAM_CmdNode, isReadable, 6);
GENICAM_ASSERT_SLOT(GENICAM_CmdNode, isWriteable, 7);
GENICAM_ASSERT_SLOT(GENICAM_CmdNode, reserved, 8);

GENICAM_ASSERT_SIZE(GENICAM_BoolNode, 168);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, getValue, 3);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, setValue, 4);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, isValid, 5);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, isAvailable, 6);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, isReadable, 7);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, isWriteable, 8);
GENICAM_ASSERT_SLOT(GENICAM_BoolNode, reserved, 9);

/* 16 used slots and 9 reserved: 25 x 8 = 200. Many accessors here share a return type, so the
   compiler would not notice two of them exchanged; these checks do. */
GENICAM_ASSERT_SIZE(GENICAM_AcquisitionControl, 200);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, acquisitionFrameCount, 3);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, acquisitionFrameRate, 4);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, acquisitionFrameRateEnable, 5);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, acquisitionMode, 6);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, exposureAuto, 7);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, exposureMode, 8);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, exposureTime, 9);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, triggerActivation, 10);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, triggerDelay, 11);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, triggerMode, 12);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, triggerSelector, 13);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, triggerSource, 14);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, triggerSoftware, 15);
GENICAM_ASSERT_SLOT(GENICAM_AcquisitionControl, reserved, 16);

GENICAM_ASSERT_SIZE(GENICAM_AnalogControl, 176);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, blackLevelSelector, 3);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, blackLevelAuto, 4);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, blackLevel, 5);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, gainAuto, 6);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, gainRaw, 7);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, gamma, 8);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, balanceRatioSelector, 9);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, balanceWhiteAuto, 10);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, balanceRatio, 11);
GENICAM_ASSERT_SLOT(GENICAM_AnalogControl, reserved, 12);

GENICAM_ASSERT_SIZE(GENICAM_DeviceControl, 144);
GENICAM_ASSERT_SLOT(GENICAM_DeviceControl, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_DeviceControl, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_DeviceControl, deviceUserID, 3);
GENICAM_ASSERT_SLOT(GENICAM_DeviceControl, reserved, 4);

GENICAM_ASSERT_SIZE(GENICAM_DigitalIOControl, 160);
GENICAM_ASSERT_SLOT(GENICAM_DigitalIOControl, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_DigitalIOControl, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_DigitalIOControl, lineSelector, 3);
GENICAM_ASSERT_SLOT(GENICAM_DigitalIOControl, lineDebouncerTimeAbs, 4);
GENICAM_ASSERT_SLOT(GENICAM_DigitalIOControl, userOutputSelector, 5);
GENICAM_ASSERT_SLOT(GENICAM_DigitalIOControl, userOutputValue, 6);
GENICAM_ASSERT_SLOT(GENICAM_DigitalIOControl, reserved, 7);

GENICAM_ASSERT_SIZE(GENICAM_ImageFormatControl, 168);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, release, 2);
/* Pins height before width. */
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, height, 3);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, width, 4);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, offsetX, 5);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, offsetY, 6);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, pixelFormat, 7);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, reverseX, 8);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, reverseY, 9);
GENICAM_ASSERT_SLOT(GENICAM_ImageFormatControl, reserved, 10);

GENICAM_ASSERT_SIZE(GENICAM_ISPControl, 168);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, brightness, 3);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, sharpness, 4);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, sharpnessAuto, 5);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, sharpnessEnable, 6);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, contrast, 7);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, hue, 8);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, saturation, 9);
GENICAM_ASSERT_SLOT(GENICAM_ISPControl, reserved, 10);

GENICAM_ASSERT_SIZE(GENICAM_TransportLayerControl, 144);
GENICAM_ASSERT_SLOT(GENICAM_TransportLayerControl, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_TransportLayerControl, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_TransportLayerControl, gevSCPD, 3);
GENICAM_ASSERT_SLOT(GENICAM_TransportLayerControl, reserved, 4);

GENICAM_ASSERT_SIZE(GENICAM_UserSetControl, 160);
GENICAM_ASSERT_SLOT(GENICAM_UserSetControl, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_UserSetControl, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_UserSetControl, restoreDefault, 3);
GENICAM_ASSERT_SLOT(GENICAM_UserSetControl, setCurrentUserSet, 4);
GENICAM_ASSERT_SLOT(GENICAM_UserSetControl, saveUserSet, 5);
GENICAM_ASSERT_SLOT(GENICAM_UserSetControl, getCurrentUserSet, 6);
GENICAM_ASSERT_SLOT(GENICAM_UserSetControl, isAvailable, 7);
GENICAM_ASSERT_SLOT(GENICAM_UserSetControl, reserved, 8);

/* 11 used slots and 11 reserved: 22 x 8 = 176. The text buffers the getters fill are not among the
   public fields, so they do not show in this size. */
GENICAM_ASSERT_SIZE(GENICAM_GigECamera, 176);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, getIpAddress, 3);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, getSubnetMask, 4);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, getGateway, 5);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, getMacAddress, 6);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, forceIpAddress, 7);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, getAccessPermission, 8);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, getProtocolVersion, 9);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, getIPConfiguration, 10);
GENICAM_ASSERT_SLOT(GENICAM_GigECamera, reserved, 11);

GENICAM_ASSERT_SIZE(GENICAM_GigEInterface, 160);
GENICAM_ASSERT_SLOT(GENICAM_GigEInterface, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_GigEInterface, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_GigEInterface, getDescription, 3);
GENICAM_ASSERT_SLOT(GENICAM_GigEInterface, getIpAddress, 4);
GENICAM_ASSERT_SLOT(GENICAM_GigEInterface, getSubnetMask, 5);
GENICAM_ASSERT_SLOT(GENICAM_GigEInterface, getGateway, 6);
GENICAM_ASSERT_SLOT(GENICAM_GigEInterface, getMacAddress, 7);
GENICAM_ASSERT_SLOT(GENICAM_GigEInterface, reserved, 8);

GENICAM_ASSERT_SIZE(GENICAM_UsbCamera, 192);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, getConfigurationValid, 3);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, getGenCPVersion, 4);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, getU3VVersion, 5);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, getDeviceGUID, 6);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, getFamilyName, 7);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, getU3VSerialNumber, 8);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, isLowSpeedSupported, 9);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, isFullSpeedSupported, 10);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, isHighSpeedSupported, 11);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, isSuperSpeedSupported, 12);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, getSpeed, 13);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, getMaxPower, 14);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, isDriverInstalled, 15);
GENICAM_ASSERT_SLOT(GENICAM_UsbCamera, reserved, 16);

GENICAM_ASSERT_SIZE(GENICAM_UsbInterface, 168);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, getDescription, 3);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, getVendorID, 4);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, getDeviceID, 5);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, getSubsystemID, 6);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, getRevision, 7);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, getSpeed, 8);
GENICAM_ASSERT_SLOT(GENICAM_UsbInterface, reserved, 9);

GENICAM_ASSERT_SIZE(GENICAM_CLCamera, 160);
GENICAM_ASSERT_SLOT(GENICAM_CLCamera, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_CLCamera, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_CLCamera, getVenderName, 3);
GENICAM_ASSERT_SLOT(GENICAM_CLCamera, getModelName, 4);
GENICAM_ASSERT_SLOT(GENICAM_CLCamera, getManufactureInfo, 5);
GENICAM_ASSERT_SLOT(GENICAM_CLCamera, getVersion, 6);
GENICAM_ASSERT_SLOT(GENICAM_CLCamera, getSerialNum, 7);
GENICAM_ASSERT_SLOT(GENICAM_CLCamera, reserved, 8);

/* 12 used slots and 10 reserved: 22 x 8 = 176. */
GENICAM_ASSERT_SIZE(GENICAM_CLInterface, 176);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, addRef, 1);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, release, 2);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, getDescription, 3);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, getVendorName, 4);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, getPortId, 5);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, getInterfaceType, 6);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, setBoardConfig, 7);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, getParamValue, 8);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, setParamValue, 9);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, setInterfaceType, 10);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, setBoardConfigEx, 11);
GENICAM_ASSERT_SLOT(GENICAM_CLInterface, reserved, 12);

/* ---- exported entry points ---- */

/* The process's one system structure, filled on the first call; every call hands out the same address. */
DADAD_EXTERN_C DADAD_API int32_t GENICAM_getSystemInstance(GENICAM_System** ppSystem);

/* Constructors: 0 with a new structure of count 1 (a node structure: not counted) through the second
   argument, or -1 with it untouched. The record's camera is asked for its key, and the camera of that key
   must be known to the system. */
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createStreamSource(const GENICAM_StreamSourceInfo* pStreamSourceInfo,
                                                            GENICAM_StreamSource** ppStreamSource);
/* Needs just the camera in its record. Creating it registers nothing; events start to arrive with
   a subscribe. */
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createEventSubscribe(const GENICAM_EventSubscribeInfo* pEventSubscribeInfo,
                                                              GENICAM_EventSubscribe** ppEventSubscribe);
/* Makes a node for any integer feature by its name, also one without an accessor in a control. The
   feature's type has to suit the constructor, so ask isValid before use. One release ends it and
   frees the structure, as nodes are not counted. */
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createIntNode(const GENICAM_IntNodeInfo* pIntNodeInfo,
                                                       GENICAM_IntNode** ppIntNode);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createDoubleNode(const GENICAM_DoubleNodeInfo* pDoubleNodeInfo,
                                                          GENICAM_DoubleNode** ppDoubleNode);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createEnumNode(const GENICAM_EnumNodeInfo* pEnumNodeInfo,
                                                        GENICAM_EnumNode** ppEnumNode);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createStringNode(const GENICAM_StringNodeInfo* pStringNodeInfo,
                                                          GENICAM_StringNode** ppStringNode);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createCmdNode(const GENICAM_CmdNodeInfo* pCmdNodeInfo,
                                                       GENICAM_CmdNode** ppCmdNode);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createBoolNode(const GENICAM_BoolNodeInfo* pBoolNodeInfo,
                                                        GENICAM_BoolNode** ppBoolNode);
/* A control is made per camera and not per feature: one call here gives access to the whole group,
   each feature then being fetched through its accessor. */
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createAcquisitionControl(
    const GENICAM_AcquisitionControlInfo* pAcquisitionControlInfo, GENICAM_AcquisitionControl** ppAcquisitionControl);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createAnalogControl(const GENICAM_AnalogControlInfo* pAnalogControlInfo,
                                                             GENICAM_AnalogControl** ppAnalogControl);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createDeviceControl(const GENICAM_DeviceControlInfo* pDeviceControlInfo,
                                                             GENICAM_DeviceControl** ppDeviceControl);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createDigitalIOControl(
    const GENICAM_DigitalIOControlInfo* pDigitalIOControlInfo, GENICAM_DigitalIOControl** ppDigitalIOControl);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createImageFormatControl(
    const GENICAM_ImageFormatControlInfo* pImageFormatControlInfo, GENICAM_ImageFormatControl** ppImageFormatControl);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createISPControl(const GENICAM_ISPControlInfo* pISPControlInfo,
                                                          GENICAM_ISPControl** ppISPControl);
DADAD_EXTERN_C DADAD_API int32_t
GENICAM_createTransportLayerControl(const GENICAM_TransportLayerControlInfo* pTransportLayerControlInfo,
                                    GENICAM_TransportLayerControl** ppTransportLayerControl);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createUserSetControl(const GENICAM_UserSetControlInfo* pUserSetControlInfo,
                                                              GENICAM_UserSetControl** ppUserSetControl);
/* This and the following constructors are tied to a transport: take the camera's getType first and
   choose the matching one. */
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createGigECamera(const GENICAM_GigECameraInfo* pGigECameraInfo,
                                                          GENICAM_GigECamera** ppGigECamera);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createGigEInterface(const GENICAM_GigEInterfaceInfo* pGigEInterfaceInfo,
                                                             GENICAM_GigEInterface** ppGigEInterface);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createUsbCamera(const GENICAM_UsbCameraInfo* pUsbCameraInfo,
                                                         GENICAM_UsbCamera** ppUsbCamera);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createUsbInterface(const GENICAM_UsbInterfaceInfo* pUsbInterfaceInfo,
                                                            GENICAM_UsbInterface** ppUsbInterface);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createCLCamera(const GENICAM_CLCameraInfo* pCLCameraInfo,
                                                        GENICAM_CLCamera** ppCLCamera);
DADAD_EXTERN_C DADAD_API int32_t GENICAM_createCLInterface(const GENICAM_CLInterfaceInfo* pCLInterfaceInfo,
                                                           GENICAM_CLInterface** ppCLInterface);

/* Node fillers: the structure (cleared by the caller) takes the heap node handle over; its release
   deletes the handle. In C the handle is an opaque pointer. */
#ifdef __cplusplus
#define GENICAM_NODE_HANDLE(name) Vorna::GenICam::name
#else
/* The fillers have C linkage, so their exported names carry no argument types. A C program that
   declares a void pointer and the C++ library that declares a class pointer therefore meet at the
   same function. */
#define GENICAM_NODE_HANDLE(name) void
#endif
/* Clear the structure first, since the filler does not release a node already in it. After the
   call the handle belongs to the structure: it must come from new and must not be deleted by the
   caller, or release would delete it a second time. */
DADAD_EXTERN_C DADAD_API void intNode2CIntNode(GENICAM_NODE_HANDLE(CIntNode) * pIntNode, GENICAM_IntNode* pNode);
DADAD_EXTERN_C DADAD_API void doubleNode2CDoubleNode(GENICAM_NODE_HANDLE(CDoubleNode) * pDoubleNode,
                                                     GENICAM_DoubleNode* pNode);
DADAD_EXTERN_C DADAD_API void enumNode2CEnumNode(GENICAM_NODE_HANDLE(CEnumNode) * pEnumNode, GENICAM_EnumNode* pNode);
DADAD_EXTERN_C DADAD_API void stringNode2CStringNode(GENICAM_NODE_HANDLE(CStringNode) * pStringNode,
                                                     GENICAM_StringNode* pNode);
DADAD_EXTERN_C DADAD_API void cmdNode2CCmdNode(GENICAM_NODE_HANDLE(CCmdNode) * pCmdNode, GENICAM_CmdNode* pNode);
/* As with the other fillers, the structure itself stays the caller's own memory: release deletes
   the handle and empties priv, but does not free a structure that no constructor made. */
DADAD_EXTERN_C DADAD_API void boolNode2CBoolNode(GENICAM_NODE_HANDLE(CBoolNode) * pBoolNode, GENICAM_BoolNode* pNode);

#ifdef __cplusplus
/* The handle of the camera's feature; when that handle is not valid, one made for no camera (invalid). */
DADAD_API Vorna::GenICam::CDoubleNode createDoubleNode(const Vorna::GenICam::ICameraPtr& camera, const char* name);
#endif
