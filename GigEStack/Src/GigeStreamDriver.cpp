// The filter-driver path of CGigeStream: the driver assembles frames into its own buffers; the stream
// starts and stops it, lends its buffers to the caller's frame buffers, decodes compressed payloads
// and turns the driver's stream events into the device's.
#include "GigEStack/Src/GigeStreamImpl.h"

#include <cstring>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"
#include "GigEStack/Src/GigECompress.h"
#include "GigEStack/Src/GigeDevice.h"
#include "GigEStack/Src/GvspCodec.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Lock = Infra::Detail::TScopedLock<Infra::CMutex>;

// Each code below goes to setPendingError together with its matching ERROR_ text in
// driverEventCallback. The image error code is also set by driverGetNextBuffer when a compressed
// payload cannot be decoded.
constexpr uint32_t kPacketLostCode = 0x30000002;
constexpr uint32_t kImageErrorCode = 0x30000003;
constexpr uint32_t kConsecutiveResendsCode = 0x30000005;
constexpr uint32_t kLostPacketsCode = 0x30000006;
constexpr uint32_t kRetryByPacketCode = 0x30000007;

// Gives the log lines an unsigned int, which their %x conversion takes, in place of a pointer.
// Only the low 32 bits remain: a handle of 0x7f1234567890 is logged as 34567890, so two handles
// can look alike in the log.
unsigned int handleText(void* handle)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(handle));
}

// The frame description from the whole leader and trailer packets of a driver item, by the rules of
// the own receiver: image fields only for image payloads, a trailer's size y of 0 keeps the height.
CGigeFrameBuffer::FrameInfo describe(const unsigned char* item, const DataItem& parts, uint32_t payloadSize)
{
    // Zeroed first, so a leader that does not decode leaves payload type, block id and sizes at 0.
    // With payload type 0 the trailer's height is not applied either.
    CGigeFrameBuffer::FrameInfo info{};
    SGvspHeader header;
    SGvspLeader leader;
    const unsigned char* leaderBytes = item + parts.leaderOffset;
    if (gvspDecodeHeader(leaderBytes, parts.leaderLength, header) &&
        gvspDecodeLeader(leaderBytes, parts.leaderLength, header.headerBytes, leader)) {
        info.status = header.status;
        info.blockId = header.blockId;
        info.payloadType = leader.payloadType;
        info.timestamp = leader.timestamp;
        // A bit test, not an equality: a payload type that carries further bits beside the image
        // bit gets the image fields too.
        if ((leader.payloadType & kGvspPayloadImage) != 0) {
            info.width = leader.sizeX;
            info.height = leader.sizeY;
            info.paddingX = leader.paddingX;
            info.paddingY = leader.paddingY;
            info.pixelFormat = leader.pixelFormat;
        }
    }
    SGvspTrailer trailer;
    const unsigned char* trailerBytes = item + parts.trailerOffset;
    // The header is decoded again because its length is needed to find the trailer's fields;
    // status and block id stay those of the leader. The leader must come first, since the payload
    // type tested here is taken from it. With a leader height of 1080, a trailer saying 720 gives
    // 720 and a trailer saying 0 leaves 1080.
    if (gvspDecodeHeader(trailerBytes, parts.trailerLength, header) &&
        gvspDecodeTrailer(trailerBytes, parts.trailerLength, header.headerBytes, trailer) &&
        (info.payloadType & kGvspPayloadImage) != 0 && trailer.sizeY != 0)
        info.height = trailer.sizeY;
    info.payloadSize = payloadSize;
    return info;
}

}  // namespace

