/*
 * Assembles frames from bulk transfers and hands them to a reader. A buffer waits in the input
 * queue, whose front slot is filled by leader, payload and trailer; a complete frame moves to the
 * completion queue, where getNextBuffer fetches it, and queueBuffer brings the buffer back.
 * requestBuffers binds memory blocks to the queued buffers before frames can land in them. Locks
 * nest in the order m_bufferMutex, m_queueMutex, m_statsMutex; events are collected under the
 * locks and sent after their release.
 */
#include "U3VStack/Src/U3VStreamEngine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <Infra/Time.h>

#include "Log/KxLog.h"
#include "U3VStack/Src/U3VTools.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// The kEvent values go out as the type of a StreamEventInfo.
constexpr uint32_t kEventOverwritten = 2;
constexpr uint32_t kEventPacketLost = 3;
constexpr uint32_t kEventChannelError = 5;
constexpr uint32_t kPayloadImage = 0x0001;
constexpr uint32_t kPayloadImageChunks = 0x4001;
constexpr uint32_t kPayloadChunkType = 4;
constexpr uint32_t kPayloadChunkBit = 0x4000;

// Copied bytewise because a field may lie at any alignment, above all in a trailer that follows
// payload bytes in the same transfer.
uint16_t read16(const uint8_t* at)
{
    uint16_t raw = 0;
    std::memcpy(&raw, at, sizeof(raw));
    return CU3VTools::getInstance()->mle16toh(raw);
}

uint32_t read32(const uint8_t* at)
{
    uint32_t raw = 0;
    std::memcpy(&raw, at, sizeof(raw));
    return CU3VTools::getInstance()->mle32toh(raw);
}

uint64_t read64(const uint8_t* at)
{
    uint64_t raw = 0;
    std::memcpy(&raw, at, sizeof(raw));
    return CU3VTools::getInstance()->mle64toh(raw);
}

// Either the plain chunk type 4 or any type with the 0x4000 bit: 0x4001 is a chunk type, 0x0001 is
// not.
bool isChunkType(uint32_t payloadType)
{
    return payloadType == kPayloadChunkType || (payloadType & kPayloadChunkBit) != 0;
}

// Null for an empty pointer and for a frame buffer of another class, so callers check before use.
CU3VFrameBuffer* u3vBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer)
{
    return dynamic_cast<CU3VFrameBuffer*>(buffer.get());
}

// Comes from malloc, so the pointer carries free as its deleter. The result is empty when memory
// is short.
std::shared_ptr<unsigned char> newBlock(uint32_t bytes)
{
    auto* memory = static_cast<unsigned char*>(std::malloc(bytes));
    if (memory == nullptr)
        return {};
    return std::shared_ptr<unsigned char>(memory, [](unsigned char* block) { std::free(block); });
}

}  // namespace

CU3VStreamEngine::CU3VStreamEngine(HANDLE handle, std::string serial)
    : m_handle(handle)
    , m_serial(std::move(serial))
{}

CU3VStreamEngine::~CU3VStreamEngine() = default;

// Carries over the buffer alone: frame info, block id and byte count of the slot's former frame
// are dropped, so the next leader starts clean.
CU3VStreamEngine::CFrame CU3VStreamEngine::freshSlot(const Component::TComPtr<ITLFrameBuffer>& buffer)
{
    CFrame slot;
    slot.frameBuffer = buffer;
    return slot;
}

// Sets the size payload copying stops at and a frame is compared with; a trailer that states
// another size replaces it.
void CU3VStreamEngine::setPayloadSize(uint32_t size)
{
    Guard guard(m_queueMutex);
    m_payloadSize = size;
}

void CU3VStreamEngine::setStreamEventCallback(StreamEventCallback callback, void* userData)
{
    Guard guard(m_callbackMutex);
    m_callback = callback;
    m_callbackUserData = userData;
}

void CU3VStreamEngine::setQueueCount(uint32_t count)
{
    // Passing -1 arrives as 4294967295 and becomes kMaxQueueCount.
    if (count > kMaxQueueCount - 1)  // a negative signed value lands here too
        count = kMaxQueueCount;
    if (count == 0)
        return;
    Guard guard(m_queueMutex);
    const int capacity = static_cast<int>(count);
    // The queues only grow; a smaller count than the present capacity changes nothing.
    if (m_inputQueue.capacity() < capacity)
        m_inputQueue.renewQueue(capacity);
    if (m_completionQueue.capacity() < capacity)
        m_completionQueue.renewQueue(capacity);
}

