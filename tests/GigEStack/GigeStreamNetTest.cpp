// The GigE Vision stream against the Debian fake camera of the test network, through the library's own
// card, device and stream, with the camera's features set through its GenICam description: frames of
// each of its pixel formats, the 65535-to-1 block-id wrap, and 2 % of its stream packets dropped by
// nftables (it cannot resend): lost frames are abandoned and reported and the stream keeps running.
#include "GigEStack/Src/GigeStream.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/String.h>

#include "GenApi/GenApi.h"
#include "GigEStack/Src/GigeDevice.h"
#include "GigEStack/Src/GigeFrameBuffer.h"
#include "Support/GigeTestCards.h"
#include "Support/TestNet.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::TComPtr;
using Dadad::Test::CTestNet;
using Clock = std::chrono::steady_clock;

// The node map's port over the library's device: aligned 4-byte accesses as registers, the rest as
// memory, bytes in device order.
class CDevicePort final : public GenApi_3_0::IPort
{
public:
    // Keeps a reference, so the device has to outlive the port; the fixture declares m_device
    // before m_port and so releases it later.
    explicit CDevicePort(CGigeDevice& device)
        : m_device(device)
    {}
    // The port itself allows everything; limits on a single feature come from its node in the
    // description.
    GenApi_3_0::EAccessMode GetAccessMode() const override { return GenApi_3_0::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        unsigned int status = 0;
        bool ok = false;
        // Both conditions must hold: four bytes at address 0x102 still go through readMemory.
        if (length == 4 && address % 4 == 0) {
            unsigned long value = 0;
            ok = m_device.getRegisterFromStack(static_cast<unsigned long>(address), &value, status, true);
            // The register arrives as a number and is laid out high byte first whatever the host's
            // byte order: 0x12345678 becomes 12 34 56 78.
            for (int i = 0; i < 4; ++i)
                bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        } else {
            unsigned int count = static_cast<unsigned int>(length);
            ok = m_device.readMemory(bytes, static_cast<unsigned long>(address), count);
        }
        // Read returns nothing, so an exception is the way to tell the node map that the access
        // failed. It surfaces from the node call, where stop and TearDown catch it.
        if (!ok)
            throw GENERIC_EXCEPTION("read at 0x%llx failed", static_cast<long long>(address));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        unsigned int status = 0;
        bool ok = false;
        if (length == 4 && address % 4 == 0) {
            // The reverse of Read's byte loop. The casts matter for the high byte: shifted by 24
            // as a plain int, a value of 0x80 or more would overflow into the sign.
            const unsigned long value =
                (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
            ok = m_device.setRegisterFromStack(static_cast<unsigned long>(address), value, status, true);
        } else {
            unsigned int count = static_cast<unsigned int>(length);
            // writeMemory takes a non-const pointer, hence the cast.
            ok = m_device.writeMemory(const_cast<unsigned char*>(bytes), static_cast<unsigned long>(address), count);
        }
        if (!ok)
            throw GENERIC_EXCEPTION("write at 0x%llx failed", static_cast<long long>(address));
    }

private:
    CGigeDevice& m_device;
};

// Counts the lost-packet errors alone, to be compared with the stream's resultLostPacket; other
// events are ignored. The mutex is there because events may be raised on another thread than the
// one that reads the count.
class CEventLog
{
public:
    void onEvent(unsigned int /*frameStatus*/, unsigned int /*channel*/, EStackEventType type,
                 EStackStreamEventStatus status, unsigned long /*blockId*/, unsigned long /*timestamp*/)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (type == STACK_EVENT_STREAM_ERROR && status == STACK_STREAM_PACKET_LOST)
            ++m_lost;
    }
    unsigned int lost()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lost;
    }

private:
    std::mutex m_mutex;
    unsigned int m_lost = 0;
};