// Runs on the filter driver's event thread; touches only the pending error and the device's queue.
void CGigeStream::Impl::driverEventCallback(void* /*handle*/, StreamEventInfo* event, void* userData)
{
    auto* self = static_cast<Impl*>(userData);
    if (self == nullptr || event == nullptr)
        return;
    // Works on a copy, so the block id, type and status used below all come from one reading of
    // the driver's event.
    const StreamEventInfo e = *event;
    self->setPendingBlock(e.blockId);
    switch (e.type) {
    // An overwritten frame withdraws the pending error of its block and ends here: no stream event
    // is queued for it.
    case STACK_STREAM_FRAME_OVERWRITTEN:
        self->clearPendingError(e.blockId);
        return;
    case STACK_STREAM_PACKET_LOST:
        self->setPendingError(kPacketLostCode, "ERROR_PACKET_LOST", e.blockId, 0);
        break;
    // The one case that hands the event's status on as the image status; the other errors pass 0.
    case STACK_STREAM_IMAGE_ERROR:
        self->setPendingError(kImageErrorCode, "ERROR_IMAGE_ERROR", e.blockId, e.status);
        break;
    case STACK_STREAM_TOO_MANY_CONSECUTIVE_RESENDS:
        self->setPendingError(kConsecutiveResendsCode, "ERROR_TOO_MANY_CONSECUTIVE_RESENDS", e.blockId, 0);
        break;
    case STACK_STREAM_TOO_MANY_LOST_PACKET:
        self->setPendingError(kLostPacketsCode, "ERROR_TOO_MANY_LOST_PACKET", e.blockId, 0);
        break;
    case STACK_STREAM_TOO_MANY_RESEND_REQUEST_RETRY_BY_PACKET:
        self->setPendingError(kRetryByPacketCode, "ERROR_TOO_MANY_RESEND_REQUEST_RETRY_BY_PACKET", e.blockId, 0);
        break;
    // A type without a case of its own sets no pending error, but is still queued for the device's
    // listeners below.
    default:
        break;
    }
    // The driver's event type becomes the event status and the driver's status becomes the frame
    // status. The channel is the one the driver names, not this stream's.
    self->queueStreamEvent(STACK_EVENT_STREAM_ERROR, e.type, e.status, e.blockId, e.timeStamp, e.channel);
}

// Configures the driver completely before startFilter, and gives up at the first setting it
// refuses. The buffers to be filled have to be queued before this call, because their number is
// handed over as the frame count.
bool CGigeStream::Impl::driverStart(EGrabStrategy strategy)
{
    unsigned short resendPort = 0;
    {
        // The device is held only to read its port; the hold ends with this block, before the
        // calls into the driver.
        const CDeviceUse device(*this);
        if (device.get() == nullptr || m_driverHandle == nullptr)
            return deviceMissing();
        resendPort = device.get()->getIPPort();
    }
    GigEDriver::setNeedResend(m_driverHandle, m_bDeviceSupportResend.load());
    // Registered before the filter starts, so that events of the first frames already find the
    // callback. The driver keeps a plain pointer to this object, which driverStop takes back.
    GigEDriver::setStreamEventCallback(m_driverHandle, &Impl::driverEventCallback, this);
    FilterInfo filter;
    std::memset(&filter, 0, sizeof(filter));
    filter.frameSize = m_payloadSize.load();
    {
        Lock guard(m_ringMutex);
        // On this path m_completedFrames holds the caller's empty buffers waiting for a frame, not
        // finished frames. Five buffers queued before the start give a frame count of 5; buffers
        // queued later do not change it.
        filter.frameCount = static_cast<uint32_t>(m_completedFrames.size());
    }
    filter.packetSize = m_packetLength.load();
    filter.streamChannel = m_channel;
    filter.resendPort = resendPort;
    if (!GigEDriver::setFilterInfo(m_driverHandle, &filter)) {
        KXLOG_ERROR("setFilterInfo error, handle:%x, port:%d.", handleText(m_driverHandle), filter.resendPort);
        return false;
    }
    StreamControlInfo control;
    std::memset(&control, 0, sizeof(control));
    control.interPacketTimeout = m_interPacketTimeout.load();
    bool settings = GigEDriver::setStreamControlInfo(m_driverHandle, &control);
    if (settings)
        KXLOG_DETAIL("setStreamControlInfo success, interPacketTimeout:%d.",
                     static_cast<int>(control.interPacketTimeout));
    else
        KXLOG_ERROR("setStreamControlInfo error, handle:%x.", handleText(m_driverHandle));
    // The chain stops at the first failure: when the time-out was refused, neither packet limit is
    // sent, and when the first limit is refused the second is not.
    settings = settings && driverSetSingleResendMaxPacketNum(m_MaxResendPacketNum.load()) &&
               driverSetMaxLostPacketNum(m_MaxLostPacketNum.load());
    if (!settings) {
        KXLOG_ERROR("setDriverStreamInfo error, handle:%x.", handleText(m_driverHandle));
        return false;
    }
    // The cast carries the strategy over by number, so both enumerations must give the same value
    // to the same strategy.
    if (!GigEDriver::startFilter(m_driverHandle, static_cast<EGrabStrategyTag>(strategy))) {
        KXLOG_ERROR("startFilter error, handle:%x, strategy:%d.", handleText(m_driverHandle),
                    static_cast<int>(strategy));
        return false;
    }
    return true;
}