// Asking for the maximum also empties both queues, even when count is null, so buffers have to be
// queued after this call and not before.
bool CU3VStreamEngine::getQueuedBufferMax(uint32_t* count)
{
    if (count != nullptr)
        *count = kMaxQueueCount;
    Guard guard(m_queueMutex);
    queueInitLocked();
    return count != nullptr;
}

// The caller holds m_queueMutex.
void CU3VStreamEngine::queueInitLocked()
{
    m_inputQueue.clear();
    m_completionQueue.clear();
}

bool CU3VStreamEngine::queueBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer)
{
    Guard blocks(m_bufferMutex);
    // A buffer held across a change of the frame size comes back bound to a block of the old size: it
    // gets one of the current size, and the old block goes with its last buffer.
    CU3VFrameBuffer* frameBuffer = u3vBuffer(buffer);
    // A buffer that has no block yet is left alone here, and so is every buffer while m_bufferSize
    // is 0, that is, while no blocks are requested.
    if (frameBuffer != nullptr && frameBuffer->block() && m_bufferSize != 0 &&
        frameBuffer->blockBytes() != m_bufferSize)
        bindFreeBlockLocked(*frameBuffer, m_bufferSize);
    Guard guard(m_queueMutex);
    return m_inputQueue.push(freshSlot(buffer));
}

// Gives finished frames nobody fetched back for filling, oldest first. Their semaphore posts
// remain, which getNextBuffer copes with by looking at the queue again after each wake-up.
bool CU3VStreamEngine::clearFrameBuffer()
{
    Guard guard(m_queueMutex);
    while (!m_completionQueue.empty()) {
        m_inputQueue.push(freshSlot(m_completionQueue.front().frameBuffer));
        m_completionQueue.pop();
    }
    return true;
}

bool CU3VStreamEngine::requestBuffers(const U3VStreamInfo& info)
{
    Guard blocks(m_bufferMutex);
    // Worked out in 64 bits so that the product cannot wrap: 4 transfers of 65536 bytes with final
    // ones of 1000 and 512 give 263656.
    const uint64_t size64 = uint64_t(info.PayloadTransferCount) * info.PayloadTransferSize +
                            info.PayloadFinalTransfer1Size + info.PayloadFinalTransfer2Size;
    // a size a block cannot carry fails like a block that cannot be had
    const uint32_t size = size64 > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(size64);
    uint32_t count = 0;
    {
        Guard guard(m_queueMutex);
        count = static_cast<uint32_t>(m_inputQueue.size());
    }
    KXLOG_TRACE("bufferCount=[%u], m_bufferCount=[%u], bufferSize=[%u], m_bufferSize=[%u], "
                "streamBufferListSize=[%u], SerialNumber=[%s]",
                count, m_bufferCount, size, m_bufferSize, static_cast<unsigned>(m_streamBufferList.size()),
                m_serial.c_str());
    // All blocks in the list have one size, so a new size replaces the whole list. Buffers still
    // bound to old blocks keep them alive through their own shared pointers.
    if (size != m_bufferSize || count != m_bufferCount || m_streamBufferList.size() < count) {
        m_streamBufferList.clear();
        m_bufferSize = 0;
        m_bufferCount = 0;
        if (size == 0) {
            KXLOG_ERROR("mmapBuffers failed! size=[%u], count=[%u], SerialNumber=[%s]", size, count, m_serial.c_str());
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            std::shared_ptr<unsigned char> block = newBlock(size);
            if (!block) {
                m_streamBufferList.clear();
                KXLOG_ERROR("malloc pData failed! size=[%u], count=[%u], index=[%u], SerialNumber=[%s]", size, count, i,
                            m_serial.c_str());
                return false;
            }
            m_streamBufferList.push_back(std::move(block));
        }
    }
    if (m_streamBufferList.empty())
        return false;
    Guard guard(m_queueMutex);
    // The queue was unlocked since count was read and may have become shorter, so its present size
    // is the second bound.
    const uint32_t slots = std::min<uint32_t>(count, static_cast<uint32_t>(m_inputQueue.size()));
    for (uint32_t i = 0; i < slots; ++i) {
        // Every buffer is checked before the first is bound, so a foreign one makes the call fail
        // with no binding changed.
        if (u3vBuffer(m_inputQueue.at(static_cast<int>(i)).frameBuffer) == nullptr) {
            m_streamBufferList.clear();
            m_bufferSize = 0;
            m_bufferCount = 0;
            KXLOG_ERROR("frmBuffer is NULL! index=[%u], SerialNumber=[%s]", i, m_serial.c_str());
            return false;
        }
    }
    // Kept blocks stay with their buffers; a block a fetched frame still shows is never given to
    // another buffer, which would receive into it.
    for (uint32_t i = 0; i < slots; ++i) {
        CU3VFrameBuffer* frameBuffer = u3vBuffer(m_inputQueue.at(static_cast<int>(i)).frameBuffer);
        // The size alone is not enough: after a rebuild for another count, a buffer can hold a
        // block of the right size that is no longer in the list.
        const bool kept = frameBuffer->blockBytes() == size &&
                          std::find(m_streamBufferList.begin(), m_streamBufferList.end(), frameBuffer->block()) !=
                              m_streamBufferList.end();
        if (!kept)
            bindFreeBlockLocked(*frameBuffer, size);
    }
    m_bufferSize = size;
    m_bufferCount = count;
    return true;
}

