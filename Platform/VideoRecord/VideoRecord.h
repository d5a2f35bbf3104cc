// The video recording layer: camera frames into an H.264 video file, MP4 or AVI.
#pragma once

#include <stdint.h>

// A recording is opened with openRecord, fed one frame at a time with inputOneFrame and ended with
// closeRecord. Each recording owns all it uses (muxer, encoder, scaler, scratch buffers); the layer keeps
// no shared mutable state, so recordings on different handles may run on different threads at once. One
// handle must not be used by two threads at the same time.
//
// Formats (eVideoFormat): RECORD_FORMAT_MP4 and RECORD_FORMAT_AVI, both H.264 from the encoder libavcodec
// finds by the name "libx264", pixels in YUV 4:2:0 (BT.601, studio range). Another code, or no such
// encoder, gives RECORD_UNSUPPORTED.
//
// Quality (nQuality) 1 to 100 sets the encoder's constant rate factor CRF = 51 - quality / 2, so 1 gives
// CRF 50.5 (smallest files), RECORD_DEFAULT_QUALITY (56) gives CRF 23 (the encoder's own default) and 100
// gives CRF 1. CRF 0 is left out: it switches the encoder to a lossless profile that many players refuse.
// The encoder's "superfast" preset keeps 1920 x 1080 at 30 frames per second with room to spare (25 ms
// of CPU per Mono8 frame, 45 per RGB8 frame, most of it on the encoder's own threads, as many as it picks
// for the machine); inputOneFrame blocks while the encoder is behind. AVI files carry no B-frames: AVI
// keeps no presentation times, so the stored order must be the presentation order.
//
// The file path is always a local file: it is opened as "file:" + path with libavformat's protocol
// whitelist set to "file", so no text reaches a pipe, a socket or a network protocol. "pipe:1" makes a
// file of that name in the working directory; "tcp://127.0.0.1:9" names the file "127.0.0.1:9" in the
// directory "tcp:" (relative to the working directory), which normally does not exist: RECORD_FAILED.
// An existing file is overwritten.
//
// Frames have the opened width and height; each line is width x bytes per pixel + nPaddingX bytes, and
// nPaddingY bytes end the frame, so nDataLen must be at least (line) x height + nPaddingY, else
// RECORD_BAD_ARGUMENT. Pixel formats: Mono8, BGR8, BGRA8 (alpha ignored), YUV422_8_UYVY and YUV422_8
// (Y U Y V order) go straight to FFmpeg's scaler; RGB8 is reordered to BGR8 and BayerRG8, BayerGB8 and
// BayerBG8 are demosaiced to BGR8 (bilinear) by the image conversion layer first, because the scaler
// turns BGR8 into 4:2:0 about three times faster than RGB8. Any other format, BayerGR8 among them, gives
// RECORD_UNSUPPORTED. The pixel format may change from frame to frame. Frame n (from 0) is presented at
// n / frame rate seconds.
//
// FFmpeg's log lines of the layer's own contexts go to the library's logger, errors only; nothing of the
// layer reaches standard error. FFmpeg has one log callback per process: the first openRecord installs
// the layer's, which hands every line of other contexts to FFmpeg's default callback, so an application's
// own FFmpeg use logs as before (unless it installs a callback of its own, which then takes over).

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tagRECORD_EErr
{
    RECORD_OK = 0,
    RECORD_BAD_ARGUMENT = 1,
    RECORD_FAILED = 2,
    RECORD_OUT_OF_MEMORY = 3,
    RECORD_UNSUPPORTED = 255
} RECORD_EErr;

typedef enum tagRECORD_EVideoFormat
{
    RECORD_FORMAT_MP4 = 0,
    RECORD_FORMAT_AVI = 1
} RECORD_EVideoFormat;

enum
{
    RECORD_DEFAULT_QUALITY = 56
};

// The open record: 136 bytes, cleared to zero by the caller, then filled. Only read.
typedef struct tagRECORD_SOpenParam
{
    uint32_t nWidth;        // pixels, even, 2 to 16384
    uint32_t nHeight;       // pixels, even, 2 to 16384
    float fFrameRate;       // frames per second, positive and finite
    uint32_t nQuality;      // 1 to 100, see above
    uint32_t eVideoFormat;  // RECORD_EVideoFormat
    uint32_t nReserved0;
    const char* pFilePath;  // zero-terminated, borrowed for the call
    uint8_t reserved[104];
} RECORD_SOpenParam;

// The frame record: 136 bytes, cleared to zero by the caller, then filled. Only read.
typedef struct tagRECORD_SFrameParam
{
    const unsigned char* pData;  // borrowed for the call
    uint32_t nDataLen;
    uint32_t nPaddingX;
    uint32_t nPaddingY;
    uint32_t ePixelFormat;  // pixel format code of the GenICam naming convention
    uint8_t reserved[112];
} RECORD_SFrameParam;

typedef void* RECORD_HANDLE;

// Opens a recording and stores its handle in *pHandle, or null on any failure (then nothing is left
// open; the file may have been created). RECORD_BAD_ARGUMENT: null pointers, quality 0 or above 100, a
// frame rate that is not a positive finite number (or too small or large to be a rational of 32-bit parts),
// a zero, odd or too large width or height. RECORD_UNSUPPORTED: unknown format, no encoder.
// RECORD_FAILED: the file cannot be created or the encoder refuses. RECORD_OUT_OF_MEMORY.
RECORD_EErr openRecord(const RECORD_SOpenParam* pParam, RECORD_HANDLE* pHandle);

// Encodes one frame and writes what the encoder hands back. RECORD_BAD_ARGUMENT: null handle, record
// or data, short data; RECORD_UNSUPPORTED: pixel format; RECORD_FAILED: encoder or file error (the
// recording stays open; closeRecord must still be called); RECORD_OUT_OF_MEMORY.
RECORD_EErr inputOneFrame(RECORD_HANDLE handle, const RECORD_SFrameParam* pParam);

// Flushes the encoder, writes the trailer, closes the file and frees the recording; the handle is invalid
// afterwards, whatever the status. RECORD_BAD_ARGUMENT for a null handle; RECORD_FAILED when the flush
// or the trailer could not be written (the file is closed and the recording freed all the same).
RECORD_EErr closeRecord(RECORD_HANDLE handle);

#ifdef __cplusplus
}
#endif