// Also runs without a driver handle; then only the queued buffers and the decoder are dropped.
void CGigeStream::Impl::driverStop()
{
    if (m_driverHandle != nullptr) {
        // The callback is withdrawn before the filter stops, so the driver no longer holds a
        // pointer to this object once the stop is done.
        GigEDriver::setStreamEventCallback(m_driverHandle, nullptr, nullptr);
        GigEDriver::stopFilter(m_driverHandle);
    }
    Lock guard(m_ringMutex);
    emptyRings();
    // Under the ring mutex because decompress uses the decoder under it. Afterwards decompress
    // answers false until a new decoder is set.
    m_decoder.reset();
}

// Queues a caller's buffer for a later frame. This is also where a driver item lent by
// driverGetNextBuffer goes back: it stays with the buffer for as long as the caller keeps the
// frame.
bool CGigeStream::Impl::driverQueueBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer)
{
    auto* gige = dynamic_cast<CGigeFrameBuffer*>(buffer.get());
    // Checked before anything is released, so a refused buffer keeps its driver item and its
    // image.
    if (m_completedFrames.full() || gige == nullptr)
        return false;
    if (DataItem* item = gige->getDataItem()) {
        GigEDriver::releaseDataItem(m_driverHandle, item);
        // Forgotten at once, or queueing the same buffer again would release the item a second
        // time.
        gige->setDataItem(nullptr);
        if (!m_imageProcessInfo.compress)
            gige->setBufferData(nullptr);  // it pointed into the driver's buffer
        // The chunks were parsed from the payload of the item just returned, so they go with it.
        gige->clearChunkData();
    }
    return m_completedFrames.push(CFrame(buffer));
}

// Takes one assembled frame from the driver and attaches it to the buffer at the head of the
// queue. Uncompressed, the buffer points straight into the driver's item and nothing is copied;
// compressed, the image is decoded into the buffer's own memory. On success the item stays with
// the buffer until it is queued again; on failure the item is returned here and the buffer keeps
// its place at the head for the next frame.
bool CGigeStream::Impl::driverGetNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, unsigned int timeoutMs)
{
    DataItem* item = nullptr;
    // Waits without the ring mutex, so buffers can be queued meanwhile.
    if (!GigEDriver::getDataItem(m_driverHandle, timeoutMs, &item)) {
        KXLOG_TRACE("getDataItem Timeout=[%u]us", timeoutMs * 1000);
        return false;
    }
    if (item == nullptr) {
        KXLOG_ERROR("getDriverNextBuffer m_pData NULL");
        return false;
    }
    // the parts were checked against the driver's buffer when it was handed up: use that one reading
    const DataItem parts = *item;
    // The part offsets count from the start of the item itself, so the item's address is the base
    // for leader, trailer and payload.
    auto* base = reinterpret_cast<unsigned char*>(item);
    Lock guard(m_ringMutex);
    // No buffer is waiting: the frame is given back to the driver and does not reach the caller.
    if (m_completedFrames.empty()) {
        guard.unlock();
        GigEDriver::releaseDataItem(m_driverHandle, item);
        return false;
    }
    auto* gige = dynamic_cast<CGigeFrameBuffer*>(m_completedFrames.front().frameBuffer.get());
    if (gige == nullptr) {
        guard.unlock();
        KXLOG_ERROR("getDriverNextBuffer frmBuffer NULL");
        GigEDriver::releaseDataItem(m_driverHandle, item);
        return false;
    }
    m_payloadSize.store(parts.payloadLength);
    CGigeFrameBuffer::FrameInfo info = describe(base, parts, parts.payloadLength);
    info.recvFrameTime = parts.frameTime;
    // Must precede decompress and the chunk parsing: decompress reads width, height and payload
    // type back from the buffer.
    gige->setFrameInfo(&info);
    bool ready = true;
    bool imageError = false;
    if (!m_imageProcessInfo.compress) {
        gige->setBufferData(base + parts.payloadOffset);
        if (gvspIsChunkPayload(info.payloadType))
            ready = gige->parserChunk();
    } else {
        ready = decompress(*gige, base + parts.payloadOffset, parts.payloadLength);
        // Only a failed decode is reported as an image error; chunks that fail to parse just make
        // the call return false.
        imageError = !ready;
    }
    if (!ready) {
        guard.unlock();
        GigEDriver::releaseDataItem(m_driverHandle, item);
        // a payload that cannot make the frame leaves the buffer with another image's bytes
        if (imageError) {
            setPendingError(kImageErrorCode, "ERROR_IMAGE_ERROR", info.blockId, info.status);
            queueStreamEvent(STACK_EVENT_STREAM_ERROR, STACK_STREAM_IMAGE_ERROR, info.status, info.blockId,
                             info.timestamp);
        }
        return false;
    }
    // From here the buffer owns the release of the item, which driverQueueBuffer carries out.
    gige->setDataItem(item);
    // The reference is taken before the pop, which removes the queue's entry.
    buffer = m_completedFrames.front().frameBuffer;
    m_completedFrames.pop();
    guard.unlock();
    // Reported after the ring mutex is released. The check and the queueing each take their own
    // device hold, one after the other, since holds must not nest.
    if (streamEventsListened())
        queueStreamEvent(STACK_EVENT_FRAME, STACK_STREAM_FRAME_DELIVERED, 0, info.blockId, info.timestamp, m_channel);
    return true;
}