// Only the list holds a free block: no buffer is bound to it.
void CU3VStreamEngine::bindFreeBlockLocked(CU3VFrameBuffer& frameBuffer, uint32_t size)
{
    for (const std::shared_ptr<unsigned char>& block : m_streamBufferList) {
        // A count of 1 is the list's own reference; a bound buffer would make it at least 2.
        if (block.use_count() == 1) {
            frameBuffer.bindBlock(block, size);
            return;
        }
    }
    std::shared_ptr<unsigned char> block = newBlock(size);
    if (!block)
        return;  // this buffer receives nothing until a block is had
    m_streamBufferList.push_back(block);
    frameBuffer.bindBlock(std::move(block), size);
}

// Drops only the list's references. A block bound to a buffer lives on until that buffer lets go
// of it.
void CU3VStreamEngine::freeBuffers()
{
    Guard blocks(m_bufferMutex);
    m_streamBufferList.clear();
    m_bufferSize = 0;
    m_bufferCount = 0;
}

uint32_t CU3VStreamEngine::frameBytes() const
{
    Guard blocks(m_bufferMutex);
    return m_bufferSize;
}

void CU3VStreamEngine::begin(EGrabStrategy strategy)
{
    {
        Guard guard(m_queueMutex);
        m_grabStrategy = strategy;
        // With 0 the first leader of a run has no predecessor, so a run that starts at block 500
        // reports no missing blocks.
        m_lastBlockId = 0;
    }
    {
        Guard stats(m_statsMutex);
        m_stats = {};
        m_samples.clear();
        m_sampleBytes = 0;
    }
    // Set last, so that transfers are not decoded until the counters and the strategy of the new
    // run are in place.
    m_running.store(true, std::memory_order_release);
}

void CU3VStreamEngine::end()
{
    // Cleared before the post: a waiter in getNextBuffer that wakes to an empty queue must find
    // the engine stopped, or it would wait again.
    m_running.store(false, std::memory_order_release);
    m_frameSemaphore.post();
    Guard guard(m_queueMutex);
    queueInitLocked();
}

// The slot returned is the front of the input queue and is valid only while m_queueMutex stays
// held and nothing is popped. When the reader is too slow and no buffer waits, the oldest finished
// frame is given up for the new one.
CU3VStreamEngine::CFrame* CU3VStreamEngine::slotForWriteLocked(SEvents& events)
{
    if (!m_inputQueue.empty())
        return &m_inputQueue.front();
    if (m_completionQueue.empty()) {
        KXLOG_ERROR("No buffer! SerialNumber=[%s]", m_serial.c_str());
        return nullptr;
    }
    const CFrame oldest = m_completionQueue.front();
    m_completionQueue.pop();
    m_inputQueue.push(freshSlot(oldest.frameBuffer));
    {
        Guard stats(m_statsMutex);
        ++m_stats.overrideImage;
    }
    events.add(kEventOverwritten, oldest.info);
    return &m_inputQueue.front();
}

