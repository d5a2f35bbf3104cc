/*
 * Produces numbered, patterned frames for tests without a camera. Buffers wait in a queue until
 * getNextBuffer finds the stream started and the script's delivery rule satisfied; it then takes
 * the oldest one and fills it on the caller's thread. fill builds a payload, copies what fits into
 * the buffer's memory and lists the chunks that arrived whole, which the getters then report.
 * Stream state and the log of settings share one mutex and condition variable, buffer memory has
 * its own lock, and allocation scripting is process-wide. Start the stream before fetching, and
 * allocate a buffer's memory before it is filled if its bytes matter.
 */
#include "Support/FakeStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Support/FakeVersion.h"

namespace Dadad::Test {
namespace {

using Vorna::Component::TComPtr;
using Vorna::QXGenTL::ITLFrameBuffer;
using Vorna::QXGenTL::SChunkDataInfo;

constexpr uint32_t kImageKind = 1;
constexpr uint32_t kChunkKind = 4;
// A chunk's id and length, 4 bytes each, which follow its data.
constexpr uint32_t kTrailerBytes = 8;
constexpr uint32_t kFirstOtherChunkId = 0x1000;

std::atomic<int> g_streams{0};
std::atomic<int> g_buffers{0};
// The allocation script applies to the buffers of the whole process, whichever thread allocates,
// hence atomics rather than a buffer's own lock.
std::atomic<bool> g_recordSizeOnly{false};
std::atomic<int> g_failAt{0};
std::atomic<int> g_allocations{0};

// Writes byte by byte, so the result does not depend on the host's byte order: 0x1000 becomes 00
// 00 10 00 big-endian and 00 10 00 00 little-endian.
void put32(uint8_t* at, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * (bigEndian ? 3 - i : i)));
}

// The fallback counts one byte per pixel whatever pixelFormat says: the default 8 × 4 script gives
// 32 bytes. Wider formats need imageBytes set.
uint32_t imageBytesOf(const SFakeFrameScript& script)
{
    return script.imageBytes != 0 ? script.imageBytes : script.width * script.height;
}

// The chunks of a frame in payload order: (id, length, is the image).
std::vector<std::pair<uint32_t, uint32_t>> chunkLayout(const SFakeFrameScript& script, size_t& imageIndex)
{
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    for (int i = 0; i < script.otherChunks; ++i)
        chunks.emplace_back(kFirstOtherChunkId + static_cast<uint32_t>(i), script.chunkBytes);
    // The index is worked out while the list holds only the other chunks. With two of them,
    // kMiddle gives 1, so the order becomes 0x1000, image, 0x1001; with none, all three places
    // give 0.
    switch (script.imagePlace) {
    case EFakeChunkPlace::kFirst:
        imageIndex = 0;
        break;
    case EFakeChunkPlace::kMiddle:
        imageIndex = chunks.size() / 2;
        break;
    case EFakeChunkPlace::kLast:
        imageIndex = chunks.size();
        break;
    }
    chunks.insert(chunks.begin() + static_cast<long>(imageIndex), {script.imageChunkId, imageBytesOf(script)});
    return chunks;
}

}  // namespace

// The sum wraps at 256: block 9, offset 0 gives 279, stored as 23. Consecutive blocks differ by 31
// at the same offset, so a stale frame shows up in a comparison.
uint8_t framePattern(uint64_t blockId, uint64_t offset)
{
    return static_cast<uint8_t>(blockId * 31 + offset);
}

CFakeFrameBuffer::CFakeFrameBuffer()
{
    ++g_buffers;
}

CFakeFrameBuffer::~CFakeFrameBuffer()
{
    --g_buffers;
}

int CFakeFrameBuffer::liveCount()
{
    return g_buffers;
}

// Resetting the count makes failAt relative to this call: with 3, the third allocation from here
// fails and the fourth succeeds again. The three values are stored one after another, so set them
// while no buffer is allocating.
void CFakeFrameBuffer::scriptAllocations(bool recordSizeOnly, int failAt)
{
    g_recordSizeOnly = recordSizeOnly;
    g_failAt = failAt;
    g_allocations = 0;
}

int CFakeFrameBuffer::allocations()
{
    return g_allocations;
}

Vorna::Infra::CVersion CFakeFrameBuffer::getVersion()
{
    return fakeVersion();
}

