/* The C interface's records as a C compiler lays them out, and the calls that need no camera, through
   libdadad.so alone. Exits 0 when every size, offset and answer is as the interface fixes it, with a
   line per failure otherwise. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <GenICam/PYXApi.h>

/* Compares sizes and offsets computed by this compiler with fixed byte numbers, then makes calls
   whose arguments must be refused. Two macros turn a type or field into a label and a number for
   expectValue, which prints and counts each difference; main derives the exit status from that
   count. The check functions share nothing but the counter and do not stop at a mismatch, so one
   shifted field can produce a whole run of lines. The expected numbers suit an ABI with 8-byte
   pointers. */
static int g_failures;

static void expectValue(const char* what, long long actual, long long expected)
{
    if (actual != expected) {
        printf("%s: %lld, expected %lld\n", what, actual, expected);
        ++g_failures;
    }
}

/* The # operator puts the type's spelling into the label, so EXPECT_SIZE(_PYX_String, 256) reports
   under "sizeof(_PYX_String)". The cast turns the unsigned size_t into the signed type expectValue
   takes. */
#define EXPECT_SIZE(type, size) expectValue("sizeof(" #type ")", (long long)sizeof(type), size)
/* field may be a nested path such as cameraInfo.gigeCameraInfo.ipAddress; the offset then counts
   from the start of the outermost record, not from the nested one. */
#define EXPECT_OFFSET(type, field, offset)                                                                             \
    expectValue("offsetof(" #type ", " #field ")", (long long)offsetof(type, field), offset)

static void checkEnumerationRecords(void)
{
    /* With pDevInfo at 8, a total of 16 leaves exactly eight bytes for it, the width of a 64-bit
       pointer. */
    EXPECT_SIZE(_PYX_DeviceList, 16);
    EXPECT_OFFSET(_PYX_DeviceList, pDevInfo, 8);
    EXPECT_SIZE(_PYX_DeviceInfo, 10312);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraType, 0);
    /* From here to deviceVersion the offsets step by 256: 24, 280, 536 and so on up to 1560.
       Changing the length of one of these fields moves every later offset in the record. */
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraKey, 24);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraName, 280);
    EXPECT_OFFSET(_PYX_DeviceInfo, serialNumber, 536);
    EXPECT_OFFSET(_PYX_DeviceInfo, vendorName, 792);
    EXPECT_OFFSET(_PYX_DeviceInfo, modelName, 1048);
    EXPECT_OFFSET(_PYX_DeviceInfo, manufactureInfo, 1304);
    EXPECT_OFFSET(_PYX_DeviceInfo, deviceVersion, 1560);
    /* The GigE and USB details overlay each other: both start at 3096. That is 1280 bytes past the
       end of a 256-byte deviceVersion (1560 + 256 = 1816), a stretch in which no offset is
       checked. */
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.gigeCameraInfo.ipConfigOptions, 3096);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.gigeCameraInfo.ipConfigCurrent, 3100);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.gigeCameraInfo.macAddress, 3116);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.gigeCameraInfo.ipAddress, 3372);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.gigeCameraInfo.subnetMask, 3628);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.gigeCameraInfo.defaultGateway, 3884);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.gigeCameraInfo.protocolVersion, 4140);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.gigeCameraInfo.ipConfiguration, 4396);
    /* These four flags sit at consecutive bytes, 3096 to 3099, so each must stay one byte wide; a
       4-byte boolean type would push driverInstalled away from 3100. */
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.lowSpeedSupported, 3096);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.fullSpeedSupported, 3097);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.highSpeedSupported, 3098);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.superSpeedSupported, 3099);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.driverInstalled, 3100);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.configurationValid, 3120);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.genCPVersion, 3376);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.u3vVersion, 3632);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.deviceGUID, 3888);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.familyName, 4144);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.u3vSerialNumber, 4400);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.speed, 4656);
    EXPECT_OFFSET(_PYX_DeviceInfo, cameraInfo.usbCameraInfo.maxPower, 4912);
    /* The first field after the overlaid camera details, which therefore span 6192 - 3096 = 3096
       bytes. If either variant outgrew that space, this offset and all later ones would move.
       interfaceName follows 24 bytes on, the same distance as from cameraType to cameraKey. */
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceType, 6192);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceName, 6216);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.gigeInterfaceInfo.description, 7752);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.gigeInterfaceInfo.macAddress, 8008);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.gigeInterfaceInfo.ipAddress, 8264);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.gigeInterfaceInfo.subnetMask, 8520);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.gigeInterfaceInfo.defaultGateway, 8776);
    /* The USB variant starts at 7752 like the GigE one above, and the space they share runs to the
       end of the record: 10312 - 7752 = 2560 bytes. */
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.usbInterfaceInfo.description, 7752);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.usbInterfaceInfo.vendorID, 8008);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.usbInterfaceInfo.deviceID, 8264);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.usbInterfaceInfo.subsystemID, 8520);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.usbInterfaceInfo.revision, 8776);
    EXPECT_OFFSET(_PYX_DeviceInfo, interfaceInfo.usbInterfaceInfo.speed, 9032);
}