void CU3VStreamEngine::decodeBulk(const uint8_t* data, uint32_t length)
{
    // a completion handled while a stop empties the queues finds nothing to fill
    if (data == nullptr || length == 0 || !running())
        return;
    SEvents events;
    uint32_t sampleBytes = 0;
    bool frameEnded = false;
    {
        Guard guard(m_queueMutex);
        // Fetched for every transfer, whatever its kind, so all three decoders work on the same
        // front slot.
        CFrame* slot = slotForWriteLocked(events);
        if (slot != nullptr) {
            const uint32_t magic = length >= 4 ? read32(data) : 0;
            if (magic == kLeaderMagic) {
                decodeLeaderLocked(*slot, data, length, events);
            } else if (magic == kTrailerMagic) {
                // A trailer without an open frame or without any payload before it is ignored; if
                // a frame was open, the next leader counts it as lost.
                if (slot->currentBlockId != 0 && slot->receivedSize != 0)
                    frameEnded = decodeTrailerLocked(*slot, data, length, events, sampleBytes);
            } else {
                uint32_t used = 0;
                // With 1000 bytes expected and 900 received, a transfer of 132 bytes fills in 100
                // and leaves 32, which are then looked at as a trailer.
                copyPayloadLocked(*slot, data, length, used);
                // the last payload bytes and the trailer in one transfer
                const uint32_t rest = length - used;
                if (used != 0 && slot->receivedSize == m_payloadSize && rest >= 4 &&
                    read32(data + used) == kTrailerMagic)
                    frameEnded = decodeTrailerLocked(*slot, data + used, rest, events, sampleBytes);
            }
        }
    }
    // Done after m_queueMutex is released. An incomplete frame is sampled as well, with 0 bytes.
    if (frameEnded)
        addSample(sampleBytes);
    send(events);
}

void CU3VStreamEngine::decodeLeaderLocked(CFrame& slot, const uint8_t* data, uint32_t length, SEvents& events)
{
    // The fields read for every leader reach up to byte 28, so kMinBlockBytes must not be smaller
    // than that.
    if (length < kMinBlockBytes)
        return;
    // A block id of 0 means that no frame is open. Another value here tells that the previous
    // frame never got its trailer; its slot is used again for the new one.
    if (slot.currentBlockId != 0) {
        {
            Guard stats(m_statsMutex);
            ++m_stats.lostPacketBlock;
        }
        events.add(kEventPacketLost, slot.info);
        slot.currentBlockId = 0;
        slot.receivedSize = 0;
    }
    CU3VFrameBuffer::FrameInfo info = {};
    info.blockId = read64(data + 8);
    info.payloadType = read16(data + 18);
    info.timestamp = read64(data + 20);
    // The image fields reach up to byte 50 and are read only if the leader is long enough;
    // otherwise they stay 0.
    if ((info.payloadType == kPayloadImage || info.payloadType == kPayloadImageChunks) && length >= kImageLeaderBytes) {
        info.pixelFormat = read32(data + 28);
        info.width = read32(data + 32);
        info.height = read32(data + 36);
        info.paddingX = read16(data + 48);
    }
    info.payloadSize = m_payloadSize;
    slot.info = info;
    slot.currentBlockId = info.blockId;
    // a block id not above the last one is a restart: no gap, counting resumes from it
    if (m_lastBlockId != 0 && info.blockId > m_lastBlockId) {
        Guard stats(m_statsMutex);
        // Block 10 after block 7 adds 2, for blocks 8 and 9.
        m_stats.missingBlockID += static_cast<uint32_t>(info.blockId - m_lastBlockId - 1);
    }
    m_lastBlockId = info.blockId;
    CU3VFrameBuffer* frameBuffer = u3vBuffer(slot.frameBuffer);
    if (frameBuffer != nullptr)
        frameBuffer->setFrameInfo(&slot.info);
}

// Appends to the open frame and reports in used how many bytes it took; 0 if no frame is open, no
// block is bound or the frame is already full.
void CU3VStreamEngine::copyPayloadLocked(CFrame& slot, const uint8_t* data, uint32_t length, uint32_t& used)
{
    used = 0;
    if (slot.currentBlockId == 0)
        return;
    CU3VFrameBuffer* frameBuffer = u3vBuffer(slot.frameBuffer);
    if (frameBuffer == nullptr || frameBuffer->block() == nullptr)
        return;
    // bounded by the payload expected and by the block it lands in, whatever the device sends
    const uint32_t limit = std::min(m_payloadSize, frameBuffer->blockBytes());
    if (slot.receivedSize >= limit)
        return;
    used = std::min(length, limit - slot.receivedSize);
    std::memcpy(frameBuffer->block().get() + slot.receivedSize, data, used);
    slot.receivedSize += used;
    m_copiedBytes += used;
}