// SetUp connects to the camera, builds its node map from the description it supplies, remembers
// its settings and opens the stream. Tests then go through start, collect, stats and stop.
// TearDown puts the settings back.
class CGigeStreamNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        const CTestNet& net = CTestNet::instance();
        ASSERT_FALSE(net.cameraIps().empty());
        // The first card and camera 0 are used throughout; setLoss and cameraAlive are called with
        // the same index 0.
        m_card = Dadad::Test::gigeCard(net.hostCards()[0]);
        m_device = Dadad::Test::gigeDevice(m_card, net.cameraIps()[0]);
        ASSERT_TRUE(m_device) << "the fake camera did not answer";
        ASSERT_TRUE(m_device->connect());
        unsigned char* xml = nullptr;
        unsigned int length = 0;
        Infra::CString fileName;
        ASSERT_TRUE(m_device->downLoadXML(&xml, length, fileName));
        m_factory = std::make_unique<GenApi_3_0::CNodeMapFactory>(GenApi_3_0::ContentType_Xml, xml, length);
        m_map = std::make_unique<GenApi_3_0::CNodeMapRef>(m_factory->CreateNodeMap());
        m_port = std::make_unique<CDevicePort>(*m_device);
        // The nodes reach the camera through this port, so it is connected before the first
        // GetValue below.
        ASSERT_TRUE(m_map->_Connect(m_port.get()));
        m_width = m_map->_GetNode("Width");
        m_height = m_map->_GetNode("Height");
        m_format = m_map->_GetNode("PixelFormat");
        m_rate = m_map->_GetNode("AcquisitionFrameRate");
        // Read before the first SetValue, since TearDown writes these values back.
        m_original = {m_width->GetValue(), m_height->GetValue(), std::string(m_format->ToString().c_str()),
                      m_rate->GetValue()};
        // A small frame, 256 * 128 = 32768 bytes in an 8-bit format, at a high rate gives many
        // block ids in a short time.
        m_width->SetValue(256);
        m_height->SetValue(128);
        m_rate->SetValue(250.0);
        ASSERT_TRUE(m_device->attachStreamEvent(ITLDevice::StreamEventProc(&CEventLog::onEvent, &m_events)));
        m_stream = TComPtr<ITLStream>(new CGigeStream(0), nullptr);
        ASSERT_TRUE(m_device->openStreamChannel(m_stream, 0));
    }

    void TearDown() override
    {
        // Comes before the early return, so the loss is also lifted when a test broke off while
        // packets were being dropped.
        CTestNet::instance().setLoss(0, 0);
        // The stream is created near the end of SetUp, so having one means that the nodes and
        // m_original are filled in.
        if (!m_stream)
            return;
        // Stopped first, so that size and format do not change under a running acquisition. A test
        // may have called stop already; the second call does no harm, as errors are swallowed
        // there.
        stop();
        // the network's cameras are shared by the other tests: their settings go back
        try {
            m_width->SetValue(m_original.width);
            m_height->SetValue(m_original.height);
            m_format->FromString(m_original.format.c_str());
            m_rate->SetValue(m_original.rate);
        } catch (const ::GenICam::GenericException& e) {
            // Reported but not passed on, so the channel is still closed and the device
            // disconnected.
            ADD_FAILURE() << "camera settings not restored: " << e.what();
        }
        m_device->closeStreamChannel(m_stream);
        m_device->disConnect();
        EXPECT_TRUE(CTestNet::instance().cameraAlive(0));
    }

    void start(int buffers = 6)
    {
        // Read anew at each start because it follows the pixel format: 256 * 128 pixels take 32768
        // bytes in Mono8 and 98304 in RGB8.
        const int64_t payload = GenApi_3_0::CIntegerPtr(m_map->_GetNode("PayloadSize"))->GetValue();
        ASSERT_TRUE(m_stream->setPayloadSize(static_cast<unsigned int>(payload)));
        ASSERT_TRUE(m_stream->setBufferCount(static_cast<unsigned int>(buffers)));
        for (int i = 0; i < buffers; ++i) {
            TComPtr<ITLFrameBuffer> buffer(new CGigeFrameBuffer(m_card), nullptr);
            ASSERT_TRUE(buffer->allocDataMem(static_cast<unsigned int>(payload)));
            ASSERT_TRUE(m_stream->queueBuffer(buffer));
        }
        // The receiving side starts before the camera is told to send, so the first frames find
        // queued buffers.
        ASSERT_TRUE(m_stream->acquisitionStart(ITLStream::grabStrategySequential));
        GenApi_3_0::CCommandPtr(m_map->_GetNode("AcquisitionStart"))->Execute();
    }
    void stop()
    {
        // The camera stops before the stream, the reverse of start. A failing command is ignored
        // so that the stream is stopped in any case.
        try {
            GenApi_3_0::CCommandPtr(m_map->_GetNode("AcquisitionStop"))->Execute();
        } catch (const ::GenICam::GenericException&) {
        }
        m_stream->acquisitionStop();
    }

    // Holds plain copies of the values, since the buffer they came from is queued again at once
    // and may be filled anew.
    struct SFrame
    {
        uint64_t blockId;
        uint64_t timestamp;
        unsigned int width, height, format, size;
    };
    // Frames until count arrived or the time is up; each buffer is queued again.
    std::vector<SFrame> collect(size_t count, int seconds)
    {
        std::vector<SFrame> frames;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
        while (frames.size() < count && Clock::now() < end) {
            TComPtr<ITLFrameBuffer> buffer;
            // A timeout is no error here; the loop tries again until the deadline. As that is
            // checked only between waits, collect may run about half a second over.
            if (!m_stream->getNextBuffer(buffer, 500))
                continue;
            SFrame f{};
            // The getters take pointers to unsigned long, so the values pass through locals before
            // they go into the 64-bit fields.
            unsigned long blockId = 0, timestamp = 0;
            buffer->getBlockId(&blockId);
            buffer->getImageTimeStamp(&timestamp);
            buffer->getImageWidth(f.width);
            buffer->getImageHeight(f.height);
            buffer->getImageFormat(f.format);
            buffer->getImageSize(f.size);
            f.blockId = blockId;
            f.timestamp = timestamp;
            frames.push_back(f);
            // Keeps the few buffers in circulation; without it the stream would run out of them
            // after one round.
            m_stream->queueBuffer(buffer);
        }
        return frames;
    }

    StreamStatisticsInfo stats()
    {
        StreamStatisticsInfo info;
        // Also leaves the type field at 0, and fields the stream does not fill read 0.
        std::memset(&info, 0, sizeof(info));
        EXPECT_TRUE(m_stream->getStatisticsInfo(info));
        return info;
    }

    struct SSettings
    {
        int64_t width;
        int64_t height;
        std::string format;
        double rate;
    };
    TComPtr<ITLInterface> m_card;
    TComPtr<CGigeDevice> m_device;
    std::unique_ptr<GenApi_3_0::CNodeMapFactory> m_factory;
    std::unique_ptr<GenApi_3_0::CNodeMapRef> m_map;
    std::unique_ptr<CDevicePort> m_port;
    GenApi_3_0::CIntegerPtr m_width;
    GenApi_3_0::CIntegerPtr m_height;
    GenApi_3_0::CEnumerationPtr m_format;
    GenApi_3_0::CFloatPtr m_rate;
    SSettings m_original;
    CEventLog m_events;
    TComPtr<ITLStream> m_stream;
};

