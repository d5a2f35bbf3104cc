// The GigE Vision stream on the filter-driver path, against the in-process stand-in driver on a veth card
// of the test's own namespace and the simulator as the camera: the channel binds the driver, start and
// stop drive it, its buffers are lent to the caller's frame buffers and given back, chunk and
// compressed payloads, its stream events and statistics.
#include "GigEStack/Src/GigeStream.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"
#include "GigEStack/Src/GigeDevice.h"
#include "GigEStack/Src/GigeFrameBuffer.h"
#include "GigEStack/Src/GigeInterface.h"
#include "Gvsp.h"
#include "Simulator.h"
#include "Support/CompressEncoder.h"
#include "Support/FakeFilterDriver.h"
#include "Support/GigeDeviceTestPeer.h"
#include "Support/GigeTestCards.h"
#include "Support/TestNamespace.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::TComPtr;
using Dadad::Gvsim::CSimulator;
using Dadad::Gvsim::SBlock;
using Dadad::Gvsim::SConfig;
using Dadad::Test::CFakeFilterDriver;
using Bytes = std::vector<uint8_t>;

// The simulator, the leaders, the processing info and the payload sizes share this geometry: 64 *
// 16 pixels of one byte make 1024 bytes. The chunk test spells that length out by hand in its
// image tag, so a new size here needs a new tag there.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 16;

// The whole leader and trailer packets of a block, as the driver keeps them.
Bytes packetOf(const SBlock& block, uint32_t id)
{
    // Sized for the largest packet the block can give, then cut to the length the builder returns,
    // so the driver is handed the exact packet without padding.
    Bytes packet(Dadad::Gvsim::maxGvspPacketBytes(block));
    packet.resize(Dadad::Gvsim::buildGvspPacket(block, id, 0, packet.data(), packet.size()));
    return packet;
}

// Describes the frame only; each test gives its payload bytes to the driver separately. The
// compressed test uses the same description, so imageBytes is the decoded size there, not the
// length of what is delivered.
SBlock block(uint64_t blockId, uint16_t payloadType = 1)
{
    SBlock b;
    b.blockId = blockId;
    b.payloadType = payloadType;
    // Derived from the id but different from it: block 7 carries 1007, so an id and a timestamp
    // mixed up would show.
    b.timestamp = 1000 + blockId;
    b.pixelFormat = 0x01080001;
    b.width = kWidth;
    b.height = kHeight;
    b.imageBytes = kWidth * kHeight;
    return b;
}