// A running total of payload bytes, which neither begin nor resetStatisticsInfo sets back.
uint64_t CU3VStreamEngine::copiedBytes()
{
    Guard guard(m_queueMutex);
    return m_copiedBytes;
}

// Returns whether the frame ended, not whether it is good: an incomplete one gives true with bytes
// at 0. Only a trailer that is too short gives false and leaves the frame open.
bool CU3VStreamEngine::decodeTrailerLocked(CFrame& slot, const uint8_t* data, uint32_t length, SEvents& events,
                                           uint32_t& bytes)
{
    if (length < kMinBlockBytes)
        return false;
    CU3VFrameBuffer* frameBuffer = u3vBuffer(slot.frameBuffer);
    const uint32_t blockBytes = frameBuffer != nullptr ? frameBuffer->blockBytes() : 0;
    const uint64_t validSize = read64(data + 20);
    // a size beyond the block is taken only up to it (in 64 bits: no wrap to a small size), and that
    // frame is incomplete
    if (validSize != m_payloadSize) {
        // For a block of 1000 bytes, a stated size of 4294968296 would narrow to exactly 1000; the
        // bound and the comparison with validSize below keep such a frame from passing as
        // complete.
        const uint64_t bound = blockBytes != 0 ? blockBytes : std::numeric_limits<uint32_t>::max();
        m_payloadSize = static_cast<uint32_t>(std::min(validSize, bound));
    }
    slot.info.frameStatus = read16(data + 16);
    slot.info.payloadSize = slot.receivedSize;
    const bool complete = slot.receivedSize == m_payloadSize && validSize <= blockBytes && frameBuffer != nullptr;
    if (!complete) {
        {
            Guard stats(m_statsMutex);
            ++m_stats.lostPacketBlock;
        }
        events.add(kEventPacketLost, slot.info);
        // The slot stays at the front of the input queue, so the next frame is received into the
        // same buffer.
        slot.currentBlockId = 0;
        slot.receivedSize = 0;
        bytes = 0;
        return true;
    }
    frameBuffer->setFrameInfo(&slot.info);
    // Runs before the push, hence under m_queueMutex and before a reader can fetch the frame.
    if (isChunkType(slot.info.payloadType))
        frameBuffer->parserChunk();
    bytes = slot.receivedSize;
    // slot refers to the front of the input queue, so it is copied before the pop and not touched
    // after it.
    m_completionQueue.push(slot);
    m_inputQueue.pop();
    {
        Guard stats(m_statsMutex);
        ++m_stats.imageReceived;
    }
    // Posted once the frame is in the completion queue, so a woken reader finds it when it gets
    // the lock.
    m_frameSemaphore.post();
    return true;
}

// Gives up the frame being received and tells the callback. The buffer keeps its place at the
// front; with no buffer waiting there is no event.
void CU3VStreamEngine::reportChannelError()
{
    SEvents events;
    {
        Guard guard(m_queueMutex);
        if (m_inputQueue.empty())
            return;
        CFrame& head = m_inputQueue.front();
        events.add(kEventChannelError, head.info);
        head.currentBlockId = 0;
        head.receivedSize = 0;
    }
    send(events);
}

// Call without holding the engine's locks. The callback is copied under its mutex and called
// outside it, so it may call back into the engine; one replaced meanwhile can still receive the
// events of this round.
void CU3VStreamEngine::send(const SEvents& events)
{
    if (events.count == 0)
        return;
    StreamEventCallback callback = nullptr;
    void* userData = nullptr;
    {
        Guard guard(m_callbackMutex);
        callback = m_callback;
        userData = m_callbackUserData;
    }
    if (callback == nullptr)
        return;
    for (unsigned i = 0; i < events.count; ++i) {
        StreamEventInfo event;
        std::memset(&event, 0, sizeof(event));
        event.type = events.events[i].type;
        event.blockId = events.events[i].blockId;
        event.timeStamp = events.events[i].timestamp;
        callback(m_handle, &event, userData);
    }
}