static void checkEventRecords(void)
{
    /* A size of 44 is not a multiple of 8, so the record cannot contain a member that needs 8-byte
       alignment; adding one would round the size up. */
    EXPECT_SIZE(_PYX_SConnectArg, 44);
    EXPECT_SIZE(_PYX_SStreamArg, 72);
    EXPECT_OFFSET(_PYX_SStreamArg, blockId, 8);
    EXPECT_OFFSET(_PYX_SStreamArg, timeStamp, 16);
    EXPECT_OFFSET(_PYX_SStreamArg, streamEventStatus, 24);
    EXPECT_OFFSET(_PYX_SStreamArg, status, 28);
    EXPECT_SIZE(_PYX_SParamUpdateArg, 56);
    /* A 4-byte count at 44 ends at 48, already a multiple of 8, so the pointer follows without
       padding and ends the record at 56. */
    EXPECT_OFFSET(_PYX_SParamUpdateArg, nParamCnt, 44);
    EXPECT_OFFSET(_PYX_SParamUpdateArg, pParamNameList, 48);
    EXPECT_SIZE(_PYX_SMsgChannelArg, 72);
    EXPECT_OFFSET(_PYX_SMsgChannelArg, channelId, 2);
    EXPECT_OFFSET(_PYX_SMsgChannelArg, blockId, 8);
    EXPECT_OFFSET(_PYX_SMsgChannelArg, timeStamp, 16);
    /* Here the count ends at 60, so four bytes of padding come before the pointer at 64, unlike in
       _PYX_SParamUpdateArg. */
    EXPECT_OFFSET(_PYX_SMsgChannelArg, nParamCnt, 56);
    EXPECT_OFFSET(_PYX_SMsgChannelArg, pParamNameList, 64);
    /* 32772 is the 4 bytes before paramNameList plus 32768, which equals 128 times the 256 bytes
       expected of _PYX_String. */
    EXPECT_SIZE(_PYX_ErrorList, 32772);
    EXPECT_OFFSET(_PYX_ErrorList, paramNameList, 4);
}