// Returns null when the last fill had no memory to write to or the image chunk was cut off,
// because fill lists only whole chunks.
const SChunkDataInfo* CFakeFrameBuffer::imageChunk() const
{
    for (auto chunk = m_chunks.rbegin(); chunk != m_chunks.rend(); ++chunk)
        if (chunk->kind == kImageKind)
            return &*chunk;
    return nullptr;
}

// For a plain image the answer depends on the payload type alone, so a buffer without memory
// returns true with a null image; callers must check the pointer too. A chunk payload returns
// false when no image chunk is listed.
bool CFakeFrameBuffer::getImage(unsigned char*& image)
{
    if (!isChunkPayload()) {
        std::lock_guard<std::mutex> lock(m_memoryMutex);
        image = m_hasMemory ? m_memory.data() : nullptr;
        return m_frame.payloadType == 1;
    }
    const SChunkDataInfo* chunk = imageChunk();
    if (chunk == nullptr)
        return false;
    image = chunk->data;
    return true;
}

bool CFakeFrameBuffer::getFrameStatus(unsigned int* status)
{
    *status = m_frame.frameStatus;
    return true;
}

bool CFakeFrameBuffer::getImageTimeStamp(unsigned long* timestamp)
{
    *timestamp = m_timestamp;
    return true;
}

bool CFakeFrameBuffer::getBlockId(unsigned long* blockId)
{
    *blockId = m_blockId;
    return true;
}

// Folds the extended chunk types into the basic one: 0x4001 has bit 0x4000 set and is reported as
// 4, while 1 stays 1.
bool CFakeFrameBuffer::getPayLoadType(int* payloadType)
{
    *payloadType = (m_frame.payloadType & 0x4000) != 0 ? 4 : m_frame.payloadType;
    return true;
}

bool CFakeFrameBuffer::allocDataMem(unsigned int size)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    // Counted before any outcome is decided, so failed and size-only allocations appear in
    // allocations() too.
    const int count = ++g_allocations;
    if (g_failAt != 0 && count == g_failAt) {
        m_hasMemory = false;
        m_size = 0;
        return false;
    }
    m_size = size;
    // Leaves m_hasMemory as it was: on a fresh buffer it stays false, and fill then sets the sizes
    // but writes no bytes.
    if (g_recordSizeOnly)
        return true;
    m_memory.assign(size, 0);
    m_hasMemory = true;
    return true;
}

bool CFakeFrameBuffer::freeDataMem()
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    // Swapping with an empty vector gives the storage back at once; clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(m_memory);
    m_hasMemory = false;
    m_size = 0;
    return true;
}

// A plain image reports the size the frame needs, even when the memory was smaller and the bytes
// were cut. A chunk payload reports the image chunk's length without its trailer.
bool CFakeFrameBuffer::getImageSize(unsigned int& size) const
{
    if (!isChunkPayload()) {
        size = m_payloadSize;
        return m_frame.payloadType == 1;
    }
    const SChunkDataInfo* chunk = imageChunk();
    if (chunk == nullptr)
        return false;
    size = chunk->length;
    return true;
}

// Counts only the chunks that fitted whole into the memory, so a short buffer reports fewer than
// the script describes.
bool CFakeFrameBuffer::getChunDataCount(unsigned int& count) const
{
    if (!m_hasMemory || !isChunkPayload())
        return false;
    count = static_cast<unsigned int>(m_chunks.size());
    return true;
}

bool CFakeFrameBuffer::getChunkDataByIndex(unsigned int index, SChunkDataInfo& chunk) const
{
    if (!m_hasMemory || !isChunkPayload() || index >= m_chunks.size())
        return false;
    chunk = m_chunks[index];
    return true;
}

bool CFakeFrameBuffer::getImageWidth(unsigned int& width) const
{
    width = m_frame.width;
    return width != 0;
}

bool CFakeFrameBuffer::getImageHeight(unsigned int& height) const
{
    height = m_frame.height;
    return height != 0;
}

// The length of the whole payload with its trailers, not of one chunk: the default script sent as
// chunks gives 40 + 16 + 16 = 72.
bool CFakeFrameBuffer::getChunkLen(unsigned int& length) const
{
    length = m_payloadSize;
    return true;
}

bool CFakeFrameBuffer::getPaddingX(unsigned int& padding) const
{
    padding = m_frame.paddingX;
    return true;
}

bool CFakeFrameBuffer::getPaddingY(unsigned int& padding) const
{
    padding = m_frame.paddingY;
    return true;
}