// Receives the stream's events through onEvent while the test's thread reads them, hence the
// mutex. Readers get a copy and can compare it without the lock.
class CEventLog
{
public:
    void onEvent(unsigned int frameStatus, unsigned int channel, EStackEventType type, EStackStreamEventStatus status,
                 unsigned long blockId, unsigned long /*timestamp*/)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The order of these five numbers is the one the tests write out in their expected
        // vectors.
        m_events.push_back({frameStatus, channel, static_cast<unsigned int>(type), static_cast<unsigned int>(status),
                            static_cast<unsigned int>(blockId)});
    }
    // Waits up to a second for count events.
    std::vector<std::vector<unsigned int>> wait(size_t count)
    {
        for (int i = 0; i < 100; ++i) {
            {
                // The lock ends with the inner block, before the sleep; held through it, onEvent
                // could not add the event being waited for.
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_events.size() >= count)
                    return m_events;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // When time is up the caller gets what there is, perhaps fewer than count, so it has to
        // check the size before it indexes.
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<unsigned int>> m_events;  // frame status, channel, type, status, block
};

class CGigeStreamDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip leaves SetUp here with the members below still empty, and TearDown runs all the
        // same, so it must cope with null pointers.
        if (!m_net.ok())
            GTEST_SKIP() << "no test namespace: " << m_net.error();
        m_scope = std::make_unique<Dadad::Test::CNamespaceScope>(m_net.name());
        ASSERT_TRUE(m_scope->entered());
        // Has to exist before openStreamChannel, which binds to it; the count at the end of SetUp
        // checks that this happened exactly once.
        m_driver = std::make_unique<CFakeFilterDriver>();
        SConfig config;
        config.address = "10.77.0.1";
        // Port 0 leaves the choice to the system; the port taken is read back with gvcpPort()
        // below.
        config.gvcpPort = 0;
        config.width = kWidth;
        config.height = kHeight;
        m_sim = std::make_unique<CSimulator>(config);
        std::string error;
        ASSERT_TRUE(m_sim->start(error)) << error;
        m_card = Dadad::Test::gigeCard("v0");
        // The device is described by hand instead of being discovered.
        CTLInfo info;
        info.addMeta("IP Address", "10.77.0.1");
        info.addMeta("Subnet Mask", "255.255.255.0");
        info.addMeta("Serial Number", "DRIVER");
        info.addMeta("IP Configuration", "Valid");
        m_device = TComPtr<CGigeDevice>(new CGigeDevice(info, m_card), nullptr);
        // The description holds an address but no port, so the command protocol is pointed at the
        // simulator before connect sends anything.
        ASSERT_EQ(CGigeDeviceTestPeer::commandProtocol(*m_device).setRemoteAddr("10.77.0.1", m_sim->gvcpPort()), 0);
        ASSERT_TRUE(m_device->connect());
        ASSERT_TRUE(m_device->attachStreamEvent(ITLDevice::StreamEventProc(&CEventLog::onEvent, &m_events)));
        m_stream = TComPtr<ITLStream>(new CGigeStream(0), nullptr);
        ASSERT_TRUE(m_device->openStreamChannel(m_stream, 0));
        EXPECT_EQ(m_driver->count(FILTER_IOC_SET_ETHERNET), 1u) << "the channel bound the driver";
    }

    void TearDown() override
    {
        // Either pointer may be empty, after a skip, a failed SetUp or a test that released the
        // device itself. The result of the stop is ignored, since a test may have stopped the
        // stream already.
        if (m_stream && m_device) {
            m_stream->acquisitionStop();
            m_device->closeStreamChannel(m_stream);
        }
        if (m_device)
            m_device->disConnect();
        // The users go before what they use: stream and device first, then the simulator and the
        // driver they talk to, and the namespace scope last.
        m_stream.reset();
        m_device.reset();
        m_sim.reset();
        m_driver.reset();
        m_scope.reset();
    }

    // Buffers of bytes each (own memory only with compression), queued, and the start.
    void start(int buffers, uint32_t payloadBytes, bool compress = false)
    {
        // Value-initialised, so the processing options not named here are zero.
        ImageProcessInfo processing{};
        processing.compress = compress;
        processing.width = kWidth;
        processing.height = kHeight;
        ASSERT_TRUE(m_stream->setImageProcessInfo(processing));
        ASSERT_TRUE(m_stream->setPayloadSize(payloadBytes));
        for (int i = 0; i < buffers; ++i) {
            TComPtr<ITLFrameBuffer> buffer(new CGigeFrameBuffer(m_card), nullptr);
            // Comes before allocDataMem because the compress setting decides whether the buffer
            // needs memory of its own.
            ASSERT_TRUE(m_stream->syncImageProcessInfo(buffer));
            ASSERT_TRUE(buffer->allocDataMem(payloadBytes));
            ASSERT_TRUE(m_stream->queueBuffer(buffer));
        }
        // Last, because the driver's frame total comes from the buffers already queued: three
        // queued buffers give a total of 3.
        ASSERT_TRUE(m_stream->acquisitionStart(ITLStream::grabStrategySequential));
    }

    // Empty when no frame came in time, which the tests of refused frames expect. The cast gives
    // access to the getters of the concrete buffer class.
    TComPtr<CGigeFrameBuffer> next(unsigned int timeoutMs = 500)
    {
        TComPtr<ITLFrameBuffer> buffer;
        if (!m_stream->getNextBuffer(buffer, timeoutMs))
            return {};
        return dynamic_pointer_cast<CGigeFrameBuffer>(buffer);
    }

    Dadad::Test::CTestNamespace m_net;
    std::unique_ptr<Dadad::Test::CNamespaceScope> m_scope;
    std::unique_ptr<CFakeFilterDriver> m_driver;
    std::unique_ptr<CSimulator> m_sim;
    TComPtr<ITLInterface> m_card;
    TComPtr<CGigeDevice> m_device;
    TComPtr<ITLStream> m_stream;
    // The device's event callback points at this member. It is declared last and so destroyed
    // first, which is why TearDown releases the stream and the device explicitly.
    CEventLog m_events;
};

TEST_F(CGigeStreamDriverTest, TheDriverIsSetUpStartedAndStopped)
{
    // Set while the stream is stopped; the value is looked for in the driver's stream control
    // after the start.
    m_stream->setInterPacketTimeout(40);
    start(3, kWidth * kHeight);
    const Frame_Info frame = m_driver->frame();
    EXPECT_EQ(frame.size, kWidth * kHeight);
    EXPECT_EQ(frame.total, 3u) << "the buffers queued before the start";
    EXPECT_EQ(m_driver->packet().size, 1416u) << "the negotiated packet length";
    EXPECT_EQ(m_driver->streamControl().interPacketTimeout, 40u);
    EXPECT_EQ(m_driver->count(FILTER_IOC_SET_CAPTURE), 1u);
    EXPECT_EQ(m_driver->lastValue(FILTER_IOC_SET_CAPTURE), 1u);
    EXPECT_TRUE(m_stream->setSingleResendMaxPacketNum(100)) << "sent to the running driver";
    EXPECT_EQ(m_driver->lastValue(FILTER_IOC_SET_MAX_RESEND), 100u);
    // Start and stop are the same request with a different value, 1 and then 0, so the last value
    // tells the driver's state.
    ASSERT_TRUE(m_stream->acquisitionStop());
    EXPECT_EQ(m_driver->lastValue(FILTER_IOC_SET_CAPTURE), 0u);
}

TEST_F(CGigeStreamDriverTest, TheDevicesDestructionReleasesTheDriverAndLeavesAStreamThatFails)
{
    start(2, kWidth * kHeight);
    // Only the device is released; m_stream lives on without it, and its calls must return false.
    // TearDown finds m_device empty and skips the stop and the close.
    m_device.reset();
    EXPECT_EQ(m_driver->openDescriptors(), 0) << "the channel closed with the device";
    EXPECT_EQ(m_driver->mappedBuffers(), 0u);
    EXPECT_FALSE(m_stream->acquisitionStart(ITLStream::grabStrategySequential));
    EXPECT_FALSE(m_stream->acquisitionStop());
    EXPECT_EQ(m_driver->openDescriptors(), 0) << "nothing reached the driver";
}

TEST_F(CGigeStreamDriverTest, DeliveredBuffersLendTheDriversMemoryUntilQueuedAgain)
{
    start(2, kWidth * kHeight);
    const SBlock b = block(7);
    Bytes payload(kWidth * kHeight);
    Dadad::Gvsim::fillPattern(7, 0, payload.data(), payload.size());
    // The leader is packet 0 and the trailer has the id that follows from the block's size. The
    // payload goes in as one piece, so no data packets have to be built.
    ASSERT_TRUE(m_driver->deliver(packetOf(b, 0), payload, packetOf(b, b.trailerPacketId()), 7, b.timestamp));
    TComPtr<CGigeFrameBuffer> frame = next();
    ASSERT_TRUE(frame);
    unsigned char* image = nullptr;
    unsigned long blockId = 0, timestamp = 0;
    unsigned int width = 0, height = 0, size = 0;
    ASSERT_TRUE(frame->getImage(image) && frame->getBlockId(&blockId) && frame->getImageTimeStamp(&timestamp));
    ASSERT_TRUE(frame->getImageWidth(width) && frame->getImageHeight(height) && frame->getImageSize(size));
    EXPECT_EQ(std::memcmp(image, payload.data(), payload.size()), 0);
    EXPECT_EQ(blockId, 7u);
    EXPECT_EQ(timestamp, b.timestamp);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(size, kWidth * kHeight);
    // The frame is still in the caller's hands, so the driver counts one buffer as held;
    // queueBuffer below brings the count back to 0.
    EXPECT_EQ(m_driver->heldBuffers(), 1u);
    ASSERT_TRUE(m_stream->queueBuffer(frame));
    EXPECT_EQ(m_driver->heldBuffers(), 0u) << "given back when queued again";
    // Starts as null, so the check holds whether the getter writes null or leaves the variable
    // untouched.
    unsigned char* after = nullptr;
    frame->getBufferData(after);
    EXPECT_EQ(after, nullptr) << "the driver's memory is forgotten";
    // The event may arrive later than the frame itself, hence the wait, and the check for an empty
    // list before events[0] is read.
    const auto events = m_events.wait(1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], (std::vector<unsigned int>{0, 0, STACK_EVENT_FRAME, STACK_STREAM_FRAME_DELIVERED, 7}));
}

TEST_F(CGigeStreamDriverTest, WithoutAQueuedBufferTheItemGoesBackAtOnce)
{
    start(2, kWidth * kHeight);
    unsigned int max = 0;
    ASSERT_TRUE(m_stream->getQueuedBufferMax(&max));  // drops the queued buffers; the driver keeps its own
    const SBlock b = block(3);
    ASSERT_TRUE(m_driver->deliver(packetOf(b, 0), Bytes(kWidth * kHeight), packetOf(b, b.trailerPacketId()), 3, 0));
    // No queueBuffer call follows, so a held count of 0 means the stream itself gave the item
    // back.
    EXPECT_FALSE(next(200));
    EXPECT_EQ(m_driver->heldBuffers(), 0u);
}

TEST_F(CGigeStreamDriverTest, ChunkPayloadsAreListedInTheDriversBuffer)
{
    // Each chunk is its data followed by an 8-byte tag of id and length, high byte first. The
    // image comes first and the frame id chunk is appended behind it.
    std::vector<uint8_t> area(kWidth * kHeight);
    Dadad::Gvsim::fillPattern(9, 0, area.data(), area.size());
    const uint8_t tag[8] = {0x61, 0x7D, 0x18, 0xDB, 0x00, 0x00, 0x04, 0x00};  // image chunk id, length 1024
    area.insert(area.end(), tag, tag + 8);
    const uint8_t frameId[8] = {0, 0, 0, 0, 0, 0, 0, 9};
    Dadad::Gvsim::appendChunk(area, 0x00010002, frameId, 8);
    // The payload size covers the image, both tags and the frame id, so it is larger than the
    // image alone.
    start(1, static_cast<uint32_t>(area.size()));
    const SBlock b = block(9, 0x4001);
    ASSERT_TRUE(m_driver->deliver(packetOf(b, 0), area, packetOf(b, b.trailerPacketId()), 9, 0));
    TComPtr<CGigeFrameBuffer> frame = next();
    ASSERT_TRUE(frame);
    unsigned int count = 0;
    ASSERT_TRUE(frame->getChunDataCount(count));
    EXPECT_EQ(count, 2u);
    SChunkDataInfo chunk;
    // Index 0 is the chunk appended last: the list runs from the end of the payload, where the
    // last tag is, towards the image.
    ASSERT_TRUE(frame->getChunkDataByIndex(0, chunk));
    EXPECT_EQ(chunk.chunkId, 0x00010002u);
    EXPECT_EQ(chunk.data[7], 9);
    unsigned int imageBytes = 0;
    EXPECT_TRUE(frame->getImageSize(imageBytes));
    // The image's own 1024 bytes are reported, not the length of the whole chunk payload.
    EXPECT_EQ(imageBytes, kWidth * kHeight);
}

TEST_F(CGigeStreamDriverTest, CompressedPayloadsAreDecodedIntoTheBuffer)
{
    start(1, kWidth * kHeight, true);
    // A fixed seed makes the image the same on each run; the generator is then passed on to the
    // encoder.
    std::mt19937 random(4);
    Bytes image(kWidth * kHeight);
    // A ramp with noise of 0 to 4: neighbours differ by -1 to 7 before the wrap at 256, so the
    // image is smooth without being trivial.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 3 + (random() % 5));
    uint32_t secondHalf = 0;
    const Bytes payload = Dadad::Test::compress(image, kWidth, kHeight, 16, secondHalf, random);
    const SBlock b = block(11);
    ASSERT_TRUE(m_driver->deliver(packetOf(b, 0), payload, packetOf(b, b.trailerPacketId()), 11, 0));
    TComPtr<CGigeFrameBuffer> frame = next();
    ASSERT_TRUE(frame);
    unsigned char* decoded = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(frame->getImage(decoded) && frame->getImageSize(size));
    EXPECT_EQ(size, kWidth * kHeight);
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + image.size()), image);
    // The only buffer goes back into the queue. Without this the next frame would fail to arrive
    // for want of a buffer, and the refusal below would prove nothing.
    m_stream->queueBuffer(frame);

    // a second-half offset past the payload is refused, and the item given back
    Bytes broken = payload;
    // The offset sits in the last four bytes. The payload's own size is the smallest value that
    // points past its end.
    const uint32_t past = static_cast<uint32_t>(broken.size());
    std::memcpy(broken.data() + broken.size() - 4, &past, 4);
    ASSERT_TRUE(m_driver->deliver(packetOf(b, 0), broken, packetOf(b, b.trailerPacketId()), 12, 0));
    EXPECT_FALSE(next(200));
    EXPECT_EQ(m_driver->heldBuffers(), 0u);
}

TEST_F(CGigeStreamDriverTest, DriverEventsBecomeStreamEventsAndThePendingError)
{
    start(1, kWidth * kHeight);
    StreamEventInfo lost{};
    lost.type = STACK_STREAM_PACKET_LOST;
    lost.channel = 0;
    lost.blockId = 21;
    lost.status = 0;
    m_driver->raiseEvent(lost);
    // Raised between two events that are reported. If it were reported too, it would take the
    // place of events[1], which must be block 23.
    StreamEventInfo overwritten{};
    overwritten.type = STACK_STREAM_FRAME_OVERWRITTEN;
    overwritten.blockId = 22;
    m_driver->raiseEvent(overwritten);
    StreamEventInfo retries{};
    retries.type = STACK_STREAM_TOO_MANY_RESEND_REQUEST_RETRY_BY_PACKET;
    retries.blockId = 23;
    // The driver's status becomes the first number of the logged event.
    retries.status = 0x42;
    m_driver->raiseEvent(retries);
    const auto events = m_events.wait(2);
    ASSERT_EQ(events.size(), 2u) << "an overwritten frame is not queued";
    EXPECT_EQ(events[0], (std::vector<unsigned int>{0, 0, STACK_EVENT_STREAM_ERROR, STACK_STREAM_PACKET_LOST, 21}));
    EXPECT_EQ(events[1], (std::vector<unsigned int>{0x42, 0, STACK_EVENT_STREAM_ERROR,
                                                    STACK_STREAM_TOO_MANY_RESEND_REQUEST_RETRY_BY_PACKET, 23}));
}

TEST_F(CGigeStreamDriverTest, StatisticsComeFromTheDriver)
{
    start(1, kWidth * kHeight);
    StreamStatistics_Info raw{};
    raw.lostPacket = 5;
    raw.resultReceived = 77;
    raw.resultTooManyLostPacket = 2;
    raw.fps = 3000;
    // The raw rates are in hundredths: 3000 reads as 30.0 frames per second. The raw bandwidth of
    // 12,500,000,000 reads as 1000.0, which is 125,000,000 bytes per second in megabits; the
    // product needs 64 bits, hence the ull.
    raw.bandwidth = 125000000ull * 100;
    m_driver->setStatistics(raw);
    m_driver->setLostFrames(4);
    StreamStatisticsInfo info;
    // Cleared as a whole first, so a field the stream does not fill reads 0 instead of a leftover
    // value.
    std::memset(&info, 0, sizeof(info));
    info.type = 0;
    ASSERT_TRUE(m_stream->getStatisticsInfo(info));
    EXPECT_EQ(info.lostPacket, 5u);
    EXPECT_EQ(info.resultReceived, 77u);
    EXPECT_EQ(info.resultTooManyLostPacket, 2u);
    EXPECT_DOUBLE_EQ(info.fps, 30.0);
    EXPECT_DOUBLE_EQ(info.bandwidth, 1000.0);
    unsigned int lost = 0;
    ASSERT_TRUE(m_stream->getLostFrameCount(&lost));
    EXPECT_EQ(lost, 4u);
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
