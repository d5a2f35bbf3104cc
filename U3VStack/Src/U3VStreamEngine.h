// CU3VStreamEngine: the transfer-free half of the user-space USB3 Vision stream: the input and
// completion queues of frame slots, the frame blocks, the reassembly of frames from the bytes of
// completed bulk transfers (leader, payload, trailer), the fetch with its grab strategies, and the
// statistics. The ring of transfers that feeds it is CU3VLibusb's.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <Infra/Component/ComPtr.h>
#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>

#include "GenTL/CircularQueue.h"
#include "GenTL/StreamRecords.h"
#include "GenTL/TLFrameBuffer.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"
#include "U3VStack/Src/U3VFrameBuffer.h"

namespace Vorna {
namespace QXGenTL {

// Owns:      the frame blocks (shared with the frame buffers bound to them), the two queues and the
//            statistics; no thread.
// Calls in:  decodeBulk and reportChannelError from the one thread that completes transfers; the rest
//            from the stream's callers, concurrently with it.
// Calls out: the stream-event callback, on the decoding thread, with no lock held.
// Locks:     m_bufferMutex, then m_queueMutex, then m_statsMutex; m_callbackMutex alone.
class CU3VStreamEngine
{
public:
    // One frame slot of the queues.
    struct CFrame
    {
        CU3VFrameBuffer::FrameInfo info = {};
        uint64_t currentBlockId = 0;  // of the leader being filled; 0 before one
        uint32_t receivedSize = 0;    // payload bytes copied so far
        Component::TComPtr<ITLFrameBuffer> frameBuffer;
    };

    static constexpr uint32_t kInitialQueueCapacity = 8;
    static constexpr uint32_t kMaxQueueCount = 200;
    static constexpr size_t kStatisticsSamples = 200;
    static constexpr uint32_t kLeaderMagic = 0x4C563355;   // "U3VL"
    static constexpr uint32_t kTrailerMagic = 0x54563355;  // "U3VT"
    static constexpr uint32_t kMinBlockBytes = 28;         // leaders and trailers shorter are ignored
    static constexpr uint32_t kImageLeaderBytes = 50;      // up to padding x

    // handle is what the callback gets as its first argument; serial names the device in log lines.
    CU3VStreamEngine(HANDLE handle, std::string serial);
    CU3VStreamEngine(const CU3VStreamEngine&) = delete;
    CU3VStreamEngine& operator=(const CU3VStreamEngine&) = delete;
    ~CU3VStreamEngine();

    void setPayloadSize(uint32_t size);
    void setStreamEventCallback(StreamEventCallback callback, void* userData);
    void setQueueCount(uint32_t count);
    // Reports 200 and empties both queues.
    bool getQueuedBufferMax(uint32_t* count);
    bool queueBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer);
    bool clearFrameBuffer();
    // Blocks of the stream's frame size for every slot queued, bound to their frame buffers.
    bool requestBuffers(const U3VStreamInfo& info);
    // Frees the engine's blocks; buffers bound to them keep theirs until rebound or ended.
    void freeBuffers();
    uint32_t frameBytes() const;

    // Reception on and off: begin resets the statistics and the block-id count; end wakes a waiting
    // fetch and empties both queues.
    void begin(EGrabStrategy strategy);
    void end();
    bool running() const { return m_running.load(std::memory_order_acquire); }

    // The bytes of one completed transfer.
    void decodeBulk(const uint8_t* data, uint32_t length);
    // A type 5 event for the frame at the head of the input queue, whose reception is cleared.
    void reportChannelError();

    // Waits at most timeoutMs in all for a completed frame.
    bool getNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, uint32_t timeoutMs);

    // Payload bytes copied into frame blocks since construction: each arrives once.
    uint64_t copiedBytes();

    bool getLostFrameCount(uint32_t* count);
    bool getStreamStatistics(U3VStreamStatisticsInfo* info);
    void resetStatisticsInfo();

private:
    struct SEvent
    {
        uint32_t type;
        uint64_t blockId;
        uint64_t timestamp;
    };
    // Events of one transfer, sent after the locks are left.
    struct SEvents
    {
        SEvent events[4];
        unsigned count = 0;
        void add(uint32_t type, const CU3VFrameBuffer::FrameInfo& info)
        {
            if (count < 4)
                events[count++] = {type, info.blockId, info.timestamp};
        }
    };
    struct SSample
    {
        uint64_t bytes;
        uint64_t timeUs;
    };

    CFrame* slotForWriteLocked(SEvents& events);
    void decodeLeaderLocked(CFrame& slot, const uint8_t* data, uint32_t length, SEvents& events);
    // Returns whether a frame ended (complete or not), with its bytes for the statistics.
    bool decodeTrailerLocked(CFrame& slot, const uint8_t* data, uint32_t length, SEvents& events, uint32_t& bytes);
    void copyPayloadLocked(CFrame& slot, const uint8_t* data, uint32_t length, uint32_t& used);
    void queueInitLocked();
    // m_bufferMutex held: a block of the list no buffer holds, or a new one, for this buffer.
    void bindFreeBlockLocked(CU3VFrameBuffer& frameBuffer, uint32_t size);
    static CFrame freshSlot(const Component::TComPtr<ITLFrameBuffer>& buffer);
    void addSample(uint32_t bytes);
    void send(const SEvents& events);

    const HANDLE m_handle;
    const std::string m_serial;
    std::atomic<bool> m_running{false};

    mutable Infra::CMutex m_bufferMutex;
    std::vector<std::shared_ptr<unsigned char>> m_streamBufferList;  // guarded by m_bufferMutex
    uint32_t m_bufferSize = 0;                                       // guarded by m_bufferMutex
    uint32_t m_bufferCount = 0;                                      // guarded by m_bufferMutex

    Infra::CMutex m_queueMutex;
    uint64_t m_lastBlockId = 0;                                       // guarded by m_queueMutex
    uint32_t m_payloadSize = 0;                                       // guarded by m_queueMutex
    uint64_t m_copiedBytes = 0;                                       // guarded by m_queueMutex
    EGrabStrategy m_grabStrategy = grabStrartegySequential;           // guarded by m_queueMutex
    TCircularQueue<CFrame> m_completionQueue{kInitialQueueCapacity};  // guarded by m_queueMutex
    TCircularQueue<CFrame> m_inputQueue{kInitialQueueCapacity};       // guarded by m_queueMutex

    Infra::CMutex m_statsMutex;
    std::deque<SSample> m_samples;         // guarded by m_statsMutex
    uint64_t m_sampleBytes = 0;            // guarded by m_statsMutex
    U3VStreamStatisticsInfo m_stats = {};  // guarded by m_statsMutex

    Infra::CMutex m_callbackMutex;
    StreamEventCallback m_callback = nullptr;  // guarded by m_callbackMutex
    void* m_callbackUserData = nullptr;        // guarded by m_callbackMutex

    Infra::CSemaphore m_frameSemaphore;  // one post per completed frame and per end
};

}  // namespace QXGenTL
}  // namespace Vorna
