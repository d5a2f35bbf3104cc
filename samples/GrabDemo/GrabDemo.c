/* Sample: what a camera application does on this host, in C over the library's handle interface. It
   discovers the GigE Vision cameras on every network card and prints each record; a camera outside the
   card's subnet is looked up again by unicast, which reaches it. Then it opens the first camera that
   lets it, saves the camera's GenICam description, grabs ten frames, prints each frame, saves the first one
   as a picture (converted to RGB, a PPM file any image viewer opens), prints the stream's statistics, and
   stops, closes and destroys the handle. It exits 0 only when frames arrived. */
/* clock_gettime and the monotonic clock are POSIX, outside strict C */
#define _POSIX_C_SOURCE 200809L

#include <GenICam/PYXApi.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

enum
{
    kFrames = 10,
    kFrameTimeoutMs = 1000,
    kGrabBudgetMs = 10000, /* the whole grab, however the frames come */
    kMaxCameras = PYX_MAX_DEVICE_NUM,
};

/* What the sample keeps of a broadcast record: a later enumeration replaces the library's table. */
typedef struct SCamera
{
    char key[PYX_TEXT_SIZE];
    char ip[PYX_TEXT_SIZE];
    int valid; /* camera and card share a subnet */
} SCamera;

static int64_t nowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static const char* pixelFormatName(uint32_t format)
{
    switch (format) {
    case 0x01080001:
        return "Mono8";
    case 0x01100003:
        return "Mono10";
    case 0x01100005:
        return "Mono12";
    case 0x02180014:
        return "RGB8";
    case 0x02180015:
        return "BGR8";
    case 0x01080009:
        return "BayerRG8";
    default:
        return "other";
    }
}

static void printRecord(uint32_t index, const _PYX_DeviceInfo* info)
{
    const _PYX_GigECameraInfo* gige = &info->cameraInfo.gigeCameraInfo;
    const _PYX_GigEInterfaceInfo* card = &info->interfaceInfo.gigeInterfaceInfo;
    printf("camera %u: key %s, model %s, ip %s, %s\n", index, info->cameraKey, info->modelName, gige->ipAddress,
           gige->ipConfiguration);
    printf("          interface %s (card %s, %s)\n", info->interfaceName, card->macAddress, card->ipAddress);
}

/* A handle for camera: by its key when the broadcast record is valid, else from a unicast enumeration
   of its address. Null when there is none. */
static void* handleFor(uint32_t index, const SCamera* camera)
{
    void* handle = NULL;
    if (camera->valid) {
        if (PYX_CreateHandle(&handle, PYX_MODE_BY_CAMERA_KEY, (void*)camera->key) != PYX_STATUS_OK)
            return NULL;
        return handle;
    }
    _PYX_DeviceList unicast;
    if (PYX_EnumDevicesByUnicast(&unicast, camera->ip) != PYX_STATUS_OK || unicast.nDevNum == 0) {
        printf("camera %u: not found by unicast at %s\n", index, camera->ip);
        return NULL;
    }
    printf("camera %u: found by unicast at %s, %s\n", index, camera->ip,
           unicast.pDevInfo[0].cameraInfo.gigeCameraInfo.ipConfiguration);
    uint32_t first = 0;
    if (PYX_CreateHandle(&handle, PYX_MODE_BY_INDEX, &first) != PYX_STATUS_OK)
        return NULL;
    return handle;
}

static void saveDescription(void* handle)
{
    const char* path = "/tmp/grabdemo-genicam.xml";
    struct stat saved;
    if (PYX_DownLoadGenICamXML(handle, path) != PYX_STATUS_OK || stat(path, &saved) != 0) {
        printf("cannot save the camera's GenICam description\n");
        return;
    }
    printf("GenICam description saved to %s (%ld bytes)\n", path, (long)saved.st_size);
    remove(path);
}

/* The frame converted to RGB and written as a binary PPM file; its path is printed. */
static void saveFrame(void* handle, const _PYX_Frame* frame)
{
    const char* path = "grabdemo-frame.ppm"; /* in the working directory */
    const _PYX_FrameInfo* info = &frame->frameInfo;
    const uint32_t bytes = info->width * info->height * 3;
    uint8_t* rgb = malloc(bytes);
    if (rgb == NULL)
        return;
    _PYX_PixelConvertParam convert;
    memset(&convert, 0, sizeof(convert));
    convert.nWidth = info->width;
    convert.nHeight = info->height;
    convert.ePixelFormat = info->pixelFormat;
    convert.pSrcData = frame->pData;
    convert.nSrcDataLen = info->size;
    convert.nPaddingX = info->paddingX;
    convert.nPaddingY = info->paddingY;
    convert.eDstPixelFormat = PYX_PIXEL_TYPE_RGB8;
    convert.pDstBuf = rgb;
    convert.nDstBufSize = bytes;
    FILE* file = NULL;
    if (PYX_PixelConvert(handle, &convert) != PYX_STATUS_OK || convert.nDstDataLen != bytes ||
        (file = fopen(path, "wb")) == NULL) {
        printf("cannot save the first frame as a picture\n");
        free(rgb);
        return;
    }
    fprintf(file, "P6\n%u %u\n255\n", info->width, info->height);
    const int written = fwrite(rgb, 1, bytes, file) == bytes;
    free(rgb);
    if (fclose(file) != 0 || !written) {
        printf("cannot save the first frame as a picture\n");
        return;
    }
    printf("first frame saved to %s (%ux%u RGB)\n", path, info->width, info->height);
}