// Decodes in three steps: find the decoded size and make room for it, find where the second half
// of the compressed data starts, then let the decoder write the image. The frame info must already
// be set on the buffer.
bool CGigeStream::Impl::decompress(CGigeFrameBuffer& buffer, unsigned char* payload, uint32_t payloadBytes)
{
    unsigned char* memory = nullptr;
    buffer.getBufferData(memory);
    if (memory == nullptr) {
        KXLOG_ERROR("pFrameData NULL");
        return false;
    }
    if (!m_decoder)
        return false;
    CompressHeader header(payload, payloadBytes);
    CGigeFrameBuffer::FrameInfo info = buffer.frameInfo();
    const uint32_t realSize = m_decoder->getRealPayloadSize(&header, info.width, info.height);
    if (realSize == 0)
        return false;
    unsigned int bufferBytes = 0;
    buffer.getBufferSize(bufferBytes);
    // The buffer only grows. A decoded size of 1,200,000 bytes with a buffer of 1,000,000 replaces
    // the memory; a smaller size leaves it as it is.
    if (realSize > bufferBytes) {
        KXLOG_WARN("buffer reallocated [%u]->[%u]", bufferBytes, realSize);
        if (!buffer.freeDataMem()) {
            KXLOG_ERROR("free frame buffer failed!");
            return false;
        }
        if (!buffer.allocDataMem(realSize)) {
            KXLOG_ERROR("realloc frame buffer failed, buffer size : %u", realSize);
            return false;
        }
        // The old address went with the freed memory, so it is fetched again before the decoder
        // writes there.
        buffer.getBufferData(memory);
        bufferBytes = realSize;
    }
    uint32_t secondHalf = 0;
    if (!gvspIsChunkPayload(info.payloadType)) {
        // Without this check the subtraction below would point in front of the payload.
        if (payloadBytes < sizeof(secondHalf))
            return false;
        // The caller is to see the size of the decoded image, not that of the compressed payload
        // set before.
        info.payloadSize = realSize;
        buffer.setFrameInfo(&info);
        // Without chunks, the start of the second half is stored in the last four bytes: for a
        // payload of 5000 bytes, those at 4996 to 4999. Copied bytewise because that position need
        // not be aligned.
        std::memcpy(&secondHalf, payload + payloadBytes - sizeof(secondHalf), sizeof(secondHalf));
    } else if (!buffer.parserChunkOfCompress(payload, realSize, secondHalf)) {
        KXLOG_ERROR("parser chunk error!");
        return false;
    }
    KXLOG_TRACE("blockId : %lu, imgHeight : %u, imgWidth : %u, payloadLength : %u, secondHalfOffset : %u",
                static_cast<unsigned long>(info.blockId), info.height, info.width, payloadBytes, secondHalf);
    // The offset comes from the received data and must lie inside it: with 5000 payload bytes,
    // 4999 passes and 5000 is refused.
    if (secondHalf >= payloadBytes) {
        KXLOG_ERROR("compress second start value [%u] is invalid!", secondHalf);
        return false;
    }
    return m_decoder->compressDecode(payload, payloadBytes, memory, bufferBytes, secondHalf);
}

// Reads into a local first, so count is unchanged when the driver refuses.
bool CGigeStream::Impl::driverLostFrameCount(unsigned int& count) const
{
    uint32_t lost = 0;
    if (!GigEDriver::getLostFrameCount(m_driverHandle, &lost))
        return false;
    count = lost;
    return true;
}