static void checkFrameRecords(void)
{
    EXPECT_SIZE(_PYX_Frame, 192);
    EXPECT_OFFSET(_PYX_Frame, pData, 8);
    /* The embedded frameInfo begins at 16 and is 136 bytes long, which puts reserved at 152 and
       leaves it 40 of the 192 bytes. Growing _PYX_FrameInfo would therefore shift reserved as
       well. */
    EXPECT_OFFSET(_PYX_Frame, frameInfo, 16);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.blockId, 16);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.status, 24);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.width, 28);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.height, 32);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.size, 36);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.pixelFormat, 40);
    /* pixelFormat at 40 ends at 44 if it is four bytes wide; the next multiple of 8 is 48, where
       timeStamp has to start. */
    EXPECT_OFFSET(_PYX_Frame, frameInfo.timeStamp, 48);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.chunkCount, 56);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.paddingX, 60);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.paddingY, 64);
    EXPECT_OFFSET(_PYX_Frame, frameInfo.recvFrameTime, 68);
    EXPECT_OFFSET(_PYX_Frame, reserved, 152);
    EXPECT_SIZE(_PYX_FrameInfo, 136);
    EXPECT_SIZE(_PYX_ChunkDataInfo, 16);
    EXPECT_OFFSET(_PYX_ChunkDataInfo, nParamCnt, 4);
    EXPECT_OFFSET(_PYX_ChunkDataInfo, pParamNameList, 8);
    EXPECT_SIZE(_PYX_StreamStatsInfo, 128);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.lostPacket, 8);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.invalidFormatPacket, 28);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.imageError, 48);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.dropFrame, 56);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.tooManyLostPacketBlock, 64);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.tooManyResendRequestRetryByPacket, 68);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.missingBlockID, 72);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.imageReceived, 92);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.fps, 96);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.gigeStatsInfo.bandwidth, 104);
    /* The USB counters overlay the GigE ones, so imageError shares offset 8 with lostPacket above.
       Which set of names is meaningful depends on the kind of device, and fps and bandwidth lie at
       different offsets in the two. */
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.usbStatsInfo.imageError, 8);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.usbStatsInfo.missingBlockID, 20);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.usbStatsInfo.imageReceived, 56);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.usbStatsInfo.fps, 64);
    EXPECT_OFFSET(_PYX_StreamStatsInfo, statsInfo.usbStatsInfo.bandwidth, 72);
}

static void checkImageAndFeatureRecords(void)
{
    EXPECT_SIZE(_PYX_PixelConvertParam, 64);
    EXPECT_OFFSET(_PYX_PixelConvertParam, ePixelFormat, 8);
    EXPECT_OFFSET(_PYX_PixelConvertParam, pSrcData, 16);
    EXPECT_OFFSET(_PYX_PixelConvertParam, nSrcDataLen, 24);
    EXPECT_OFFSET(_PYX_PixelConvertParam, nPaddingX, 28);
    EXPECT_OFFSET(_PYX_PixelConvertParam, nPaddingY, 32);
    EXPECT_OFFSET(_PYX_PixelConvertParam, eBayerDemosaic, 36);
    EXPECT_OFFSET(_PYX_PixelConvertParam, eDstPixelFormat, 40);
    /* eDstPixelFormat at 40 leaves a gap before this pointer, which must start on a multiple of 8.
       The two 4-byte fields at 56 and 60 then fill the record to exactly 64. */
    EXPECT_OFFSET(_PYX_PixelConvertParam, pDstBuf, 48);
    EXPECT_OFFSET(_PYX_PixelConvertParam, nDstBufSize, 56);
    EXPECT_OFFSET(_PYX_PixelConvertParam, nDstDataLen, 60);
    EXPECT_SIZE(_PYX_RotateImageParam, 48);
    EXPECT_OFFSET(_PYX_RotateImageParam, eRotationAngle, 12);
    EXPECT_OFFSET(_PYX_RotateImageParam, pSrcData, 16);
    EXPECT_OFFSET(_PYX_RotateImageParam, nSrcDataLen, 24);
    EXPECT_OFFSET(_PYX_RotateImageParam, pDstBuf, 32);
    EXPECT_OFFSET(_PYX_RotateImageParam, nDstBufSize, 40);
    EXPECT_OFFSET(_PYX_RotateImageParam, nDstDataLen, 44);
    EXPECT_SIZE(_PYX_FlipImageParam, 48);
    /* Rotation and flipping agree in size, in the place of their selecting enum at 12 and in that
       of nDstDataLen at 44. */
    EXPECT_OFFSET(_PYX_FlipImageParam, eFlipType, 12);
    EXPECT_OFFSET(_PYX_FlipImageParam, nDstDataLen, 44);
    EXPECT_SIZE(_PYX_RecordParam, 32);
    EXPECT_OFFSET(_PYX_RecordParam, fFameRate, 8);
    EXPECT_OFFSET(_PYX_RecordParam, eRecordFormat, 16);
    EXPECT_OFFSET(_PYX_RecordParam, pRecordFilePath, 24);
    EXPECT_SIZE(_PYX_RecordFrameInfoParam, 24);
    EXPECT_OFFSET(_PYX_RecordFrameInfoParam, nDataLen, 8);
    EXPECT_OFFSET(_PYX_RecordFrameInfoParam, ePixelFormat, 20);
    EXPECT_SIZE(_PYX_String, 256);
    /* The 8 bytes before name plus 256 for the name make 264, which is also the stride from one
       entry to the next in an array. */
    EXPECT_SIZE(_PYX_EnumEntryInfo, 264);
    EXPECT_OFFSET(_PYX_EnumEntryInfo, name, 8);
    EXPECT_SIZE(_PYX_EnumEntryList, 16);
    EXPECT_OFFSET(_PYX_EnumEntryList, pEnumEntryInfo, 8);
}