bool CU3VStreamEngine::getNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, uint32_t timeoutMs)
{
    if (!running())
        return false;
    const uint64_t deadlineUs = Infra::CTime::getCurrentMicroSecond() + uint64_t(timeoutMs) * 1000;
    Guard guard(m_queueMutex);
    // A wake-up is no promise of a frame: posts outlive frames that were overwritten, skipped or
    // cleared. So the queue is checked again each time, with the lock released during the wait to
    // let decoding go on.
    while (m_completionQueue.empty()) {
        guard.unlock();
        if (!running())
            return false;
        const uint64_t nowUs = Infra::CTime::getCurrentMicroSecond();
        // Rounded up to whole milliseconds, so 1 remaining microsecond still waits 1 ms rather
        // than ending early. A timeout of 0 takes a frame that is ready and otherwise fails at
        // once.
        const uint64_t leftMs = nowUs >= deadlineUs ? 0 : (deadlineUs - nowUs + 999) / 1000;
        if (leftMs == 0 || m_frameSemaphore.pend(static_cast<unsigned>(leftMs)) < 0) {
            KXLOG_TRACE("GetFrame Timeout=[%u]us, SerialNumber=[%s]", timeoutMs * 1000, m_serial.c_str());
            return false;
        }
        guard.relock();
    }
    // Of three finished frames the two older ones go back for filling and the third is delivered.
    // Frames skipped this way do not count as overwritten.
    if (m_grabStrategy == grabStrartegyLatestImage) {
        while (m_completionQueue.size() > 1) {
            m_inputQueue.push(freshSlot(m_completionQueue.front().frameBuffer));
            m_completionQueue.pop();
        }
    }
    if (m_completionQueue.empty()) {
        KXLOG_TRACE("completionQueue is empty! SerialNumber=[%s]", m_serial.c_str());
        return false;
    }
    buffer = m_completionQueue.front().frameBuffer;
    m_completionQueue.pop();
    return true;
}

void CU3VStreamEngine::addSample(uint32_t bytes)
{
    Guard stats(m_statsMutex);
    // The window slides: at kStatisticsSamples entries the oldest leaves, and its bytes leave the
    // running sum with it.
    if (m_samples.size() >= kStatisticsSamples) {
        m_sampleBytes -= m_samples.front().bytes;
        m_samples.pop_front();
    }
    m_samples.push_back({bytes, Infra::CTime::getCurrentMicroSecond()});
    m_sampleBytes += bytes;
    if (m_samples.size() < 2)
        return;
    const uint64_t spanUs = m_samples.back().timeUs - m_samples.front().timeUs;
    // Two samples in the same microsecond give no rate; the former values stand.
    if (spanUs == 0)
        return;
    // n samples enclose n - 1 frame intervals: three frames at 0, 10000 and 20000 us give 2 *
    // 1000000 / 20000 = 100 per second.
    m_stats.fps = double(m_samples.size() - 1) * 1000000.0 / double(spanUs);
    // The first frame's bytes came before the span began and are left out. Bits per microsecond
    // are megabits per second: with 1000000 bytes a frame, the same three give 16000000 / 20000 =
    // 800.
    m_stats.bandwidth = double(m_sampleBytes - m_samples.front().bytes) * 8.0 / double(spanUs);
}

// Adds up the four loss counters since begin or the last reset, under one lock so that they belong
// together.
bool CU3VStreamEngine::getLostFrameCount(uint32_t* count)
{
    if (count == nullptr) {
        KXLOG_ERROR("lostFrameCount is NULL! SerialNumber=[%s]", m_serial.c_str());
        return false;
    }
    Guard stats(m_statsMutex);
    *count = m_stats.imageError + m_stats.lostPacketBlock + m_stats.overrideImage + m_stats.missingBlockID;
    return true;
}

bool CU3VStreamEngine::getStreamStatistics(U3VStreamStatisticsInfo* info)
{
    if (info == nullptr) {
        KXLOG_ERROR("streamStatisticsInfo is NULL! SerialNumber=[%s]", m_serial.c_str());
        return false;
    }
    Guard stats(m_statsMutex);
    *info = m_stats;
    return true;
}

// Leaves the sample window alone, so fps and bandwidth return with the next ended frame, computed
// over frames from before the reset too.
void CU3VStreamEngine::resetStatisticsInfo()
{
    Guard stats(m_statsMutex);
    m_stats = {};
}

}  // namespace QXGenTL
}  // namespace Vorna