// Copies the driver's counters field by field into the stream's own record; when the driver
// refuses, info is left untouched.
bool CGigeStream::Impl::driverStatistics(StreamStatisticsInfo& info) const
{
    StreamStatistics s;
    std::memset(&s, 0, sizeof(s));
    if (!GigEDriver::getStreamStatistics(m_driverHandle, &s)) {
        KXLOG_TRACE("getStreamStatistics error, handle:%x.", handleText(m_driverHandle));
        return false;
    }
    info.lostPacket = s.lostPacket;
    info.resendPacket = s.resendPacket;
    info.resendRequest = s.resendRequest;
    info.redundantPacket = s.redundantPacket;
    info.recoveredPacket = s.recoveredPacket;
    info.invalidFormatPacket = s.invalidFormatPacket;
    info.resultImageError = s.resultImageError;
    info.resultLostPacket = s.resultLostPacket;
    info.resultDropFrame = s.resultDropFrame;
    info.resultTooManyConsecutiveResends = s.resultTooManyConsecutiveResends;
    info.resultTooManyLostPacket = s.resultTooManyLostPacket;
    info.resultTooManyResendRequestRetryByPacket = s.resultTooManyResendRequestRetryByPacket;
    info.resultMissingBlockID = s.resultMissingBlockID;
    info.resultReceived = s.resultReceived;
    info.fps = s.fps;
    info.bandwidth = s.bandwidth;
    return true;
}

bool CGigeStream::Impl::driverResetStatistics()
{
    if (GigEDriver::resetStreamStatistics(m_driverHandle))
        return true;
    KXLOG_TRACE("resetStreamStatistics error, handle:%x.", handleText(m_driverHandle));
    return false;
}

bool CGigeStream::Impl::driverClearFrameBuffer()
{
    if (GigEDriver::clearFrameBuffer(m_driverHandle))
        return true;
    KXLOG_ERROR("clearFrameBuffer error, handle:%x.", handleText(m_driverHandle));
    return false;
}

// Changes the driver only. driverStart sends the value of m_interPacketTimeout again, so a new
// time-out must be stored there too if it is to outlast a restart.
bool CGigeStream::Impl::driverSetInterPacketTimeout(unsigned int ms)
{
    StreamControlInfo control;
    // The driver receives the whole structure, so every field other than the time-out goes out as
    // 0, just as in driverStart.
    std::memset(&control, 0, sizeof(control));
    control.interPacketTimeout = ms;
    if (!GigEDriver::setStreamControlInfo(m_driverHandle, &control)) {
        KXLOG_ERROR("setStreamControlInfo error, handle:%x, interPacketTimeout:%d.", handleText(m_driverHandle),
                    static_cast<int>(ms));
        return false;
    }
    KXLOG_DETAIL("setStreamControlInfo success, interPacketTimeout:%d.", static_cast<int>(ms));
    return true;
}

// Also a step of driverStart, which passes m_MaxResendPacketNum; a refusal there makes the start
// fail.
bool CGigeStream::Impl::driverSetSingleResendMaxPacketNum(unsigned int count)
{
    if (!GigEDriver::setSingleResendMaxPacketNum(m_driverHandle, count)) {
        KXLOG_ERROR("setSingleResendMaxPacketNum error, handle:%x, m_MaxResendPacketNum:%d.",
                    handleText(m_driverHandle), static_cast<int>(count));
        return false;
    }
    KXLOG_DETAIL("setSingleResendMaxPacketNum success, m_MaxResendPacketNum:%d.", static_cast<int>(count));
    return true;
}

// Likewise sent by driverStart, from m_MaxLostPacketNum, as the last setting before the filter
// starts.
bool CGigeStream::Impl::driverSetMaxLostPacketNum(unsigned int count)
{
    if (!GigEDriver::setMaxLostPacketNum(m_driverHandle, count)) {
        KXLOG_ERROR("setMaxLostPacketNum error, handle:%x, m_MaxLostPacketNum:%d.", handleText(m_driverHandle),
                    static_cast<int>(count));
        return false;
    }
    KXLOG_DETAIL("setMaxLostPacketNum success, m_MaxLostPacketNum:%d.", static_cast<int>(count));
    return true;
}

// Hands the count to the driver alone; m_MaxRetryTimes, which the log text names, is not changed
// here.
bool CGigeStream::Impl::driverSetResendRetry(unsigned int count)
{
    if (!GigEDriver::setResendRequestRetryByPacket(m_driverHandle, count)) {
        KXLOG_ERROR("setResendRequestRetryByPacket error, handle:%x, m_MaxRetryTimes:%d.", handleText(m_driverHandle),
                    static_cast<int>(count));
        return false;
    }
    KXLOG_DETAIL("setResendRequestRetryByPacket success, m_MaxRetryTimes:%d.", static_cast<int>(count));
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna
