// The records a transport-layer stream exchanges with its callers and its device: statistics, stream
// events and their kinds, chunk descriptions and image-processing settings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorna {

// Kinds of stream events; a device forwards only these two.
enum EStackEventType : uint32_t
{
    STACK_EVENT_STREAM_ERROR = 4,
    STACK_EVENT_FRAME = 8,
};

// What became of a frame, or what went wrong on the stream.
enum EStackStreamEventStatus : uint32_t
{
    STACK_STREAM_FRAME_DELIVERED = 1,                          // always with STACK_EVENT_FRAME
    STACK_STREAM_FRAME_OVERWRITTEN = 2,                        // counted, never queued
    STACK_STREAM_PACKET_LOST = 3,                              // 0x30000002 "ERROR_PACKET_LOST"
    STACK_STREAM_IMAGE_ERROR = 4,                              // 0x30000003 "ERROR_IMAGE_ERROR"
    STACK_STREAM_CHANNEL_ERROR = 5,                            // raised by the USB3 Vision transport
    STACK_STREAM_TOO_MANY_CONSECUTIVE_RESENDS = 6,             // filter driver; 0x30000005
    STACK_STREAM_TOO_MANY_LOST_PACKET = 7,                     // filter driver; 0x30000006
    STACK_STREAM_TOO_MANY_RESEND_REQUEST_RETRY_BY_PACKET = 8,  // filter driver; 0x30000007
};

namespace QXGenTL {

// Filled by ITLStream::getStatisticsInfo. The caller zero-fills it and sets `type`; a stream writes only
// the counters of its own transport and never `type` or the reserved words. The public statistics record
// has the same layout and length, so nothing may be written past the last word.
struct StreamStatisticsInfo
{
    uint32_t type;  // 0 GigE Vision, 1 USB3 Vision; the caller's
    uint32_t reserved0;
    uint32_t lostPacket;           // lost in abandoned frames
    uint32_t resendPacket;         // asked for again
    uint32_t resendRequest;        // resend requests sent
    uint32_t redundantPacket;      // a packet id received twice
    uint32_t recoveredPacket;      // arrived with GVSP status 0x0100
    uint32_t invalidFormatPacket;  // unusable packet format
    uint32_t reserved1[4];
    uint32_t resultImageError;                         // abandoned: a packet carried an error status
    uint32_t resultLostPacket;                         // abandoned with missing packets, or no buffer for a new frame
    uint32_t resultDropFrame;                          // overwritten for lack of a free buffer
    uint32_t resultTooManyConsecutiveResends;          // filter driver
    uint32_t resultTooManyLostPacket;                  // filter driver
    uint32_t resultTooManyResendRequestRetryByPacket;  // filter driver
    uint32_t resultMissingBlockID;                     // block ids skipped between two frames
    uint32_t reserved2[4];
    uint32_t resultReceived;  // frames completed
    double fps;               // over the statistics window
    double bandwidth;         // payload Mbit/s over the statistics window
    uint32_t reserved3[2];
};
static_assert(sizeof(StreamStatisticsInfo) == 120, "the public statistics record has this length");

// The USB3 Vision (and PCIe) part of StreamStatisticsInfo, which starts at its offset 8: a USB3 Vision
// stream fills this record and copies it there.
struct U3VStreamStatisticsInfo
{
    uint32_t imageError;
    uint32_t lostPacketBlock;  // frames ended without a complete payload
    uint32_t overrideImage;    // completed frames overwritten for lack of a free buffer
    uint32_t missingBlockID;   // block ids skipped between leaders
    uint32_t reserved0[8];
    uint32_t imageReceived;
    uint32_t reserved1;
    double fps;
    double bandwidth;  // Mbit/s
    uint32_t reserved2[8];
};
static_assert(sizeof(U3VStreamStatisticsInfo) == 104, "USB3 Vision statistics layout");
constexpr size_t kU3VStatisticsOffset = 8;  // where the USB3 Vision part starts in StreamStatisticsInfo
static_assert(kU3VStatisticsOffset + offsetof(U3VStreamStatisticsInfo, imageError) == 8 &&
                  kU3VStatisticsOffset + offsetof(U3VStreamStatisticsInfo, lostPacketBlock) == 12 &&
                  kU3VStatisticsOffset + offsetof(U3VStreamStatisticsInfo, overrideImage) == 16 &&
                  kU3VStatisticsOffset + offsetof(U3VStreamStatisticsInfo, missingBlockID) == 20 &&
                  kU3VStatisticsOffset + offsetof(U3VStreamStatisticsInfo, imageReceived) == 56 &&
                  kU3VStatisticsOffset + offsetof(U3VStreamStatisticsInfo, fps) == 64 &&
                  kU3VStatisticsOffset + offsetof(U3VStreamStatisticsInfo, bandwidth) == 72,
              "the USB3 Vision words where the C interface copies them from");
static_assert(kU3VStatisticsOffset + sizeof(U3VStreamStatisticsInfo) <= sizeof(StreamStatisticsInfo),
              "the USB3 Vision part fits the record");

// One stream event on its way from a stream to its device's "StreamEvent" thread. The producer
// zero-fills the record before setting the fields.
struct structStreamEventInfo
{
    uint32_t eventType;    // an EStackEventType
    uint32_t eventStatus;  // an EStackStreamEventStatus
    uint32_t channel;      // stream channel index
    uint64_t blockId;
    uint64_t timestamp;    // the frame's GVSP timestamp, or 0
    uint32_t frameStatus;  // GVSP status of the leader or of the error packet; 0 for delivered frames
    uint32_t reserved[25];
};
static_assert(sizeof(structStreamEventInfo) == 136, "stream-event record layout");

// One chunk of a chunk-mode payload; `data` points into the frame buffer's memory and lives as long as
// that buffer.
struct SChunkDataInfo
{
    uint32_t kind;  // payload type: 1 image data, 6 JPEG data, 4 an ordinary chunk
    uint32_t chunkId;
    uint32_t length;  // bytes of chunk data
    uint8_t* data;
    uint32_t reserved[28];
};
static_assert(sizeof(SChunkDataInfo) == 136, "chunk description layout");

// Post-processing settings passed by value to ITLStream::setImageProcessInfo; zero-filled by the caller.
struct ImageProcessInfo
{
    bool compress;    // the camera sends compressed payloads
    uint32_t width;   // pixels
    uint32_t height;  // lines
    uint32_t reserved[29];
};
static_assert(sizeof(ImageProcessInfo) == 128, "image-processing settings layout");

}  // namespace QXGenTL
}  // namespace Vorna
