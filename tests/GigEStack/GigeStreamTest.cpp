// The GigE Vision stream's frame records, and its frame assembly, resend detection and buffer exchange
// fed datagrams directly (the simulator's packet builder makes them), without socket or device.
#include "GigEStack/Src/GigeStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Infra/Time.h>

#include "GenTL/CircularQueue.h"
#include "GigEStack/Src/GigeFrameBuffer.h"
#include "Gvsp.h"
#include "Support/Eventually.h"
#include "Support/GigeStreamTestPeer.h"
#include "Support/LogCapture.h"
#include "Support/ThreadWakeUps.h"

namespace {

using namespace Vorna::QXGenTL;
using Dadad::Gvsim::SBlock;
using Dadad::Test::eventually;
using Vorna::Component::getRefCount;
using Vorna::Component::TComPtr;
using Packets = std::vector<std::vector<uint8_t>>;

// A frame buffer that counts how often its last reference went.
class CCountedBuffer : public ITLFrameBuffer
{
public:
    void destroy() override { ++destroyed; }
    Vorna::Infra::CVersion getVersion() override { return Vorna::Infra::CVersion("counted", 0, 0, 1, "", ""); }
    int destroyed = 0;
};

TEST(CGigeStreamTest, FrameStartsEmptyAndCopiesShareItsBuffer)
{
    const CGigeStream::CFrame empty;
    EXPECT_EQ(empty.blockId, 0u);
    EXPECT_EQ(empty.frameInfo.payloadSize, 0u);
    EXPECT_TRUE(empty.packetBitmap.none());
    EXPECT_FALSE(empty.frameBuffer);

    CCountedBuffer buffer;
    {
        CGigeStream::CFrame frame;
        frame.frameBuffer = TComPtr<ITLFrameBuffer>(&buffer, nullptr);  // takes the creation reference
        frame.blockId = 9;
        CGigeStream::CFrame copy(frame);
        EXPECT_EQ(getRefCount(&buffer), 2);
        EXPECT_EQ(copy.blockId, 9u);
        CGigeStream::CFrame assigned;
        assigned = copy;
        EXPECT_EQ(getRefCount(&buffer), 3);
    }
    EXPECT_EQ(buffer.destroyed, 1);
}

TEST(CGigeStreamTest, ResetClearsTheAssemblyButKeepsBufferAndDescription)
{
    CCountedBuffer buffer;
    CGigeStream::CFrame frame;
    frame.frameBuffer = TComPtr<ITLFrameBuffer>(&buffer, nullptr);
    frame.frameInfo.width = 640;
    frame.frameInfo.blockId = 5;
    frame.blockId = 5;
    frame.receivedCount = frame.expectedCount = frame.maxPacketId = 100;
    frame.settledBelow = frame.gapSeenBelow = frame.payloadBytes = frame.monitorRetries = 3;
    frame.shortPacketCount = 2;
    frame.gapSinceUs = frame.gapSincePacket = frame.supersededUs = 77;
    frame.leaderReceived = frame.trailerReceived = frame.tailAsked = true;
    frame.startTime = 123456;
    frame.packetBitmap.set();

    frame.reset();
    EXPECT_EQ(frame.blockId + frame.receivedCount + frame.expectedCount + frame.maxPacketId + frame.settledBelow +
                  frame.gapSeenBelow + frame.gapSinceUs + frame.gapSincePacket + frame.supersededUs +
                  frame.payloadBytes + frame.shortPacketCount + frame.monitorRetries + frame.startTime,
              0u);
    EXPECT_FALSE(frame.leaderReceived || frame.trailerReceived || frame.tailAsked);
    EXPECT_TRUE(frame.packetBitmap.none()) << "all 65536 packet bits";
    EXPECT_EQ(frame.frameInfo.width, 640u);
    EXPECT_EQ(frame.frameBuffer.get(), &buffer);
    EXPECT_EQ(getRefCount(&buffer), 1);
}

TEST(CGigeStreamTest, RingReleasesEveryFramesBufferBeforeItsStorageGoes)
{
    CCountedBuffer buffers[3];
    TCircularQueue<CGigeStream::CFrame> ring(4);
    for (CCountedBuffer& buffer : buffers) {
        CGigeStream::CFrame frame;
        frame.frameBuffer = TComPtr<ITLFrameBuffer>(&buffer, nullptr);
        ASSERT_TRUE(ring.push(frame));
        EXPECT_EQ(getRefCount(&buffer), 2);
    }  // the local frame's reference goes: the ring holds the only one
    ring.pop();
    EXPECT_EQ(buffers[0].destroyed, 1);
    ring.renewQueue(8);
    EXPECT_EQ(buffers[1].destroyed, 1);
    EXPECT_EQ(buffers[2].destroyed, 1);
    EXPECT_EQ(ring.capacity(), 8);
}

// --- frame assembly

constexpr uint32_t kPacketLength = 1472;  // UDP payload bytes negotiated for the channel
constexpr uint32_t kWidth = 100;
constexpr uint32_t kHeight = 40;
constexpr uint32_t kMono8 = 0x01080001;

SBlock imageBlock(uint64_t blockId, bool extended = false)
{
    SBlock block;
    block.blockId = blockId;
    block.extendedIds = extended;
    block.payloadType = 1;
    block.timestamp = 0x0000000123456789ull + blockId;
    block.pixelFormat = kMono8;
    block.width = kWidth;
    block.height = kHeight;
    block.imageBytes = kWidth * kHeight;  // 4000 bytes: 3 data packets
    block.packetDataBytes = kPacketLength - static_cast<uint32_t>(block.headerBytes());
    return block;
}

// Every packet of the block, leader first, with the status given.
Packets packetsOf(const SBlock& block, uint16_t status = 0)
{
    Packets packets;
    std::vector<uint8_t> room(Dadad::Gvsim::maxGvspPacketBytes(block));
    for (uint32_t id = 0; id <= block.trailerPacketId(); ++id) {
        const size_t n = Dadad::Gvsim::buildGvspPacket(block, id, status, room.data(), room.size());
        packets.emplace_back(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return packets;
}

class CGigeStreamAssemblyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_stream = TComPtr<CGigeStream>(new CGigeStream(0), nullptr);
        m_peer = std::make_unique<CGigeStreamTestPeer>(*m_stream);
        m_stream->setStreamInfo(nullptr, kPacketLength, "127.0.0.1");
        m_stream->setPayloadSize(kWidth * kHeight);
    }

    // Queues count buffers of bytes each and starts with the strategy.
    void start(int count = 4, ITLStream::EGrabStrategy strategy = ITLStream::grabStrategySequential,
               unsigned int bytes = kWidth * kHeight)
    {
        for (int i = 0; i < count; ++i) {
            auto* buffer = new CGigeFrameBuffer(TComPtr<ITLInterface>());
            ASSERT_TRUE(buffer->allocDataMem(bytes));
            m_buffers.push_back(buffer);
            ASSERT_TRUE(m_stream->queueBuffer(TComPtr<ITLFrameBuffer>(buffer, nullptr)));
        }
        ASSERT_TRUE(m_stream->acquisitionStart(strategy));
    }

    // The buffers go with their last reference (the stream's rings, m_delivered); each frees its memory.
    void TearDown() override { m_stream->acquisitionStop(); }

    void feed(const Packets& packets, uint64_t nowUs = 1000)
    {
        for (const std::vector<uint8_t>& p : packets)
            m_peer->feed(p, nowUs);
    }

    // The next frame, or null after a short wait.
    CGigeFrameBuffer* next(unsigned int timeoutMs = 50)
    {
        TComPtr<ITLFrameBuffer> buffer;
        if (!m_stream->getNextBuffer(buffer, timeoutMs))
            return nullptr;
        m_delivered.push_back(buffer);
        return dynamic_cast<CGigeFrameBuffer*>(buffer.get());
    }

    static bool holdsPattern(CGigeFrameBuffer* buffer, uint64_t blockId, uint32_t bytes)
    {
        unsigned char* data = nullptr;
        buffer->getBufferData(data);
        for (uint32_t i = 0; i < bytes; ++i)
            if (data[i] != Dadad::Gvsim::patternByte(blockId, i))
                return false;
        return true;
    }

    StreamStatisticsInfo stats()
    {
        StreamStatisticsInfo info;
        std::memset(&info, 0, sizeof(info));
        EXPECT_TRUE(m_stream->getStatisticsInfo(info));
        return info;
    }

    TComPtr<CGigeStream> m_stream;
    std::unique_ptr<CGigeStreamTestPeer> m_peer;
    std::vector<CGigeFrameBuffer*> m_buffers;
    std::vector<TComPtr<ITLFrameBuffer>> m_delivered;
};

TEST_F(CGigeStreamAssemblyTest, FrameInOrderArrivesWholeWithItsDescription)
{
    start();
    const SBlock block = imageBlock(7);
    feed(packetsOf(block), 1000);
    CGigeFrameBuffer* frame = next();
    ASSERT_NE(frame, nullptr);
    unsigned int width = 0, height = 0, format = 0, size = 0;
    unsigned long blockId = 0, timestamp = 0;
    EXPECT_TRUE(frame->getImageWidth(width) && frame->getImageHeight(height) && frame->getImageFormat(format));
    EXPECT_TRUE(frame->getImageSize(size) && frame->getBlockId(&blockId) && frame->getImageTimeStamp(&timestamp));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(format, kMono8);
    EXPECT_EQ(size, kWidth * kHeight);
    EXPECT_EQ(blockId, 7u);
    EXPECT_EQ(timestamp, block.timestamp);
    EXPECT_TRUE(holdsPattern(frame, 7, kWidth * kHeight));
    EXPECT_EQ(stats().resultReceived, 1u);
    EXPECT_EQ(next(), nullptr) << "one frame only";
}

TEST_F(CGigeStreamAssemblyTest, ReorderedAndDuplicatedPacketsStillMakeOneExactFrame)
{
    start();
    const Packets p = packetsOf(imageBlock(3));
    // trailer before the data, data backwards, two packets twice
    const Packets packets = {p[0], p[4], p[3], p[3], p[2], p[4], p[1]};
    feed(packets);
    CGigeFrameBuffer* frame = next();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(holdsPattern(frame, 3, kWidth * kHeight));
    unsigned int size = 0;
    frame->getImageSize(size);
    EXPECT_EQ(size, kWidth * kHeight) << "bytes that came after the trailer count";
    EXPECT_EQ(stats().redundantPacket, 2u);
}

TEST_F(CGigeStreamAssemblyTest, TrailerSizeYOverridesTheHeightUnlessZero)
{
    start();
    for (uint32_t trailerHeight : {0u, 30u}) {
        SCOPED_TRACE(trailerHeight);
        SBlock block = imageBlock(10 + trailerHeight);
        Packets packets = packetsOf(block);
        block.height = trailerHeight;  // only the trailer is rebuilt with it
        packets.back() = packetsOf(block).back();
        feed(packets);
        CGigeFrameBuffer* frame = next();
        ASSERT_NE(frame, nullptr);
        unsigned int height = 0;
        frame->getImageHeight(height);
        EXPECT_EQ(height, trailerHeight == 0 ? kHeight : trailerHeight);
    }
}

TEST_F(CGigeStreamAssemblyTest, ErrorStatusAbandonsTheFrameAsImageError)
{
    start();
    Packets packets = packetsOf(imageBlock(4));
    packets[2] = packetsOf(imageBlock(4), 0x8001)[2];
    feed(packets);
    const StreamStatisticsInfo info = stats();
    EXPECT_EQ(info.resultImageError, 1u);
    const CGigeStreamTestPeer::SPending pending = m_peer->pending();
    EXPECT_TRUE(pending.pending);
    EXPECT_EQ(pending.code, 0x30000003u);
    EXPECT_EQ(pending.imageStatus, 0x8001u);
    EXPECT_EQ(pending.blockId, 4u);
    EXPECT_EQ(next(), nullptr);
    EXPECT_FALSE(m_peer->pending().pending) << "reported once, by the next call";
    // the frame is free again, and the rest of its block is not taken into another frame
    EXPECT_EQ(m_peer->rings().free, 4);
    EXPECT_EQ(m_peer->rings().working, 0);
    feed(packetsOf(imageBlock(5)));
    EXPECT_NE(next(), nullptr);
}

TEST_F(CGigeStreamAssemblyTest, PacketsOfAnAbandonedBlockNeverFillAnOlderFrame)
{
    start();
    const Packets older = packetsOf(imageBlock(20));
    const Packets newer = packetsOf(imageBlock(21));
    feed({older[0], older[1], older[2], older[3]});          // block 20 waits for its trailer
    feed({newer[0], packetsOf(imageBlock(21), 0x8001)[1]});  // block 21 fails
    feed({newer[2], newer[3], newer[4]});                    // the rest of 21 is dropped, not taken into 20
    EXPECT_EQ(next(20), nullptr);
    EXPECT_EQ(stats().redundantPacket, 0u);
}

TEST_F(CGigeStreamAssemblyTest, SixteenBitBlockIdsWrapWithoutCountingBlockZero)
{
    start(6);
    struct SCase
    {
        uint64_t from;
        uint64_t to;
        uint32_t missing;
    };
    for (const SCase& c : {SCase{65535, 1, 0}, SCase{65530, 2, 6}, SCase{100, 104, 3}}) {
        SCOPED_TRACE(c.from);
        m_stream->resetStatisticsInfo();
        feed(packetsOf(imageBlock(c.from)));
        feed(packetsOf(imageBlock(c.to)));
        ASSERT_NE(next(), nullptr);
        ASSERT_NE(next(), nullptr) << "block " << c.to << " after " << c.from << " is new";
        EXPECT_EQ(stats().resultMissingBlockID, c.missing);
        m_delivered.clear();
        m_stream->acquisitionStop();  // a fresh block-id history for the next case
        m_buffers.clear();
        start(2);
    }
}

TEST_F(CGigeStreamAssemblyTest, ExtendedIdsCarrySixtyFourBitBlockIds)
{
    start();
    const uint64_t blockId = 0x0000000100000002ull;
    feed(packetsOf(imageBlock(blockId, true)));
    CGigeFrameBuffer* frame = next();
    ASSERT_NE(frame, nullptr);
    unsigned long got = 0;
    frame->getBlockId(&got);
    EXPECT_EQ(got, blockId);
    EXPECT_TRUE(holdsPattern(frame, blockId, kWidth * kHeight));
    // a packet of the standard form in an extended stream is unusable
    feed({packetsOf(imageBlock(blockId + 1))[0]});
    EXPECT_EQ(stats().invalidFormatPacket, 1u);
}

TEST_F(CGigeStreamAssemblyTest, PacketsTooShortForTheirFormatAreCountedAndDropped)
{
    start();
    const Packets packets = packetsOf(imageBlock(8));
    const std::vector<std::vector<uint8_t>> cuts = {
        {0x00, 0x00, 0x00, 0x08, 0x03},                                    // shorter than a header
        std::vector<uint8_t>(packets[0].begin(), packets[0].end() - 1),    // leader without padding y
        std::vector<uint8_t>(packets[4].begin(), packets[4].end() - 1),    // trailer without size y
        std::vector<uint8_t>(packets[1].begin(), packets[1].begin() + 8),  // data packet without data
    };
    feed(cuts);
    EXPECT_EQ(stats().invalidFormatPacket, 4u);
    feed(packets);
    CGigeFrameBuffer* frame = next();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(holdsPattern(frame, 8, kWidth * kHeight));
}

// Packets that lie about their place or size (a camera's or a network's fault): each row feeds block
// packets with a lie and then, where the lie leaves a packet missing, its resend. Until that resend no
// frame may come out; with it (or with no resend needed) exactly the block's frame, exact in every
// byte and size.
TEST_F(CGigeStreamAssemblyTest, DataPacketsThatLieAboutTheirPlaceOrSizeNeverMakeAGoodFrame)
{
    start();
    // packets 1 and 2 carry 1464 bytes, 3 the last 1072, 4 is the trailer
    auto cut = [](std::vector<uint8_t> packet, size_t bytes) {
        packet.resize(bytes);
        return packet;
    };
    auto longer = [](std::vector<uint8_t> packet) {
        packet.insert(packet.end(), 200, 0xA5);
        return packet;
    };
    auto withId = [](std::vector<uint8_t> packet, uint32_t id) {
        packet[5] = static_cast<uint8_t>(id >> 16);
        packet[6] = static_cast<uint8_t>(id >> 8);
        packet[7] = static_cast<uint8_t>(id);
        return packet;
    };
    struct SCase
    {
        const char* what;
        std::vector<int> lieOrder;  // indexes into the lies below, or packet ids of the true block
        std::vector<int> resent;    // true packets that then come as resends
    };
    enum : int
    {
        kShort2 = 10,       // packet 2 cut to 100 bytes
        kShort1,            // packet 1 cut to 100 bytes
        kHeaderOnly2,       // packet 2 of its header alone
        kLong2,             // packet 2 with 200 more bytes
        kBeyondTrailer,     // a data packet with id 5
        kAtTrailer,         // a data packet with id 4, the trailer's
        kSecondTrailer,     // a trailer with id 6
        kLeaderAt2,         // a leader with id 2
        kBeyondAnyPayload,  // a data packet with id 100, past twice the payload
    };
    const SCase cases[] = {
        {"a short packet in the middle, in order", {0, 1, kShort2, 3, 4}, {2}},
        {"a short packet behind a later one", {0, 1, 3, kShort2, 4}, {2}},
        {"a short packet after the trailer", {0, 1, 3, 4, kShort2}, {2}},
        {"two short packets", {0, kShort1, kShort2, 3, 4}, {1, 2}},
        {"a short packet next to the trailer", {0, 1, kShort2, 4}, {3, 2}},
        {"the block's last packet, short, after its trailer", {0, 1, 2, 4, 3}, {}},
        {"a header alone", {0, 1, kHeaderOnly2, 3, 4}, {2}},
        {"a packet longer than negotiated", {0, 1, kLong2, 3, 4}, {}},
        {"a data packet beyond the trailer, before it", {0, 1, 2, 3, kBeyondTrailer, 4}, {}},
        {"a data packet beyond the trailer, after it", {0, 1, 2, 3, 4, kBeyondTrailer}, {}},
        {"a data packet in the trailer's place", {0, 1, 2, 3, kAtTrailer, 4}, {}},
        {"a second trailer", {0, 1, 2, 4, kSecondTrailer, 3}, {}},
        {"a leader in a data packet's place", {kLeaderAt2, 0, 1, 2, 3, 4}, {}},
        {"a data packet beyond any payload", {0, 1, kBeyondAnyPayload, 2, 3, 4}, {}},
    };
    uint64_t blockId = 100;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SBlock block = imageBlock(++blockId);
        const Packets p = packetsOf(block);
        const Packets resends = packetsOf(block, kGvspStatusResent);
        const std::vector<std::vector<uint8_t>> lies = {
            cut(p[2], 100),  cut(p[1], 100),  cut(p[2], 8),    longer(p[2]),      withId(p[3], 5),
            withId(p[3], 4), withId(p[4], 6), withId(p[0], 2), withId(p[3], 100),
        };
        m_stream->resetStatisticsInfo();
        for (int i : c.lieOrder)
            m_peer->feed(i >= kShort2 ? lies[static_cast<size_t>(i - kShort2)] : p[static_cast<size_t>(i)]);
        if (!c.resent.empty()) {
            EXPECT_EQ(next(0), nullptr) << "a frame with a lie in it came out";
            for (int id : c.resent)
                m_peer->feed(resends[static_cast<size_t>(id)]);
        }
        CGigeFrameBuffer* frame = next();
        if (frame != nullptr) {
            unsigned long got = 0;
            unsigned int size = 0;
            frame->getBlockId(&got);
            frame->getImageSize(size);
            EXPECT_EQ(got, block.blockId);
            EXPECT_EQ(size, kWidth * kHeight);
            EXPECT_TRUE(holdsPattern(frame, block.blockId, kWidth * kHeight));
            EXPECT_EQ(stats().resultImageError + stats().resultLostPacket, 0u);
            EXPECT_EQ(next(0), nullptr) << "one frame only";
        } else {
            ADD_FAILURE() << "no frame";
        }
        // the next row starts afresh, with every buffer
        m_stream->clearFrameBuffer();
        for (const TComPtr<ITLFrameBuffer>& buffer : m_delivered)
            m_stream->queueBuffer(buffer);
        m_delivered.clear();
    }
}