/* Argument checks come before any lookup, and a value never created is only compared. */
static void checkCallsWithoutCamera(void)
{
    unsigned char garbage[64];
    /* The handle starts out pointing at garbage, an address the library never issued, so that the
       comparison after the refused calls shows whether any of them wrote to it. */
    void* handle = garbage;
    uint32_t index = 0;
    memset(garbage, 0xA5, sizeof(garbage));
    expectValue("PYX_EnumDevices(NULL, 0)", PYX_EnumDevices(NULL, 0), PYX_STATUS_BAD_ARGUMENT);
    /* The list pointer is not null, so the missing second argument is what has to be refused. */
    expectValue("PYX_EnumDevicesByUnicast(list, NULL)", PYX_EnumDevicesByUnicast((_PYX_DeviceList*)garbage, NULL),
                PYX_STATUS_BAD_ARGUMENT);
    expectValue("PYX_CreateHandle(NULL, 0, &index)", PYX_CreateHandle(NULL, 0, &index), PYX_STATUS_BAD_ARGUMENT);
    expectValue("PYX_CreateHandle(&handle, 0, NULL)", PYX_CreateHandle(&handle, 0, NULL), PYX_STATUS_BAD_ARGUMENT);
    expectValue("PYX_CreateHandle with mode 4", PYX_CreateHandle(&handle, 4, &index), PYX_STATUS_BAD_ARGUMENT);
    /* Both enumeration calls above were refused, so this program has no device list from which
       index 100 could pick an entry. */
    index = 100;
    expectValue("PYX_CreateHandle with index 100", PYX_CreateHandle(&handle, 0, &index), PYX_STATUS_BAD_ARGUMENT);
    expectValue("the out value after refusals", handle == garbage, 1);
    /* Destroying expects a different status from the argument checks above: an unknown value, and
       NULL as well, is reported as no such handle. */
    expectValue("PYX_DestroyHandle(garbage)", PYX_DestroyHandle(garbage), PYX_STATUS_NO_SUCH_HANDLE);
    expectValue("PYX_DestroyHandle(NULL)", PYX_DestroyHandle(NULL), PYX_STATUS_NO_SUCH_HANDLE);
    /* The null test comes first, so the first character is read only when there is a text. */
    expectValue("PYX_GetVersion() is a text", PYX_GetVersion() != NULL && PYX_GetVersion()[0] == 'V', 1);
}

int main(void)
{
    checkEnumerationRecords();
    checkEventRecords();
    checkFrameRecords();
    checkImageAndFeatureRecords();
    checkCallsWithoutCamera();
    if (g_failures == 0)
        printf("every record and answer as the interface fixes it\n");
    return g_failures == 0 ? 0 : 1;
}