TEST_F(CGigeStreamNetTest, EveryPixelFormatArrivesWithItsDescription)
{
    struct SFormat
    {
        const char* name;
        uint32_t pfnc;
        uint32_t bytesPerPixel;
    };
    // Bits 16 to 23 of a PFNC value give the bits per pixel: 0x08, 0x10 and 0x18 here, which agree
    // with 1, 2 and 3 bytes.
    const SFormat formats[] = {{"Mono8", 0x01080001, 1},    {"Mono16", 0x01100007, 2},   {"RGB8", 0x02180014, 3},
                               {"BayerRG8", 0x01080009, 1}, {"BayerGR8", 0x01080008, 1}, {"BayerGB8", 0x0108000A, 1},
                               {"BayerBG8", 0x0108000B, 1}};
    for (const SFormat& f : formats) {
        SCOPED_TRACE(f.name);
        // Set while the acquisition is stopped and before start, which sizes the buffers from the
        // PayloadSize that results.
        m_format->FromString(f.name);
        start(16);
        const std::vector<SFrame> frames = collect(5, 10);
        // Taken after the last collected frame, so the counters can account for the ids skipped
        // between the collected ones.
        const StreamStatisticsInfo info = stats();
        stop();
        // Checked after stop, so a failure here does not leave the camera sending.
        ASSERT_EQ(frames.size(), 5u);
        // a collector kept off its core on a loaded host may find frames overwritten, which the stream
        // counts; a frame of the acquisition before would show its format or an older block id
        uint64_t skipped = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].width, 256u);
            EXPECT_EQ(frames[i].height, 128u) << "the trailer's size y of 0 keeps the leader's height";
            EXPECT_EQ(frames[i].format, f.pfnc);
            EXPECT_EQ(frames[i].size, 256u * 128u * f.bytesPerPixel);
            if (i > 0) {
                const uint64_t previous = frames[i - 1].blockId;
                // Ids missing between two frames: 10 then 13 gives 2. Across the wrap 0 is not an
                // id, so 65535 then 1 gives 1 + 65534 - 65535 = 0, and 65534 then 2 gives 2, for
                // the ids 65535 and 1.
                const uint64_t gap = frames[i].blockId > previous ? frames[i].blockId - previous - 1
                                                                  : frames[i].blockId + 65534 - previous;
                // Also catches ids that repeat or go back: 50 followed by 20 is taken for a wrap
                // and gives 65504.
                EXPECT_LT(gap, 100u) << "block " << frames[i].blockId << " after " << previous;
                skipped += gap;
                EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp);
            }
        }
        // Not an equality, because the stream may also have counted frames lost after the last one
        // collected.
        EXPECT_LE(skipped, info.resultDropFrame + info.resultLostPacket + info.resultMissingBlockID);
    }
}