bool CFakeFrameBuffer::getImageFormat(unsigned int& pixelFormat) const
{
    pixelFormat = m_frame.pixelFormat;
    return true;
}

bool CFakeFrameBuffer::getRecvFrameTime(unsigned int& micros) const
{
    micros = 1;
    return true;
}

// The chunk list is listed from the payload's end towards its start, as the transports parse it.
void CFakeFrameBuffer::fill(const SFakeFrameScript& script, uint64_t blockId, uint64_t timestamp)
{
    // Must come first: isChunkPayload reads m_frame, and the rest of the method branches on it.
    m_frame = script;
    m_blockId = blockId;
    m_timestamp = timestamp;
    // Cleared before any early return, so a frame without memory or chunks does not keep the
    // previous frame's list.
    m_chunks.clear();
    const uint32_t imageBytes = imageBytesOf(script);
    std::vector<uint8_t> payload;
    if (!isChunkPayload()) {
        for (uint32_t i = 0; i < imageBytes; ++i)
            payload.push_back(framePattern(blockId, i));
    } else {
        size_t imageIndex = 0;
        const auto layout = chunkLayout(script, imageIndex);
        for (size_t chunk = 0; chunk < layout.size(); ++chunk) {
            const auto [id, length] = layout[chunk];
            for (uint32_t i = 0; i < length; ++i)
                payload.push_back(chunk == imageIndex ? framePattern(blockId, i) : static_cast<uint8_t>(id));
            // Grows the payload by the trailer first; the id then goes 8 bytes and the length 4
            // bytes before the new end.
            payload.resize(payload.size() + kTrailerBytes);
            put32(payload.data() + payload.size() - 8, id, script.bigEndianTrailers);
            put32(payload.data() + payload.size() - 4, length, script.bigEndianTrailers);
        }
    }
    // Set before the memory check, so a size-only buffer still reports how large the frame would
    // have been.
    m_payloadSize = static_cast<uint32_t>(payload.size());
    // The payload is built in a local vector, so the lock covers only the copy and the chunk list,
    // which a concurrent freeDataMem could otherwise pull the memory from under.
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    if (!m_hasMemory)
        return;
    const size_t kept = std::min(payload.size(), m_memory.size());
    std::copy_n(payload.begin(), kept, m_memory.begin());
    if (!isChunkPayload())
        return;
    size_t imageIndex = 0;
    const auto layout = chunkLayout(script, imageIndex);
    size_t end = payload.size();
    // Walks back from the payload's end. With the default chunks and the image first, the ends are
    // 72, 56 and 40 and the starts 56, 40 and 0. Given 60 bytes of memory, the chunk ending at 72
    // is left out and the other two are listed.
    for (size_t i = layout.size(); i-- > 0;) {
        const size_t start = end - kTrailerBytes - layout[i].second;
        if (end <= kept) {
            SChunkDataInfo chunk{};
            chunk.kind = i == imageIndex ? kImageKind : kChunkKind;
            chunk.chunkId = layout[i].first;
            chunk.length = layout[i].second;
            // Points into m_memory, so it holds only until the memory is next allocated or freed.
            chunk.data = m_memory.data() + start;
            m_chunks.push_back(chunk);
        }
        end = start;
    }
}

CFakeStream::CFakeStream(unsigned short channel)
    : m_channel(channel)
{
    ++g_streams;
}

CFakeStream::~CFakeStream()
{
    --g_streams;
}

int CFakeStream::liveCount()
{
    return g_streams;
}

Vorna::Infra::CVersion CFakeStream::getVersion()
{
    return fakeVersion();
}

// The caller holds m_mutex. The constant true lets setters return the call directly.
bool CFakeStream::recordLocked(const char* name, uint64_t value)
{
    m_settings.emplace_back(name, value);
    return true;
}

// For setters that only log. It takes m_mutex, which is not recursive, so code already holding the
// lock must use recordLocked.
bool CFakeStream::record(const char* name, uint64_t value)
{
    Guard guard(m_mutex);
    return recordLocked(name, value);
}

bool CFakeStream::acquisitionStart(EGrabStrategy strategy)
{
    Guard guard(m_mutex);
    m_started = true;
    // The time base of EFakeDelivery::kAtRate. No notify is needed, since getNextBuffer does not
    // wait on a stopped stream.
    m_startedAt = std::chrono::steady_clock::now();
    return recordLocked("acquisitionStart", strategy);
}