// What a reader sizes its reads by must lie within the bytes the frame holds (a 100 x 40 Mono8 image
// of 4000 bytes here): a leader or trailer that says more makes the frame an image error.
TEST_F(CGigeStreamAssemblyTest, AFrameWhoseGeometryNeedsMoreThanItsBytesIsAnImageError)
{
    start();
    constexpr uint32_t kRgb8 = 0x02180014;
    struct SCase
    {
        const char* what;
        uint32_t width, height, format, trailerHeight;
        uint16_t paddingX, paddingY;
        bool good;
    };
    const SCase cases[] = {
        {"as sent", kWidth, kHeight, kMono8, kHeight, 0, 0, true},
        {"smaller than sent", 16, 16, kMono8, 16, 0, 0, true},
        {"a trailer with fewer lines", kWidth, kHeight, kMono8, 20, 0, 0, true},
        {"a trailer of size y 0 keeps the leader's", kWidth, kHeight, kMono8, 0, 0, 0, true},
        {"65535 x 65535", 65535, 65535, kMono8, 65535, 0, 0, false},
        {"65535 wide", 65535, kHeight, kMono8, kHeight, 0, 0, false},
        {"no width", 0, kHeight, kMono8, kHeight, 0, 0, false},
        {"nothing at all", 0, 0, kMono8, 0, 0, 0, false},
        {"three bytes a pixel", kWidth, kHeight, kRgb8, kHeight, 0, 0, false},
        {"a trailer with more lines", kWidth, kHeight, kMono8, 2 * kHeight + 7, 0, 0, false},
        {"line padding", kWidth, kHeight, kMono8, kHeight, 1, 0, false},
        {"image padding", kWidth, kHeight, kMono8, kHeight, 0, 1, false},
    };
    uint64_t blockId = 200;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SBlock block = imageBlock(++blockId);
        Packets packets = packetsOf(block);
        block.width = c.width;
        block.height = c.height;
        block.pixelFormat = c.format;
        packets.front() = packetsOf(block).front();
        block.height = c.trailerHeight;
        packets.back() = packetsOf(block).back();
        // padding x and y: the leader's bytes 32 to 35 after the header
        packets.front()[8 + 33] = static_cast<uint8_t>(c.paddingX);
        packets.front()[8 + 35] = static_cast<uint8_t>(c.paddingY);
        m_stream->resetStatisticsInfo();
        feed(packets);
        CGigeFrameBuffer* frame = next(c.good ? 50 : 0);
        if (!c.good) {
            EXPECT_EQ(frame, nullptr);
            EXPECT_EQ(stats().resultImageError, 1u);
            EXPECT_EQ(stats().resultReceived, 0u);
            continue;
        }
        ASSERT_NE(frame, nullptr);
        unsigned int width = 0, height = 0, format = 0, size = 0;
        EXPECT_TRUE(frame->getImageWidth(width) && frame->getImageHeight(height) && frame->getImageFormat(format));
        frame->getImageSize(size);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.trailerHeight != 0 ? c.trailerHeight : c.height);
        EXPECT_LE(uint64_t(width) * height, size);
        EXPECT_TRUE(holdsPattern(frame, block.blockId, size));
        m_stream->queueBuffer(m_delivered.back());
        m_delivered.clear();
    }
}

// A payload type no buffer can hand over (the caller would get a frame without data) is an image
// error, with a line that names it, and is not counted as received.
TEST_F(CGigeStreamAssemblyTest, APayloadTypeTheStreamCannotDeliverIsAnImageErrorThatIsLogged)
{
    start();
    uint64_t blockId = 300;
    for (const uint16_t type : {uint16_t(0x0070), uint16_t(0x0002), uint16_t(0x8001), uint16_t(0x4004)}) {
        SCOPED_TRACE(type);
        Dadad::Test::CLogCapture log(KXlog4cpp::PRIORITY_WARN);
        SBlock block = imageBlock(++blockId);
        Packets packets = packetsOf(block);
        block.payloadType = type;
        packets.front() = packetsOf(block).front();
        m_stream->resetStatisticsInfo();
        feed(packets);
        EXPECT_EQ(next(0), nullptr);
        EXPECT_EQ(stats().resultImageError, 1u);
        EXPECT_EQ(stats().resultReceived, 0u);
        char named[32];
        std::snprintf(named, sizeof(named), "payload type 0x%04x", type);
        EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_WARN, named), 1u) << log.dump();
    }
    feed(packetsOf(imageBlock(++blockId)));
    EXPECT_NE(next(), nullptr) << "the stream goes on";
}

// A camera that lies in every frame gets ten lines at their own priority per start, the rest as traces.
TEST_F(CGigeStreamAssemblyTest, LinesOnRefusedFramesAreRationedPerStart)
{
    start();
    Dadad::Test::CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    auto feedLies = [this](uint64_t first, int count) {
        for (uint64_t b = first; b < first + uint64_t(count); ++b) {
            SBlock block = imageBlock(b);
            Packets packets = packetsOf(block);
            block.width = 65535;
            packets.front() = packetsOf(block).front();
            feed(packets);
        }
    };
    feedLies(1, 15);
    EXPECT_EQ(stats().resultImageError, 15u);
    EXPECT_EQ(log.count("need more than its"), 10u) << log.dump();
    m_stream->acquisitionStop();
    m_buffers.clear();
    start();
    log.clear();
    feedLies(100, 1);
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_WARN, "need more than its"), 1u) << "a new start, a new budget";
}

// One data packet with a block id far ahead of the stream's (a lie, or a bit flipped on the way)
// starts no frame and leaves the blocks after it new; a leader that far ahead is taken, as after a
// camera whose counter jumped.
TEST_F(CGigeStreamAssemblyTest, ADataPacketOfABlockFarAheadNeitherStartsAFrameNorHoldsTheStreamUp)
{
    start();
    Packets packets = packetsOf(imageBlock(5));
    packets[2] = packetsOf(imageBlock(5 + 20000))[2];
    feed(packets);
    for (uint64_t b = 6; b <= 7; ++b) {
        feed(packetsOf(imageBlock(b)));
        CGigeFrameBuffer* frame = next();
        ASSERT_NE(frame, nullptr) << "block " << b;
        unsigned long got = 0;
        frame->getBlockId(&got);
        EXPECT_EQ(got, b);
    }
    EXPECT_EQ(stats().resultLostPacket, 1u) << "block 5 misses its packet 2";
    feed(packetsOf(imageBlock(5000)));
    EXPECT_NE(next(), nullptr) << "a leader re-starts the count";
    EXPECT_EQ(m_peer->lastBlockId(), 5000u);
}

TEST_F(CGigeStreamAssemblyTest, BufferGrowsByAStepUpToTwiceThePayload)
{
    // a buffer one packet short: the last data packet grows it by 1 MiB and keeps what came before
    start(2, ITLStream::grabStrategySequential, 2000);
    feed(packetsOf(imageBlock(9)));
    CGigeFrameBuffer* frame = next();
    ASSERT_NE(frame, nullptr);
    unsigned int size = 0;
    frame->getBufferSize(size);
    EXPECT_EQ(size, 2000u + 0x100000u);
    EXPECT_TRUE(holdsPattern(frame, 9, kWidth * kHeight));

    // with a payload size that allows no growth the frame is abandoned as an image error
    m_stream->setPayloadSize(1000);
    m_buffers[1]->freeDataMem();
    m_buffers[1]->allocDataMem(2000);
    feed(packetsOf(imageBlock(10)));
    EXPECT_EQ(next(), nullptr);
    EXPECT_EQ(stats().resultImageError, 1u);
}

TEST_F(CGigeStreamAssemblyTest, WithoutAnyFrameANewBlockRaisesOneLossAtItsTrailer)
{
    start(0);
    const Packets packets = packetsOf(imageBlock(30));
    feed(packets);
    feed({packets.back()});
    const StreamStatisticsInfo info = stats();
    EXPECT_EQ(info.resultLostPacket, 1u);
    EXPECT_EQ(m_peer->pending().code, 0x30000002u);
    EXPECT_EQ(m_peer->lastBlockId(), 30u);
    // a later block that skips ids counts them once, not once per packet
    feed(packetsOf(imageBlock(33)));
    EXPECT_EQ(stats().resultMissingBlockID, 2u);
}

TEST_F(CGigeStreamAssemblyTest, SequentialOverwritesTheOldestCompletedFrameWhenNoneIsFree)
{
    start(2);
    for (uint64_t b = 1; b <= 3; ++b)
        feed(packetsOf(imageBlock(b)));
    EXPECT_EQ(stats().resultDropFrame, 1u);
    CGigeFrameBuffer* frame = next();
    ASSERT_NE(frame, nullptr);
    unsigned long blockId = 0;
    frame->getBlockId(&blockId);
    EXPECT_EQ(blockId, 2u) << "block 1 was overwritten";
}

TEST_F(CGigeStreamAssemblyTest, LatestImageDeliversTheNewestAndRecyclesTheRest)
{
    start(4, ITLStream::grabStrategyLatestImage);
    for (uint64_t b = 1; b <= 3; ++b)
        feed(packetsOf(imageBlock(b)));
    CGigeFrameBuffer* frame = next();
    ASSERT_NE(frame, nullptr);
    unsigned long blockId = 0;
    frame->getBlockId(&blockId);
    EXPECT_EQ(blockId, 3u);
    EXPECT_EQ(m_peer->rings().free, 3);
}

TEST_F(CGigeStreamAssemblyTest, UpcomingImageKeepsOnlyTheFrameJustCompleted)
{
    start(4, ITLStream::grabStrategyUpcomingImage);
    for (uint64_t b = 1; b <= 3; ++b) {
        feed(packetsOf(imageBlock(b)));
        EXPECT_EQ(m_peer->rings().completed, 1);
    }
    // a call drops what is already there and waits for a frame completed after it
    std::thread camera([this] {
        // only once the call has dropped what was there and waits
        if (eventually([this] { return m_peer->readersWaiting() == 1; }))
            feed(packetsOf(imageBlock(4)));
    });
    CGigeFrameBuffer* frame = next(10000);
    camera.join();
    ASSERT_NE(frame, nullptr);
    unsigned long blockId = 0;
    frame->getBlockId(&blockId);
    EXPECT_EQ(blockId, 4u);
}

TEST_F(CGigeStreamAssemblyTest, StreamNeverHoldsMoreFramesThanItsFreeRingTakes)
{
    start(8);
    feed(packetsOf(imageBlock(1)));
    feed({packetsOf(imageBlock(2))[0]});
    // eight frames are held (one completed, one working): a ninth buffer is refused
    auto* extra = new CGigeFrameBuffer(TComPtr<ITLInterface>());
    EXPECT_FALSE(m_stream->queueBuffer(TComPtr<ITLFrameBuffer>(extra, nullptr)));
}

// Memory freed and mapped again at an address seen before is fresh: it is faulted in by the start, and
// when queued during an acquisition, not a page at a time by the receive thread's first writes. Only
// the payload's pages: a buffer sized by the stream source's minimum holds mostly memory no frame uses.
TEST_F(CGigeStreamAssemblyTest, AQueuedBufferIsFaultedInForItsPayloadEvenAtAnAddressSeenBefore)
{
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    constexpr unsigned int kBytes = 4u << 20;
    // a whole huge page and part of the next: the part is to stay small pages
    constexpr unsigned int kPayload = (3u << 20) + (1u << 18);
    auto* buffer = new CGigeFrameBuffer(TComPtr<ITLInterface>());
    ASSERT_TRUE(buffer->allocDataMem(kBytes));
    const TComPtr<ITLFrameBuffer> held(buffer, nullptr);
    unsigned char* data = nullptr;
    buffer->getBufferData(data);
    // the whole pages inside the buffer, and those of the payload
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + kBytes) & ~(page - 1);
    const uintptr_t payloadEnd = (reinterpret_cast<uintptr_t>(data) + kPayload) & ~(page - 1);
    auto residentPages = [page](uintptr_t from, uintptr_t to) {
        std::vector<unsigned char> pages((to - from) / page);
        if (::mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0)
            return size_t(0);
        return static_cast<size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
    };
    const size_t payloadPages = (payloadEnd - begin) / page;
    ASSERT_EQ(::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED), 0);
    ASSERT_EQ(residentPages(begin, end), 0u);
    ASSERT_TRUE(m_stream->setPayloadSize(kPayload));
    ASSERT_TRUE(m_stream->queueBuffer(held));
    ASSERT_TRUE(m_stream->acquisitionStart(ITLStream::grabStrategySequential));
    EXPECT_EQ(residentPages(begin, payloadEnd), payloadPages);
    // the page the payload ends in, partly, is faulted in whole: past it nothing
    EXPECT_EQ(residentPages(payloadEnd + page, end), 0u) << "memory beyond the payload was faulted in";
    unsigned int queuedMax = 0;
    m_stream->getQueuedBufferMax(&queuedMax);  // empties the rings, as before buffers are queued afresh
    ASSERT_EQ(::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED), 0);
    ASSERT_LT(residentPages(begin, end), payloadPages) << "the pages went, the address stays";
    ASSERT_TRUE(m_stream->queueBuffer(held));
    EXPECT_EQ(residentPages(begin, payloadEnd), payloadPages);
    EXPECT_EQ(residentPages(payloadEnd + page, end), 0u) << "memory beyond the payload was faulted in";
}

TEST_F(CGigeStreamAssemblyTest, BufferCountAndQueuedMaximum)
{
    start(3);
    struct SCase
    {
        unsigned int count;
        int capacity;
    };
    for (const SCase& c : {SCase{0, 8}, SCase{5, 8}, SCase{300, 200}, SCase{0xFFFFFFFFu, 200}}) {
        SCOPED_TRACE(c.count);
        EXPECT_TRUE(m_stream->setBufferCount(c.count));
        EXPECT_EQ(m_peer->freeCapacity(), c.capacity);
        EXPECT_EQ(m_peer->completedCapacity(), c.capacity);
    }
    feed(packetsOf(imageBlock(1)));
    unsigned int max = 0;
    EXPECT_TRUE(m_stream->getQueuedBufferMax(&max));
    EXPECT_EQ(max, 200u);
    const CGigeStreamTestPeer::SRings rings = m_peer->rings();
    EXPECT_EQ(rings.free + rings.working + rings.completed, 0);
}

TEST_F(CGigeStreamAssemblyTest, StatisticsKeepFractionsAndLeaveTypeAndReservedWords)
{
    start(8);
    for (uint64_t b = 1; b <= 4; ++b) {
        feed(packetsOf(imageBlock(b)), 1000 + (b - 1) * 400000);  // 2.5 frames a second
        ASSERT_NE(next(), nullptr);
    }
    StreamStatisticsInfo info;
    std::memset(&info, 0xA5, sizeof(info));
    ASSERT_TRUE(m_stream->getStatisticsInfo(info));
    EXPECT_NEAR(info.fps, 2.5, 1e-9);
    EXPECT_NEAR(info.bandwidth, 3 * 4000 * 8 / 1.2 / 1e6, 1e-9);
    EXPECT_EQ(info.type, 0xA5A5A5A5u);
    EXPECT_EQ(info.reserved0, 0xA5A5A5A5u);
    for (uint32_t word : info.reserved1)
        EXPECT_EQ(word, 0xA5A5A5A5u);
    for (uint32_t word : info.reserved2)
        EXPECT_EQ(word, 0xA5A5A5A5u);
    for (uint32_t word : info.reserved3)
        EXPECT_EQ(word, 0xA5A5A5A5u);
}

// The stream's threads wait for work or a deadline they know, not in short naps: while acquiring with
// resend and a 50 ms inter-packet time-out, a stream whose frame is whole wakes none of them more than
// a few times in half a second, and one whose frame stalls wakes its monitor about once per time-out.
// The threads are found by the names they give the system.
TEST_F(CGigeStreamAssemblyTest, IdleThreadsWaitForWorkOrADeadlineNotInNaps)
{
    struct SCase
    {
        const char* what;
        bool stalled;
        int64_t monitorMost;
    };
    for (const SCase& c : {SCase{"whole frame", false, 5}, SCase{"stalled frame", true, 25}}) {
        SCOPED_TRACE(c.what);
        start();
        m_peer->setResendSupported(true);
        m_stream->setInterPacketTimeout(50);
        Packets packets = packetsOf(imageBlock(1));
        if (c.stalled)
            packets.pop_back();  // no trailer: the frame waits for it
        feed(packets, Vorna::Infra::CTime::getCurrentMicroSecond());
        const char* const names[] = {"packetRecvThread", "packetResendThread", "packetMonitorThread"};
        int64_t before[3] = {};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(eventually([&] { return Dadad::Test::threadWakeUps(names[i]) >= 0; }))
                << names[i] << " is not named so for the system";
            before[i] = Dadad::Test::threadWakeUps(names[i]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the span measured
        EXPECT_LE(Dadad::Test::threadWakeUps(names[0]) - before[0], 5);
        EXPECT_LE(Dadad::Test::threadWakeUps(names[1]) - before[1], 5);
        EXPECT_LE(Dadad::Test::threadWakeUps(names[2]) - before[2], c.monitorMost);
        m_stream->acquisitionStop();
        m_buffers.clear();
        m_delivered.clear();
    }
}

TEST_F(CGigeStreamAssemblyTest, WaitingForAFrameEndsPromptlyAtStop)
{
    start();
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_stream->acquisitionStop();
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(next(5000), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    stopper.join();
}

TEST_F(CGigeStreamAssemblyTest, RandomDatagramsNeverBreakTheAssembly)
{
    start();
    std::mt19937 random(5);
    const Packets real = packetsOf(imageBlock(2));
    for (int i = 0; i < 5000; ++i) {
        std::vector<uint8_t> datagram;
        if (i % 3 == 0) {
            datagram = real[random() % real.size()];  // a real packet, cut and with bits flipped
            datagram.resize(random() % (datagram.size() + 1));
            if (!datagram.empty())
                datagram[random() % datagram.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        } else {
            datagram.resize(random() % 64);
            for (uint8_t& b : datagram)
                b = static_cast<uint8_t>(random());
        }
        m_peer->feed(datagram);
    }
    m_stream->acquisitionStop();
    m_buffers.clear();
    start(1);
    feed(packetsOf(imageBlock(40)));
    CGigeFrameBuffer* frame = next();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(holdsPattern(frame, 40, kWidth * kHeight));
}

// --- resend detection

class CGigeStreamResendTest : public CGigeStreamAssemblyTest
{
protected:
    void SetUp() override
    {
        CGigeStreamAssemblyTest::SetUp();
        start();
        m_peer->setResendSupported(true);
        m_peer->pauseResendThread();  // the list is read here instead
    }
    std::vector<std::vector<uint32_t>> requests()
    {
        std::vector<std::vector<uint32_t>> out;
        for (const CGigeStream::FrmLostPktInfo& r : m_peer->takeResendRequests())
            out.push_back({static_cast<uint32_t>(r.blockId), r.firstPacketId, r.lastPacketId});
        return out;
    }
    // a block of 11 data packets
    static SBlock longBlock(uint64_t blockId)
    {
        SBlock block = imageBlock(blockId);
        block.imageBytes = 11 * block.packetDataBytes;
        return block;
    }
    // The block id of the next frame, exact in every byte; 0 when none came.
    uint64_t nextExact(unsigned int timeoutMs = 50)
    {
        CGigeFrameBuffer* frame = next(timeoutMs);
        unsigned long blockId = 0;
        if (frame == nullptr || !frame->getBlockId(&blockId) || !holdsPattern(frame, blockId, kWidth * kHeight))
            return 0;
        return blockId;
    }
    // Block b without its packet 2, as a receiver sees it when that packet was lost.
    void feedWithoutPacketTwo(uint64_t b)
    {
        Packets packets = packetsOf(imageBlock(b));
        packets.erase(packets.begin() + 2);
        feed(packets, Vorna::Infra::CTime::getCurrentMicroSecond());
    }
    void feedResentPacketTwo(uint64_t b)
    {
        feed({packetsOf(imageBlock(b), kGvspStatusResent)[2]}, Vorna::Infra::CTime::getCurrentMicroSecond());
    }
    void feedWhole(uint64_t b) { feed(packetsOf(imageBlock(b)), Vorna::Infra::CTime::getCurrentMicroSecond()); }
};

// A gap is asked for once (until its resend is overdue), and only when it has outlived its reorder
// window: at least 2 ms and 64 packets, or 8 ms alone; packets that are only late fill it first.
TEST_F(CGigeStreamResendTest, GapsAreAskedForOnceTheirReorderWindowHasPassed)
{
    using Requests = std::vector<std::vector<uint32_t>>;
    struct SCase
    {
        const char* what;
        std::vector<std::pair<int, uint64_t>> packets;  // packet id, arrival in microseconds
        Requests asked;
    };
    const uint64_t t = 1000;
    const SCase cases[] = {
        {"lost", {{0, t}, {1, t}, {2, t}, {5, t}, {6, t + 9000}}, {{1, 3, 4}}},
        {"late", {{0, t}, {1, t}, {2, t}, {5, t}, {3, t + 1000}, {4, t + 1500}, {6, t + 9000}}, {}},
        {"partly late", {{0, t}, {1, t}, {2, t}, {5, t}, {4, t + 1000}, {6, t + 9000}}, {{1, 3, 3}}},
        {"short window, few packets", {{0, t}, {1, t}, {2, t}, {5, t}, {6, t + 3000}}, {}},
        {"leader lost", {{1, t}, {2, t + 9000}}, {{1, 0, 0}}},
        {"asked once", {{0, t}, {1, t}, {2, t}, {5, t}, {6, t + 9000}, {7, t + 20000}}, {{1, 3, 4}}},
    };
    uint64_t block = 1;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Packets packets = packetsOf(longBlock(block));
        Requests expected;
        for (std::vector<uint32_t> r : c.asked) {
            r[0] = static_cast<uint32_t>(block);
            expected.push_back(r);
        }
        for (const auto& [id, at] : c.packets)
            m_peer->feed(packets[static_cast<size_t>(id)], at + block * 100000);
        EXPECT_EQ(requests(), expected);
        m_stream->clearFrameBuffer();  // the next case's block overtakes no frame of this one
        ++block;
    }
}

// The reorder window learns how late the sender delivers packets. Each row is one frame of 100 data
// packets of 40 bytes, spacing apart, whose packet 10 comes behind the next `behind` packets, or never;
// the rows run in order on one stream, as a stream's frames do.
TEST_F(CGigeStreamResendTest, TheReorderWindowLearnsTheSendersLatenessWithinItsBound)
{
    constexpr uint32_t kDataBytes = 40;
    constexpr uint32_t kLate = 10;
    constexpr uint64_t kBoundUs = 12500;  // a quarter of the 50 ms resend window without the monitor
    m_stream->setInterPacketTimeout(0);
    m_peer->setPacketLength(kDataBytes + 8);
    struct SRow
    {
        const char* what;
        uint32_t behind;  // later packets ahead of it; 0: lost
        uint64_t spacingUs;
        bool asked;
    };
    const SRow rows[] = {
        {"late within the first window", 60, 40, false},
        {"later than the first window, within what the last frame showed", 80, 40, false},
        {"later than all shown: asked once, then learnt", 90, 150, true},
        {"as late again, but past the bound: still asked", 90, 150, true},
        {"lost: asked once the bound has passed", 0, 150, true},
    };
    uint64_t block = 1;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        SBlock frame = imageBlock(block);
        frame.packetDataBytes = kDataBytes;
        const Packets packets = packetsOf(frame);
        std::vector<uint32_t> order;
        for (uint32_t id = 0; id < packets.size(); ++id) {
            if (id != kLate)
                order.push_back(id);
            if (row.behind != 0 && id == kLate + row.behind)
                order.push_back(kLate);
        }
        const uint64_t t0 = block * 50000;
        const uint64_t gapSeenUs = t0 + kLate * row.spacingUs;  // when packet 11 came in its place
        uint64_t askedAfterUs = 0;
        std::vector<std::vector<uint32_t>> asked;
        for (size_t i = 0; i < order.size(); ++i) {
            const uint64_t at = t0 + i * row.spacingUs;
            m_peer->feed(packets[order[i]], at);
            for (const auto& r : requests()) {
                asked.push_back(r);
                askedAfterUs = at - gapSeenUs;
            }
        }
        const std::vector<std::vector<uint32_t>> expected{{static_cast<uint32_t>(block), kLate, kLate}};
        EXPECT_EQ(asked, row.asked ? expected : std::vector<std::vector<uint32_t>>{});
        if (row.asked) {
            EXPECT_LE(askedAfterUs, kBoundUs + row.spacingUs) << "asked later than the bound allows";
        }
        if (row.behind != 0) {
            EXPECT_EQ(nextExact(), block) << "a frame of late packets is whole";
            ASSERT_FALSE(m_delivered.empty());
            m_stream->queueBuffer(m_delivered.back());  // the next row's frame needs it
            m_delivered.pop_back();
        }
        ++block;
    }
}

TEST_F(CGigeStreamResendTest, AnOvertakenFrameIsAskedForWhatItMissesOnceItsWindowHasPassed)
{
    const Packets packets = packetsOf(longBlock(7));
    for (int id : {0, 1, 2, 3, 4, 5, 6, 8, 10})
        m_peer->feed(packets[static_cast<size_t>(id)], 1000);
    const Packets next = packetsOf(longBlock(8));
    m_peer->feed(next[0], 1000);
    m_peer->feed(next[1], 2000);
    EXPECT_TRUE(requests().empty()) << "packets of block 7 may still come from another sending thread";
    m_peer->feed(next[2], 3500);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{7, 7, 7}, {7, 9, 9}, {7, 11, 0xFFFFFF}}));
    m_peer->feed(next[3], 12000);
    EXPECT_TRUE(requests().empty()) << "asked once, until its resend is overdue";
}

TEST_F(CGigeStreamResendTest, NothingIsAskedOfACameraWithoutResend)
{
    m_peer->setResendSupported(false);
    const Packets packets = packetsOf(longBlock(5));
    feed({packets[0], packets[4]});
    feed({packetsOf(longBlock(6))[0]});
    EXPECT_TRUE(requests().empty());
}

TEST_F(CGigeStreamResendTest, TheListHoldsAtMostAThousandRequests)
{
    for (uint32_t i = 0; i < 1200; ++i)
        m_peer->addResendRequest(1, i, i);
    EXPECT_EQ(m_peer->resendRequestsWaiting(), 1000u);
}

TEST_F(CGigeStreamResendTest, SentRequestsAreCountedWithoutUnderflow)
{
    m_peer->setLastTrailerPacketId(12);
    m_peer->addResendRequest(1, 3, 4);          // 2 packets
    m_peer->addResendRequest(1, 5, 0xFFFFFF);   // 12 + 1 - 5 = 8 packets
    m_peer->addResendRequest(1, 20, 0xFFFFFF);  // past the trailer estimate: none
    m_peer->addResendRequest(1, 9, 2);          // an empty range: none
    m_peer->resumeResendThread();
    for (int i = 0; i < 200 && m_peer->resendRequestsWaiting() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(m_peer->resendRequestsWaiting(), 0u);
    const StreamStatisticsInfo info = stats();
    EXPECT_EQ(info.resendRequest, 4u);
    EXPECT_EQ(info.resendPacket, 10u);
}

TEST_F(CGigeStreamResendTest, TheMonitorAsksAgainThreeTimesThenOnlyWaits)
{
    m_stream->setInterPacketTimeout(20);
    const Packets packets = packetsOf(longBlock(9));
    feed({packets[0], packets[1], packets[2]}, Vorna::Infra::CTime::getCurrentMicroSecond());
    requests();
    std::vector<std::vector<uint32_t>> asked;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& r : requests())
            asked.push_back(r);
    }
    EXPECT_EQ(asked, (std::vector<std::vector<uint32_t>>(3, {9, 3, 0xFFFFFF})));
}

// On a loaded host the resent packets of a frame reach the socket behind whole newer frames: those
// wait, finished, and every frame is delivered whole and in block order.
TEST_F(CGigeStreamResendTest, AnOvertakenFrameStillTakesItsResentPackets)
{
    m_stream->setInterPacketTimeout(60000);  // the monitor stays out of it
    feedWithoutPacketTwo(1);
    feedWhole(2);
    EXPECT_EQ(next(), nullptr) << "block 2 went ahead of block 1";
    feedResentPacketTwo(1);
    EXPECT_EQ(nextExact(), 1u);
    EXPECT_EQ(nextExact(), 2u);
    const StreamStatisticsInfo info = stats();
    EXPECT_EQ(info.resultReceived, 2u);
    EXPECT_EQ(info.recoveredPacket, 1u);
    EXPECT_EQ(info.resultLostPacket, 0u);
}

// Frames wait only while resends can fill them: without resend an overtaken frame is given up as soon
// as a newer one is whole.
TEST_F(CGigeStreamResendTest, WithoutResendAnOvertakenFrameIsGivenUpAtOnce)
{
    m_peer->setResendSupported(false);
    m_stream->setInterPacketTimeout(60000);
    feedWithoutPacketTwo(1);
    feedWhole(2);
    EXPECT_EQ(nextExact(), 2u);
    EXPECT_EQ(stats().resultLostPacket, 1u);
    feedResentPacketTwo(1);
    EXPECT_EQ(next(), nullptr) << "a frame given up came back";
}

// Without the packet monitor nothing else ends the wait: a frame missing packets holds newer whole ones
// back for 50 ms after it was overtaken, then gives way.
TEST_F(CGigeStreamResendTest, WithoutTheMonitorAnOvertakenFrameWaitsOutItsResendWindow)
{
    m_stream->setInterPacketTimeout(0);
    Packets first = packetsOf(imageBlock(1));
    first.erase(first.begin() + 2);
    const uint64_t t = 1000;
    feed(first, t);
    feed(packetsOf(imageBlock(2)), t + 10000);
    EXPECT_EQ(next(), nullptr) << "block 1 may still be filled";
    feed(packetsOf(imageBlock(3)), t + 10000 + 50000);
    EXPECT_EQ(nextExact(), 2u);
    EXPECT_EQ(nextExact(), 3u);
    EXPECT_EQ(stats().resultLostPacket, 1u);
}

TEST_F(CGigeStreamResendTest, AnOvertakenFrameGivesWayWhenNewerBlocksFillTheRing)
{
    m_stream->setInterPacketTimeout(60000);
    feedWithoutPacketTwo(1);
    for (uint64_t b = 2; b <= 4; ++b)
        feedWhole(b);
    EXPECT_EQ(next(), nullptr);
    feedWhole(5);
    for (uint64_t b = 2; b <= 5; ++b)
        EXPECT_EQ(nextExact(), b);
    const StreamStatisticsInfo info = stats();
    EXPECT_EQ(info.resultLostPacket, 1u);
    EXPECT_EQ(info.lostPacket, 1u);
    EXPECT_EQ(m_peer->pending().blockId, 1u);
}

// At the end of a stream nothing pushes an overtaken frame out: once the monitor has asked for its
// packets as often as it may, it gives the frame up and the whole ones behind it go out.
TEST_F(CGigeStreamResendTest, TheMonitorGivesUpAnOvertakenFrameAfterItsPasses)
{
    m_stream->setInterPacketTimeout(20);
    // one arrival time: no reorder window passes, only the monitor asks
    const uint64_t t = Vorna::Infra::CTime::getCurrentMicroSecond();
    Packets first = packetsOf(imageBlock(1));
    first.erase(first.begin() + 2);
    feed(first, t);
    feed(packetsOf(imageBlock(2)), t);
    EXPECT_EQ(nextExact(2000), 2u);
    EXPECT_EQ(stats().resultLostPacket, 1u);
    size_t monitorAsked = 0;
    for (const auto& r : requests())
        monitorAsked += r == std::vector<uint32_t>{1, 2, 2} ? 1 : 0;
    EXPECT_EQ(monitorAsked, 3u) << "once by each of three passes";
}

// --- asking again for lost resends

class CGigeStreamResendAgainTest : public CGigeStreamResendTest
{
protected:
    // Block b of 11 data packets without the packets lost, all at t0, and one packet more 9 ms later:
    // the gap has outlived its reorder window and is asked for then. Returns that time.
    uint64_t loseAndAsk(uint64_t b, const std::vector<uint32_t>& lost, uint64_t t0)
    {
        const Packets packets = packetsOf(longBlock(b));
        for (uint32_t id = 0; id < packets.size(); ++id)
            if (std::find(lost.begin(), lost.end(), id) == lost.end())
                m_peer->feed(packets[id], t0);
        tick(b, t0 + 9000);
        return t0 + 9000;
    }
    // A packet that changes nothing (its leader again): the receiver looks at the requests it watches.
    void tick(uint64_t b, uint64_t nowUs) { m_peer->feed(packetsOf(longBlock(b))[0], nowUs); }
    void resend(uint64_t b, uint32_t id, uint64_t nowUs)
    {
        m_peer->feed(packetsOf(longBlock(b), kGvspStatusResent)[id], nowUs);
    }
    // A frame whose packet 5 is asked for and resent tripUs later: the receiver has seen that round trip.
    void teachRoundTrip(uint64_t b, uint64_t t0, uint64_t tripUs)
    {
        const uint64_t asked = loseAndAsk(b, {5}, t0);
        ASSERT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{static_cast<uint32_t>(b), 5, 5}}));
        resend(b, 5, asked + tripUs);
        ASSERT_EQ(nextExact(), b);
        m_stream->queueBuffer(m_delivered.back());
        m_delivered.pop_back();
    }
};

// Each row loses packet 5 of a frame and every resend of it. The request is asked again each resend
// wait (the frame's 50 ms shared by its requests until a round trip was seen, then twice the round trip
// and at least 2 ms) as often as the retries allow, and the frame is given up once the last request
// has waited out the frame's share, or at the end of its time budget, whichever comes first. The rows
// run in order on one stream.
TEST_F(CGigeStreamResendAgainTest, ALostResendIsAskedAgainEachWaitThenItsFrameIsGivenUp)
{
    struct SRow
    {
        const char* what;
        uint32_t retries;
        uint64_t tripUs;  // a round trip seen before; 0: none yet
        uint64_t waitUs;
        uint32_t askedAgain;
        uint64_t givenUpUs;  // after the first request
    };
    const SRow rows[] = {
        {"no round trip seen: the frame's time shared", 3, 0, 12500, 3, 50000},
        {"no retries", 0, 0, 50000, 0, 50000},
        {"a round trip seen: asked again twice it apart", 3, 1000, 2000, 3, 6000 + 12500},
        {"many retries: the frame's time budget ends them", 100, 1000, 2000, 24, 50000},
    };
    uint64_t block = 1;
    uint32_t lostFrames = 0;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        m_stream->setMaxResendRequestRetryByPacket(row.retries);
        const uint64_t t0 = block * 1000000;
        if (row.tripUs != 0) {
            teachRoundTrip(block, t0, row.tripUs);
            ++block;
        }
        const uint64_t asked = loseAndAsk(block, {5}, t0 + 200000);
        ASSERT_EQ(requests().size(), 1u);
        std::vector<uint64_t> askedAgainAt;
        uint64_t givenUpAt = 0;
        for (uint64_t at = asked + 500; at <= asked + 60000 && givenUpAt == 0; at += 500) {
            tick(block, at);
            for (const auto& r : requests()) {
                EXPECT_EQ(r, (std::vector<uint32_t>{static_cast<uint32_t>(block), 5, 5}));
                askedAgainAt.push_back(at - asked);
            }
            if (stats().resultLostPacket != lostFrames)
                givenUpAt = at - asked;
        }
        std::vector<uint64_t> expected;
        for (uint32_t k = 1; k <= row.askedAgain; ++k)
            expected.push_back(k * row.waitUs);
        EXPECT_EQ(askedAgainAt, expected);
        EXPECT_EQ(givenUpAt, row.givenUpUs);
        ++lostFrames;
        EXPECT_EQ(stats().lostPacket, lostFrames) << "one packet lost per frame";
        EXPECT_EQ(m_peer->pending().code, 0x30000002u);
        EXPECT_EQ(m_peer->pending().blockId, block);
        EXPECT_EQ(next(), nullptr);
        ++block;
    }
}

// Resent packets are lost too: a frame whose packets come at the second and third requests is whole,
// and nothing is asked for it afterwards. The first resend that comes teaches a round trip of 0.5 ms:
// the wait drops from the frame's share (12.5 ms) to its floor (2 ms).
TEST_F(CGigeStreamResendAgainTest, AFrameWhoseResendsWereLostTooIsStillWhole)
{
    const uint64_t asked = loseAndAsk(1, {3, 4}, 1000000);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{1, 3, 4}}));
    tick(1, asked + 12000);
    EXPECT_TRUE(requests().empty());
    tick(1, asked + 12500);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{1, 3, 4}}));
    resend(1, 3, asked + 13000);  // of the second request only packet 3 came
    tick(1, asked + 14000);
    EXPECT_TRUE(requests().empty());
    tick(1, asked + 14500);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{1, 4, 4}})) << "what the run still misses";
    EXPECT_EQ(next(), nullptr);
    resend(1, 4, asked + 15000);
    EXPECT_EQ(nextExact(), 1u);
    tick(1, asked + 30000);
    EXPECT_TRUE(requests().empty());
    const StreamStatisticsInfo info = stats();
    EXPECT_EQ(info.resultReceived, 1u);
    EXPECT_EQ(info.recoveredPacket, 2u);
    EXPECT_EQ(info.resultLostPacket, 0u);
}

// The retries bound the requests that nothing answered. One during whose wait resends of its frame
// came reached the camera, and only part of its answer was lost: it is asked again without counting.
// Two retries here, waits of 16.7 ms (the frame's share) until the first resend teaches 2 ms.
TEST_F(CGigeStreamResendAgainTest, ARequestPartlyAnsweredIsNoRetry)
{
    m_stream->setMaxResendRequestRetryByPacket(2);
    const uint64_t asked = loseAndAsk(1, {3, 4}, 1000000);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{1, 3, 4}}));
    tick(1, asked + 16667);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{1, 3, 4}})) << "unanswered: one retry";
    resend(1, 3, asked + 17000);
    tick(1, asked + 18667);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{1, 4, 4}})) << "answered in part: no retry";
    tick(1, asked + 20667);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{1, 4, 4}})) << "unanswered: the second retry";
    EXPECT_EQ(stats().resultLostPacket, 0u) << "four requests, two of them retries";
    resend(1, 4, asked + 21000);
    EXPECT_EQ(nextExact(), 1u);
}

// The resend wait follows the longest round trip the resends showed lately: twice it, within 2 ms and
// the frame's time shared by its requests (12.5 ms here). The rows run in order on one stream.
TEST_F(CGigeStreamResendAgainTest, TheResendWaitFollowsTheRoundTripsSeen)
{
    struct SRow
    {
        const char* what;
        uint64_t tripUs;
        uint64_t waitUs;
    };
    const SRow rows[] = {
        {"a short round trip: the floor", 200, 2000},
        {"twice the round trip", 3000, 6000},
        {"a long one: the frame's share", 40000, 12500},
    };
    uint64_t block = 1;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        const uint64_t t0 = block * 100000;
        teachRoundTrip(block, t0, row.tripUs);
        ++block;
        const uint64_t asked = loseAndAsk(block, {5}, t0 + 50000);
        requests();
        tick(block, asked + row.waitUs * 9 / 10);
        EXPECT_TRUE(requests().empty()) << "asked again before its wait";
        tick(block, asked + row.waitUs * 11 / 10);
        EXPECT_EQ(requests().size(), 1u);
        resend(block, 5, asked + row.waitUs * 11 / 10);  // the frame completes, as before the next row
        EXPECT_EQ(nextExact(), block);
        m_stream->queueBuffer(m_delivered.back());
        m_delivered.pop_back();
        ++block;
    }
}

// Frames 10 ms apart: an overtaken frame has 30 ms before newer blocks fill the working ring of four,
// less than its 50 ms budget. Until a round trip is seen, its four requests share those 30 ms.
TEST_F(CGigeStreamResendAgainTest, RequestsFitIntoWhatTheWorkingRingLetsAFrameWait)
{
    const uint64_t t0 = 1000000;
    for (uint64_t b = 1; b <= 4; ++b) {
        feed(packetsOf(longBlock(b)), t0 + b * 10000);
        EXPECT_EQ(nextExact(), b);
        m_stream->queueBuffer(m_delivered.back());
        m_delivered.pop_back();
    }
    const uint64_t asked = loseAndAsk(5, {5}, t0 + 50000);
    EXPECT_EQ(requests().size(), 1u);
    tick(5, asked + 7000);
    EXPECT_TRUE(requests().empty());
    tick(5, asked + 7500);
    EXPECT_EQ(requests(), (std::vector<std::vector<uint32_t>>{{5, 5, 5}}));
}

// Between bursts no packet has the receive thread look at its requests: the packet monitor asks again
// for a lost resend, as often as the retries allow (three), and leaves giving the frame up to the
// receive thread. The monitor's own passes come only after 60 s of silence here.
TEST_F(CGigeStreamResendAgainTest, BetweenBurstsTheMonitorAsksAgainAsOftenAsTheRetriesAllow)
{
    m_stream->setInterPacketTimeout(60000);
    const uint64_t t = Vorna::Infra::CTime::getCurrentMicroSecond();
    teachRoundTrip(1, t, 1000);  // the wait: its floor, 2 ms
    const uint64_t now = Vorna::Infra::CTime::getCurrentMicroSecond();
    loseAndAsk(2, {5}, now);
    EXPECT_EQ(requests().size(), 1u);
    std::vector<std::vector<uint32_t>> asked;
    EXPECT_TRUE(eventually([&] {
        for (const auto& r : requests())
            asked.push_back(r);
        return asked.size() >= 3;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& r : requests())
        asked.push_back(r);
    EXPECT_EQ(asked, (std::vector<std::vector<uint32_t>>(3, {2, 5, 5})));
    EXPECT_EQ(stats().resultLostPacket, 0u);
    resend(2, 5, Vorna::Infra::CTime::getCurrentMicroSecond());
    EXPECT_EQ(nextExact(), 2u);
}

// The single-resend and lost-packet settings bound what one frame may ask for; a frame that needs more
// is given up at once, with the status that says which.
TEST_F(CGigeStreamResendAgainTest, TheResendSettingsBoundWhatAFrameMayAskFor)
{
    struct SRow
    {
        const char* what;
        uint32_t singleResend;
        uint32_t maxLost;
        std::vector<uint32_t> lost;
        std::vector<uint32_t> asked;  // the first and last packet asked for; empty: given up
        uint32_t consecutive;         // resultTooManyConsecutiveResends after the row
        uint32_t tooMany;             // resultTooManyLostPacket after the row
        uint32_t pendingCode;
    };
    const SRow rows[] = {
        {"within both", 3, 3, {4, 5, 6}, {4, 6}, 0, 0, 0},
        {"a run longer than one resend may be", 2, 0x10000, {4, 5, 6}, {}, 1, 0, 0x30000005},
        {"more lost than a frame may have", 0x10000, 2, {3, 5, 7}, {}, 1, 1, 0x30000006},
    };
    uint64_t block = 1;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(m_stream->setSingleResendMaxPacketNum(row.singleResend)) << "the own receiver takes it";
        EXPECT_TRUE(m_stream->setMaxLostPacketNum(row.maxLost));
        loseAndAsk(block, row.lost, block * 1000000);
        std::vector<std::vector<uint32_t>> expected;
        if (!row.asked.empty())
            expected.push_back({static_cast<uint32_t>(block), row.asked[0], row.asked[1]});
        EXPECT_EQ(requests(), expected);
        const StreamStatisticsInfo info = stats();
        EXPECT_EQ(info.resultTooManyConsecutiveResends, row.consecutive);
        EXPECT_EQ(info.resultTooManyLostPacket, row.tooMany);
        if (row.pendingCode != 0) {
            EXPECT_EQ(m_peer->pending().code, row.pendingCode);
            EXPECT_EQ(m_peer->pending().blockId, block);
        }
        m_stream->clearFrameBuffer();
        ++block;
    }
    unsigned int lostFrames = 0;
    EXPECT_TRUE(m_stream->getLostFrameCount(&lostFrames));
    EXPECT_EQ(lostFrames, 2u);
}

}  // namespace