/* Ten frames within the budget; the number that arrived. */
static int grab(void* handle)
{
    if (PYX_StartGrabbing(handle) != PYX_STATUS_OK) {
        printf("cannot start grabbing\n");
        return 0;
    }
    const int64_t start = nowMs();
    int frames = 0;
    int timeouts = 0;
    uint64_t lost = 0;
    uint64_t lastBlockId = 0;
    while (frames < kFrames && nowMs() - start < kGrabBudgetMs) {
        _PYX_Frame frame;
        memset(&frame, 0, sizeof(frame));
        if (PYX_GetFrame(handle, &frame, kFrameTimeoutMs) != PYX_STATUS_OK) {
            ++timeouts;
            printf("no frame within %d ms\n", kFrameTimeoutMs);
            continue;
        }
        ++frames;
        const _PYX_FrameInfo* info = &frame.frameInfo;
        if (lastBlockId != 0 && info->blockId > lastBlockId + 1)
            lost += info->blockId - lastBlockId - 1;
        lastBlockId = info->blockId;
        printf("frame %2d: block id %lu, %ux%u, %s, %u bytes\n", frames, (unsigned long)info->blockId, info->width,
               info->height, pixelFormatName(info->pixelFormat), info->size);
        if (frames == 1)
            saveFrame(handle, &frame);
        PYX_ReleaseFrame(handle, &frame);
    }
    const int64_t elapsed = nowMs() - start;
    printf("grabbed %d frame(s) in %ld ms, %d timeout(s), lost %lu frame(s)", frames, (long)elapsed, timeouts,
           (unsigned long)lost);
    _PYX_StreamStatsInfo statistics;
    if (PYX_GetStatisticsInfo(handle, &statistics) == PYX_STATUS_OK) {
        if (statistics.cameraType == PYX_CAMERA_TYPE_GIGE) {
            const _PYX_GigEStreamStatsInfo* gige = &statistics.statsInfo.gigeStatsInfo;
            printf("; stream: %u received, %u packets resent, %u lost packets, %.1f fps", gige->imageReceived,
                   gige->resendPacket, gige->lostPacket, gige->fps);
        } else if (statistics.cameraType == PYX_CAMERA_TYPE_U3V) {
            const _PYX_UsbStreamStatsInfo* usb = &statistics.statsInfo.usbStatsInfo;
            printf("; stream: %u received, %.1f fps", usb->imageReceived, usb->fps);
        }
    }
    printf("\n");
    PYX_StopGrabbing(handle);
    return frames;
}

/* Opens camera index, grabs and closes it; the number of frames, -1 when it cannot be opened. */
static int useCamera(uint32_t index, const SCamera* camera)
{
    void* handle = handleFor(index, camera);
    if (handle == NULL) {
        printf("camera %u: cannot open it (no handle)\n", index);
        return -1;
    }
    const int32_t status = PYX_Open(handle);
    if (status != PYX_STATUS_OK) {
        printf("camera %u: cannot open it (status %d)\n", index, status);
        PYX_DestroyHandle(handle);
        return -1;
    }
    printf("camera %u: opened %s\n", index, camera->key);
    saveDescription(handle);
    const int frames = grab(handle);
    PYX_Close(handle);
    PYX_DestroyHandle(handle);
    return frames;
}

int main(void)
{
    printf("library version %s\n", PYX_GetVersion());
    _PYX_DeviceList list;
    if (PYX_EnumDevices(&list, PYX_INTERFACE_TYPE_GIGE) != PYX_STATUS_OK) {
        printf("discovery failed\n");
        return 1;
    }
    printf("%u camera(s) found\n", list.nDevNum);
    static SCamera cameras[kMaxCameras];
    const uint32_t count = list.nDevNum < kMaxCameras ? list.nDevNum : kMaxCameras;
    for (uint32_t i = 0; i < count; ++i) {
        const _PYX_DeviceInfo* info = &list.pDevInfo[i];
        printRecord(i, info);
        const _PYX_GigECameraInfo* gige = &info->cameraInfo.gigeCameraInfo;
        memcpy(cameras[i].key, info->cameraKey, PYX_TEXT_SIZE);
        memcpy(cameras[i].ip, gige->ipAddress, PYX_TEXT_SIZE);
        cameras[i].valid = info->cameraType != PYX_CAMERA_TYPE_GIGE || strcmp(gige->ipConfiguration, "Valid") == 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int frames = useCamera(i, &cameras[i]);
        if (frames >= 0)
            return frames > 0 ? 0 : 1;
    }
    printf("no camera could be opened\n");
    return 1;
}
