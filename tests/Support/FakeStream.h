// A scripted transport-layer stream and its frame buffers: frames of a chosen description and payload
// type filled with a pattern, delivered always, one per release or at a rate; every setting recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <Infra/Component/ComPtr.h>
#include <Infra/Version.h>

#include "GenTL/StreamRecords.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"

namespace Dadad::Test {

// The byte at offset of the image of frame blockId.
uint8_t framePattern(uint64_t blockId, uint64_t offset);

enum class EFakeDelivery
{
    kAlwaysReady,    // every getNextBuffer with a queued buffer delivers
    kOnePerRelease,  // one frame per CFakeStream::releaseFrame()
    kAtRate,         // one frame every 1 / framesPerSecond from the start
};

enum class EFakeChunkPlace
{
    kFirst,
    kMiddle,
    kLast,
};

// The frames of a stream: payload type 1 (image), 4 or 0x4001 (chunks, the image one of them, the other
// chunks of `chunkBytes` bytes with ids 0x1000, 0x1001). A chunk is its data, then id and length, both
// 32 bits in the trailer byte order.
struct SFakeFrameScript
{
    uint32_t width = 8;
    uint32_t height = 4;
    uint32_t pixelFormat = 0x01080001;  // Mono8
    uint32_t paddingX = 0;
    uint32_t paddingY = 0;
    uint32_t imageBytes = 0;  // 0: width × height
    int payloadType = 1;
    EFakeChunkPlace imagePlace = EFakeChunkPlace::kFirst;
    bool bigEndianTrailers = true;
    int otherChunks = 2;
    uint32_t chunkBytes = 8;
    uint32_t imageChunkId = 0x617D18DB;
    uint32_t frameStatus = 0;
};

// What a test sets up and reads back; guarded by the stream's mutex (CFakeStream::script, ::settings).
struct SFakeStreamState
{
    SFakeFrameScript frame;
    EFakeDelivery delivery = EFakeDelivery::kAlwaysReady;
    double framesPerSecond = 100;
    // Counters written for a camera of type 0 (GigE Vision) and 1 (USB3 Vision).
    std::map<uint32_t, Vorna::QXGenTL::StreamStatisticsInfo> statistics;
    unsigned int lostFrames = 0;
};

// A frame buffer of the fake transport. Memory comes from allocDataMem unless the network says to record
// sizes only, or to fail the n-th allocation.
class CFakeFrameBuffer final : public Vorna::QXGenTL::ITLFrameBuffer
{
public:
    CFakeFrameBuffer();
    ~CFakeFrameBuffer() override;

    void destroy() override { delete this; }
    Vorna::Infra::CVersion getVersion() override;
    bool getImage(unsigned char*& image) override;
    bool getFrameStatus(unsigned int* status) override;
    bool getImageTimeStamp(unsigned long* timestamp) override;
    bool getBlockId(unsigned long* blockId) override;
    bool getPayLoadType(int* payloadType) override;
    bool allocDataMem(unsigned int size) override;
    bool freeDataMem() override;
    bool getImageSize(unsigned int& size) const override;
    bool getChunDataCount(unsigned int& count) const override;
    bool getChunkDataByIndex(unsigned int index, Vorna::QXGenTL::SChunkDataInfo& chunk) const override;
    bool getImageWidth(unsigned int& width) const override;
    bool getImageHeight(unsigned int& height) const override;
    bool getChunkLen(unsigned int& length) const override;
    bool getPaddingX(unsigned int& padding) const override;
    bool getPaddingY(unsigned int& padding) const override;
    bool getImageFormat(unsigned int& pixelFormat) const override;
    bool getRecvFrameTime(unsigned int& micros) const override;

    // Fills the buffer with frame blockId as script describes; bytes past the memory are cut.
    void fill(const SFakeFrameScript& script, uint64_t blockId, uint64_t timestamp);
    uint32_t recordedSize() const
    {
        std::lock_guard<std::mutex> lock(m_memoryMutex);
        return m_size;
    }
    static int liveCount();
    // For buffers of the whole process: allocations record their size and allocate nothing, and the
    // failAt-th allocation from now on fails (0: none does). Resets the count.
    static void scriptAllocations(bool recordSizeOnly, int failAt);
    static int allocations();

private:
    bool isChunkPayload() const { return m_frame.payloadType == 4 || (m_frame.payloadType & 0x4000) != 0; }
    const Vorna::QXGenTL::SChunkDataInfo* imageChunk() const;

    // A stream fills a buffer on the fetching thread while a stop on another may free it: the memory
    // fields are guarded by m_memoryMutex.
    mutable std::mutex m_memoryMutex;
    std::vector<uint8_t> m_memory;
    bool m_hasMemory = false;
    uint32_t m_size = 0;
    SFakeFrameScript m_frame;
    uint64_t m_blockId = 0;
    uint64_t m_timestamp = 0;
    uint32_t m_payloadSize = 0;
    std::vector<Vorna::QXGenTL::SChunkDataInfo> m_chunks;
};

// Owns: nothing but its queue, emptied at acquisitionStop; frames are made on the caller's thread of
// getNextBuffer, which fails at once while the stream is stopped.
// Locks: m_mutex, never held across a call out.
class CFakeStream final : public Vorna::QXGenTL::ITLStream
{
public:
    static constexpr unsigned int kQueuedBufferMax = 200;

    explicit CFakeStream(unsigned short channel);
    ~CFakeStream() override;

    void destroy() override { delete this; }
    Vorna::Infra::CVersion getVersion() override;
    bool acquisitionStart(EGrabStrategy strategy) override;
    bool acquisitionStop() override;
    bool setPayloadSize(unsigned int bytes) override;
    bool getQueuedBufferMax(unsigned int* count) override;
    bool queueBuffer(const Vorna::Component::TComPtr<Vorna::QXGenTL::ITLFrameBuffer>& buffer) override;
    bool getNextBuffer(Vorna::Component::TComPtr<Vorna::QXGenTL::ITLFrameBuffer>& buffer,
                       unsigned int timeoutMs) override;
    bool getLostFrameCount(unsigned int* count) override;
    bool setBufferCount(unsigned int count) override;
    bool setInterPacketTimeout(unsigned int value) override;
    bool setSingleResendMaxPacketNum(unsigned int value) override;
    bool setMaxLostPacketNum(unsigned int value) override;
    bool setMaxResendRequestRetryByPacket(unsigned int value) override;
    bool getStatisticsInfo(Vorna::QXGenTL::StreamStatisticsInfo& info) override;
    bool resetStatisticsInfo() override;
    bool clearFrameBuffer() override;
    bool setUrbTransfer(unsigned int first, unsigned int second) override;
    bool getParamValue(unsigned short parameter, unsigned int& value) const override;
    bool setParamValue(unsigned short parameter, unsigned int value) override;
    bool setBoardConfigEx(Vorna::QXGenTL::ITLInterface::EInterfaceType type,
                          Vorna::QXGenTL::ITLInterface::_InterfaceInfo& info) override;
    bool setImageProcessInfo(Vorna::QXGenTL::ImageProcessInfo info) override;

    unsigned short channel() const { return m_channel; }
    static int liveCount();

    // Changes the script under the stream's lock.
    template <class Change>
    void script(Change change)
    {
        Guard guard(m_mutex);
        change(m_script);
    }
    // Lets one more frame out under EFakeDelivery::kOnePerRelease.
    void releaseFrame();
    // Every setting in the order made: the operation's name and its value.
    std::vector<std::pair<std::string, uint64_t>> settings() const;
    size_t queued() const;
    uint64_t delivered() const;

    // Read by existing tests after the calls; written only by the calls themselves.
    unsigned int payloadBytes = 0;
    std::map<unsigned short, unsigned int> params;
    uint32_t boardType = 0;
    Vorna::QXGenTL::ITLInterface::_InterfaceInfo boardInfo{};
    int boardConfigs = 0;

private:
    using Guard = std::unique_lock<std::mutex>;

    bool recordLocked(const char* name, uint64_t value);
    bool record(const char* name, uint64_t value);
    // Whether a frame may go out now; else how long until one may.
    bool frameDueLocked(std::chrono::steady_clock::duration& wait) const;

    const unsigned short m_channel;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    SFakeStreamState m_script;
    std::vector<std::pair<std::string, uint64_t>> m_settings;
    std::deque<Vorna::Component::TComPtr<Vorna::QXGenTL::ITLFrameBuffer>> m_queue;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_startedAt;
    uint64_t m_delivered = 0;
    uint64_t m_releases = 0;
    uint64_t m_nextBlockId = 1;
};

}  // namespace Dadad::Test