// The fake camera cannot resend: on a loaded host a frame may still be lost or overwritten. Every block
// id skipped between two delivered frames is then one the stream reports, and the wrap itself is never
// counted as missing blocks (block id 0 is not used).
TEST_F(CGigeStreamNetTest, BlockIdsWrapFrom65535To1WithoutMissingBlocks)
{
    start(16);
    bool wrapped = false;
    uint64_t previous = 0;
    uint64_t skipped = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    while (!wrapped && Clock::now() < end) {
        // Fetched in batches, while previous lives outside the loop, so a gap between two batches
        // is counted as well.
        const std::vector<SFrame> frames = collect(50, 5);
        for (const SFrame& f : frames) {
            // 0 stands for no frame seen yet, which is free for this use because no block has the
            // id 0.
            if (previous != 0) {
                const uint64_t gap = f.blockId > previous ? f.blockId - previous - 1 : f.blockId + 65534 - previous;
                ASSERT_LT(gap, 100u) << "block " << f.blockId << " after " << previous;
                skipped += gap;
                // The limit on the gap has already ruled out other steps backwards, so a smaller
                // id here is the wrap.
                wrapped = wrapped || f.blockId < previous;
            }
            previous = f.blockId;
        }
    }
    EXPECT_TRUE(wrapped);
    const StreamStatisticsInfo info = stats();
    // If the wrap were counted as missing blocks, this would fail: in a run that skipped nothing,
    // the counter has to be 0.
    EXPECT_LE(info.resultMissingBlockID, skipped);
    EXPECT_GE(info.resultMissingBlockID + info.resultLostPacket + info.resultDropFrame, skipped);
}

TEST_F(CGigeStreamNetTest, LostPacketsAbandonFramesAndTheStreamGoesOn)
{
    start();
    // Frames must arrive before the loss is switched on, so that what follows can be put down to
    // the loss.
    ASSERT_EQ(collect(5, 10).size(), 5u);
    // The rate is in thousandths: 20 means 2 % of the packets.
    ASSERT_TRUE(CTestNet::instance().setLoss(0, 20));
    // The two seconds decide, not the count: at 250 frames per second no more than about 500 can
    // arrive. The frames are dropped, as the statistics are what matters here.
    collect(1000, 2);
    ASSERT_TRUE(CTestNet::instance().setLoss(0, 0));
    const StreamStatisticsInfo lossy = stats();
    EXPECT_GT(lossy.resultLostPacket, 0u);
    EXPECT_GT(lossy.lostPacket, 0u);
    EXPECT_EQ(lossy.resendRequest, 0u) << "the fake camera cannot resend";
    unsigned int lostFrames = 0;
    EXPECT_TRUE(m_stream->getLostFrameCount(&lostFrames));
    // At least, not equal: this count is read later than the statistics and may take in other
    // losses too.
    EXPECT_GE(lostFrames, lossy.resultLostPacket);
    // whole frames again once the loss is gone
    const std::vector<SFrame> after = collect(10, 10);
    EXPECT_EQ(after.size(), 10u);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    // Events may trail behind the counters, so they get up to two seconds more. Collecting
    // meanwhile keeps the buffers in circulation.
    while (m_events.lost() < lossy.resultLostPacket && Clock::now() < end)
        collect(1, 1);
    EXPECT_GE(m_events.lost(), lossy.resultLostPacket) << "each abandoned frame raised a stream event";
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