// Lets go of every queued buffer, as the GigE Vision stream does.
bool CFakeStream::acquisitionStop()
{
    Guard guard(m_mutex);
    m_started = false;
    m_queue.clear();
    // Wakes a getNextBuffer that is still waiting, so it sees the stop and returns false instead
    // of sitting out its timeout.
    m_changed.notify_all();
    return recordLocked("acquisitionStop", 0);
}

bool CFakeStream::setPayloadSize(unsigned int bytes)
{
    Guard guard(m_mutex);
    payloadBytes = bytes;
    return recordLocked("setPayloadSize", bytes);
}

bool CFakeStream::getQueuedBufferMax(unsigned int* count)
{
    *count = kQueuedBufferMax;
    return true;
}

// Refuses an empty pointer and anything beyond 200 queued buffers. The notify wakes a fetch that
// was waiting on an empty queue.
bool CFakeStream::queueBuffer(const TComPtr<ITLFrameBuffer>& buffer)
{
    Guard guard(m_mutex);
    if (!buffer || m_queue.size() >= kQueuedBufferMax)
        return false;
    m_queue.push_back(buffer);
    m_changed.notify_all();
    return true;
}

bool CFakeStream::frameDueLocked(std::chrono::steady_clock::duration& wait) const
{
    wait = std::chrono::steady_clock::duration::zero();
    switch (m_script.delivery) {
    case EFakeDelivery::kAlwaysReady:
        return true;
    case EFakeDelivery::kOnePerRelease:
        // No passage of time makes this frame due, so the hour is just a long wait that the
        // caller's deadline cuts short; releaseFrame does the waking. Releases made ahead are
        // kept: three releases and two deliveries leave one frame due.
        wait = std::chrono::hours(1);
        return m_releases > m_delivered;
    case EFakeDelivery::kAtRate: {
        // The floor of 0.001 frames per second avoids a division by zero. At 100 frames per second
        // the period is 10 ms, so a new stream's first frame is due 10 ms after the start and its
        // third after 30 ms.
        const auto period = std::chrono::duration<double>(1.0 / std::max(m_script.framesPerSecond, 1e-3));
        const auto due = m_startedAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           period * static_cast<double>(m_delivered + 1));
        const auto now = std::chrono::steady_clock::now();
        wait = due > now ? due - now : std::chrono::steady_clock::duration::zero();
        return due <= now;
    }
    }
    return false;
}

bool CFakeStream::getNextBuffer(TComPtr<ITLFrameBuffer>& buffer, unsigned int timeoutMs)
{
    Guard guard(m_mutex);
    // Fixed once, so early or spurious wake-ups do not lengthen the timeout. The loop condition is
    // tested before the deadline, so a timeout of 0 still delivers a frame that is due.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::chrono::steady_clock::duration wait{};
    while (!(m_started && !m_queue.empty() && frameDueLocked(wait))) {
        const auto now = std::chrono::steady_clock::now();
        // a stopped stream answers at once, as the GigE Vision stream does
        if (!m_started || now >= deadline)
            return false;
        // wait is meaningful only if frameDueLocked ran in the loop condition, which needs a
        // started stream and a queued buffer; otherwise only a notify or the deadline matters.
        const auto until = (m_started && !m_queue.empty()) ? std::min(deadline, now + wait) : deadline;
        m_changed.wait_until(guard, until);
    }
    buffer = m_queue.front();
    m_queue.pop_front();
    // Taken under the lock, so concurrent fetches get distinct numbers; the first frame is 1.
    const uint64_t blockId = m_nextBlockId++;
    ++m_delivered;
    const SFakeFrameScript frame = m_script.frame;
    // Filling happens outside the lock, from a copy of the script, so a test can change the script
    // or queue buffers meanwhile. Block 3 gets timestamp 3000. A buffer of another class is handed
    // out unfilled.
    guard.unlock();
    // only this stream fills a buffer it took from its queue
    if (auto* fake = dynamic_cast<CFakeFrameBuffer*>(buffer.get()))
        fake->fill(frame, blockId, blockId * 1000);
    return true;
}

bool CFakeStream::getLostFrameCount(unsigned int* count)
{
    Guard guard(m_mutex);
    *count = m_script.lostFrames;
    return true;
}

bool CFakeStream::setBufferCount(unsigned int count)
{
    return record("setBufferCount", count);
}

bool CFakeStream::setInterPacketTimeout(unsigned int value)
{
    return record("setInterPacketTimeout", value);
}

bool CFakeStream::setSingleResendMaxPacketNum(unsigned int value)
{
    return record("setSingleResendMaxPacketNum", value);
}

bool CFakeStream::setMaxLostPacketNum(unsigned int value)
{
    return record("setMaxLostPacketNum", value);
}

bool CFakeStream::setMaxResendRequestRetryByPacket(unsigned int value)
{
    return record("setMaxResendRequestRetryByPacket", value);
}

// Writes the scripted counters of the caller's camera type, never type or the reserved words.
bool CFakeStream::getStatisticsInfo(Vorna::QXGenTL::StreamStatisticsInfo& info)
{
    Guard guard(m_mutex);
    // A camera type without scripted counters fails and leaves info untouched.
    const auto found = m_script.statistics.find(info.type);
    if (found == m_script.statistics.end())
        return false;
    Vorna::QXGenTL::StreamStatisticsInfo counters = found->second;
    counters.type = info.type;
    counters.reserved0 = info.reserved0;
    std::copy(std::begin(info.reserved1), std::end(info.reserved1), std::begin(counters.reserved1));
    std::copy(std::begin(info.reserved2), std::end(info.reserved2), std::begin(counters.reserved2));
    std::copy(std::begin(info.reserved3), std::end(info.reserved3), std::begin(counters.reserved3));
    // Replaces whatever the script holds here with the frames really delivered.
    counters.resultReceived = static_cast<uint32_t>(m_delivered);
    info = counters;
    return true;
}

bool CFakeStream::resetStatisticsInfo()
{
    return record("resetStatisticsInfo", 0);
}

// Unlike acquisitionStop, the stream stays started, so a waiting fetch goes on until a new buffer
// arrives or its time runs out.
bool CFakeStream::clearFrameBuffer()
{
    Guard guard(m_mutex);
    m_queue.clear();
    return recordLocked("clearFrameBuffer", 0);
}

// Packs both values into one log entry, the first in the upper half: 2 and 5 are recorded as
// 0x0000000200000005.
bool CFakeStream::setUrbTransfer(unsigned int first, unsigned int second)
{
    return record("setUrbTransfer", (uint64_t{first} << 32) | second);
}

bool CFakeStream::getParamValue(unsigned short parameter, unsigned int& value) const
{
    Guard guard(m_mutex);
    const auto found = params.find(parameter);
    if (found == params.end())
        return false;
    value = found->second;
    return true;
}

// params keeps the last value for getParamValue, while the log keeps each call: parameter 3 with
// value 7 is logged as 0x0000000300000007.
bool CFakeStream::setParamValue(unsigned short parameter, unsigned int value)
{
    Guard guard(m_mutex);
    params[parameter] = value;
    return recordLocked("setParamValue", (uint64_t{parameter} << 32) | value);
}

bool CFakeStream::setBoardConfigEx(Vorna::QXGenTL::ITLInterface::EInterfaceType type,
                                   Vorna::QXGenTL::ITLInterface::_InterfaceInfo& info)
{
    Guard guard(m_mutex);
    boardType = type;
    boardInfo = info;
    ++boardConfigs;
    return recordLocked("setBoardConfigEx", type);
}

// One log entry holds it all: compress in bit 63, width from bit 32, height in the low half.
// Compress 1 with 8 × 4 gives 0x8000000800000004.
bool CFakeStream::setImageProcessInfo(Vorna::QXGenTL::ImageProcessInfo info)
{
    Guard guard(m_mutex);
    return recordLocked("setImageProcessInfo",
                        (uint64_t{info.compress} << 63) | (uint64_t{info.width} << 32) | info.height);
}

void CFakeStream::releaseFrame()
{
    Guard guard(m_mutex);
    ++m_releases;
    m_changed.notify_all();
}

// Returns a copy, so a test can walk it while the stream goes on recording.
std::vector<std::pair<std::string, uint64_t>> CFakeStream::settings() const
{
    Guard guard(m_mutex);
    return m_settings;
}

size_t CFakeStream::queued() const
{
    Guard guard(m_mutex);
    return m_queue.size();
}

// Counts a frame once it is taken from the queue, which is just before its buffer is filled.
uint64_t CFakeStream::delivered() const
{
    Guard guard(m_mutex);
    return m_delivered;
}

}  // namespace Dadad::Test
