// The user-space stream over the libusb stand-in and its emulated camera's generator: the URB settings
// and sizes, whole frames as the camera cuts them, transfer statuses injected on the stream endpoint,
// the rates, and stop, restart and close with what the stand-in saw in flight.
#include "U3VStack/Src/U3VLibusb.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/U3VLibusbStreamTestPeer.h"
#include "U3VStack/Src/U3VFrameBuffer.h"
#include "U3VStack/Src/U3VProtocol.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/StreamBlocks.h"
#include "u3vsim/Wire.h"
#include "usbsim/UsbSim.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::eventually;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::SConfig;
using Vorna::Component::TComPtr;
using Vorna::QXGenTL::CU3VFrameBuffer;
using Vorna::QXGenTL::CU3VLibusb;
using Vorna::QXGenTL::CU3VProtocol;
using Vorna::QXGenTL::ITLFrameBuffer;
using Vorna::QXGenTL::U3VStreamStatisticsInfo;
using Vorna::QXGenTL::U3VWriteMemAck;
using Vorna::QXGenTL::U3VWriteMemCmd;
using Peer = Vorna::QXGenTL::Detail::CU3VLibusbStreamTestPeer;
namespace UsbSim = Dadad::UsbSim;
namespace Map = Dadad::U3vsim::Map;
namespace Sirm = Dadad::U3vsim::Sirm;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bit 7 marks a USB endpoint as IN, from device to host; the number is 3.
constexpr uint8_t kStreamEndpoint = 0x83;

// The stream events of one object, in order.
class CEventLog
{
public:
    // Static because the stream takes a plain function with a context pointer. That pointer is the
    // log, which must outlive the stream it is registered with.
    static void record(HANDLE /*handle*/, StreamEventInfo* event, void* self)
    {
        auto& log = *static_cast<CEventLog*>(self);
        std::lock_guard<std::mutex> guard(log.m_mutex);
        log.m_types.push_back(event->type);
    }
    // Returns a copy made under the lock, so a test can compare it while events may still arrive.
    std::vector<uint32_t> types() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_types;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_types.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<uint32_t> m_types;
};

// A camera on the stand-in's bus, opened by the backend, with its stream interface programmed.
class CStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UsbSim::detachAll();
        UsbSim::reset();
    }
    // The backend goes before its bus is detached and reset. Tests with several rows call this and
    // SetUp themselves to start each row afresh.
    void TearDown() override
    {
        m_usb.reset();
        UsbSim::detachAll();
        UsbSim::reset();
    }

    // width x height Mono8, cut into transfers of `transfer` bytes and two final ones as the camera
    // computes them from its payload alignment (2^alignmentExponent).
    void open(uint32_t width = 640, uint32_t height = 480, uint32_t transfer = 65536, uint32_t alignmentExponent = 9)
    {
        SConfig config;
        config.identity.serial = "STREAM1";
        config.identity.bus = 2;
        config.identity.address = 5;
        config.width = width;
        config.height = height;
        config.alignmentExponent = alignmentExponent;
        m_camera = std::make_shared<CCamera>(config);
        UsbSim::attach(m_camera);
        m_usb = std::make_unique<CU3VLibusb>("STREAM1");
        ASSERT_TRUE(m_usb->U3V_libusb_openDevice(2, 5, "STREAM1"));
        m_protocol = std::make_unique<CU3VProtocol>();
        // The protocol works through this plain pointer, so write32 can be used only while m_usb
        // exists.
        m_protocol->setDevHandle(m_usb.get(), false);
        const uint32_t payload = width * height;
        m_info = {};
        m_info.PayloadTransferSize = transfer;
        m_info.PayloadTransferCount = payload / transfer;
        const uint32_t rest = payload % transfer;
        // The rest is split at a multiple of 1024. For 640 x 480, 307200 bytes are 4 transfers of
        // 65536 and a rest of 45056, all in the first final transfer. For 512 x 601 the rest is
        // 45568, split into 45056 and 512.
        m_info.PayloadFinalTransfer1Size = rest / 1024 * 1024;
        m_info.PayloadFinalTransfer2Size = rest % 1024;
        ASSERT_TRUE(write32(Map::Sirm + Sirm::PayloadTransferSize, m_info.PayloadTransferSize));
        ASSERT_TRUE(write32(Map::Sirm + Sirm::PayloadTransferCount, m_info.PayloadTransferCount));
        ASSERT_TRUE(write32(Map::Sirm + Sirm::FinalTransfer1Size, m_info.PayloadFinalTransfer1Size));
        ASSERT_TRUE(write32(Map::Sirm + Sirm::FinalTransfer2Size, m_info.PayloadFinalTransfer2Size));
        // Enabled last, after the sizes the camera is to cut its frames by.
        ASSERT_TRUE(write32(Map::Sirm + Sirm::Control, Sirm::ControlEnable));
        m_payload = payload;
        m_usb->U3V_libusb_setStreamEventCallback(&CEventLog::record, &m_events);
    }

    bool write32(uint64_t address, uint32_t value)
    {
        U3VWriteMemCmd write{};
        write.header.flags = Vorna::QXGenTL::kU3vFlagAck;
        // Eight bytes of address and four of data.
        write.header.length = 12;
        write.address = address;
        Dadad::U3vsim::putLe32(write.data, value);
        U3VWriteMemAck ack{};
        return m_protocol->writeMemory(write, ack);
    }

    // buffers frame buffers queued and given blocks, then the stream started.
    bool start(unsigned buffers = 4, EGrabStrategy strategy = grabStrartegySequential)
    {
        // The count is set before the first buffer is queued.
        m_usb->U3V_libusb_setQueueCount(buffers);
        for (unsigned i = 0; i < buffers; ++i) {
            // Buffers are made on the first start only; a restart queues the same ones again.
            // Tests that open a new backend clear the list first.
            if (m_buffers.size() < buffers)
                m_buffers.emplace_back(new CU3VFrameBuffer(), nullptr);
            if (!m_usb->U3V_libusb_queueBuffer(m_buffers[i]))
                return false;
        }
        m_usb->U3V_libusb_setPayloadSize(m_payload);
        // Requests the transfers first and starts only if that worked, with the same sizes for
        // both.
        return m_usb->U3V_libusb_requestBuffers(m_info) && m_usb->U3V_libusb_startStream(&m_info, strategy);
    }

    // Fetches `count` frames, checking each against the generator's pattern and queueing it back.
    unsigned fetch(unsigned count, unsigned timeoutMs = 5000)
    {
        unsigned good = 0;
        for (unsigned i = 0; i < count; ++i) {
            TComPtr<ITLFrameBuffer> buffer;
            // A timeout ends the fetching, so a result below count means missing or damaged
            // frames.
            if (!m_usb->U3V_libusb_getNextBuffer(buffer, timeoutMs))
                break;
            unsigned long id = 0;
            unsigned char* image = nullptr;
            unsigned int size = 0;
            buffer->getBlockId(&id);
            // The pattern depends on the block id, so a frame holding another block's bytes fails.
            // A mismatch position equal to the size means that no byte differs.
            if (buffer->getImage(image) && buffer->getImageSize(size) && size == m_payload &&
                Dadad::U3vsim::patternMismatch(id, 0, image, size) == size)
                ++good;
            // Queued back whether good or not, or the stream would run out of buffers: one test
            // fetches 230 frames with 8.
            m_usb->U3V_libusb_queueBuffer(buffer);
        }
        return good;
    }

    U3VStreamStatisticsInfo stats()
    {
        U3VStreamStatisticsInfo s = {};
        EXPECT_TRUE(m_usb->U3V_libusb_getStreamStatistics(&s));
        return s;
    }

    std::shared_ptr<CCamera> m_camera;
    std::unique_ptr<CU3VLibusb> m_usb;
    std::unique_ptr<CU3VProtocol> m_protocol;
    U3VStreamInfo m_info = {};
    uint32_t m_payload = 0;
    std::vector<TComPtr<ITLFrameBuffer>> m_buffers;
    // The backend holds a pointer to this log until TearDown releases it.
    CEventLog m_events;
};

TEST_F(CStreamTest, UrbSettingsAreBounded)
{
    CLogCapture log;
    // No device is opened: the limits are checked on the object alone.
    CU3VLibusb usb("NONE");
    const struct
    {
        // The rows mark both edges: 5 to 256 URBs and 8 to 512 packets are accepted, and one step
        // outside is refused.
        uint32_t urbs, packets;
        bool ok;
        const char* message;
    } rows[] = {
        {4, 64, false, "urb num=[4] is out of range! SerialNumber=[NONE]"},
        {64, 513, false, "urb size=[513] is out of range! SerialNumber=[NONE]"},
        {257, 64, false, "urb num=[257] is out of range!"},
        {64, 7, false, "urb size=[7] is out of range!"},
        {5, 8, true, nullptr},
        {256, 512, true, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.urbs) + "/" + std::to_string(row.packets));
        // Cleared for each row so that the count of one below covers this call only.
        log.clear();
        EXPECT_EQ(usb.U3V_libusb_setUrbTransfer(row.urbs, row.packets), row.ok);
        if (row.message != nullptr) {
            EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, row.message), 1u) << log.dump();
        }
    }
}

TEST_F(CStreamTest, UrbBuffersHoldThePayloadUpToThePacketsPerUrb)
{
    open();
    // Changed on the host side only, after the camera was programmed; that does no harm because no
    // frame is sent.
    m_info.PayloadTransferSize = 1000000;
    m_info.PayloadTransferCount = 10;
    m_info.PayloadFinalTransfer1Size = 0;
    m_info.PayloadFinalTransfer2Size = 0;
    m_payload = 10000000;
    ASSERT_TRUE(start(2));
    // 64 packets of 1024 bytes, the cap for one URB, since a transfer of 1000000 bytes is larger.
    // The payload would fill more than 152 such URBs, so all 64 keep the full length.
    EXPECT_EQ(Peer::urbBufferSize(*m_usb), 65536u);
    EXPECT_EQ(Peer::transferLengths(*m_usb), std::vector<int>(64, 65536));
    EXPECT_TRUE(eventually([] { return UsbSim::counters().inFlight == 64; }));
    m_usb->U3V_libusb_stopStream();
}

TEST_F(CStreamTest, WholeFramesAsTheCameraCutsThem)
{
    const struct
    {
        const char* name;
        uint32_t width, height;
    } rows[] = {
        {"payload a multiple of the packets", 640, 480},
        // alignment 512 at 1024-byte packets: final transfer 1 ends in a short packet before final 2
        {"a short final transfer 1", 512, 601},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_buffers.clear();
        TearDown();
        SetUp();
        open(row.width, row.height);
        // More buffers than frames, so the burst of ten does not depend on how fast fetch queues
        // them back.
        ASSERT_TRUE(start(12));
        m_camera->sendFrames(10);
        EXPECT_EQ(fetch(10), 10u);
        const U3VStreamStatisticsInfo s = stats();
        EXPECT_EQ(s.imageReceived, 10u);
        EXPECT_EQ(s.lostPacketBlock, 0u);
        EXPECT_EQ(s.missingBlockID, 0u);
        // For 640 x 480 this is 3072000 bytes; a second copy through another buffer would raise
        // it.
        EXPECT_EQ(Peer::copiedBytes(*m_usb), 10u * m_payload) << "each payload byte copied once";
        m_usb->U3V_libusb_stopStream();
    }
}

TEST_F(CStreamTest, TransferStatusesStallOrPass)
{
    const struct
    {
        const char* name;
        int status;
        // The event types expected in order; an empty list means that the callback must stay
        // silent.
        std::vector<uint32_t> events;
        bool stalls;
    } rows[] = {
        {"stall: a type 5 event, then nothing", LIBUSB_TRANSFER_STALL, {5}, true},
        {"error: a type 5 event, then nothing", LIBUSB_TRANSFER_ERROR, {5}, true},
        {"no device: silently", LIBUSB_TRANSFER_NO_DEVICE, {}, true},
        {"timed out: resubmitted", LIBUSB_TRANSFER_TIMED_OUT, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_buffers.clear();
        TearDown();
        SetUp();
        m_events.clear();
        open();
        ASSERT_TRUE(start());
        // The injection waits until all 64 transfers are submitted, so it does not race with the
        // start.
        ASSERT_TRUE(eventually([] { return UsbSim::counters().inFlight == 64; }));
        ASSERT_TRUE(UsbSim::inject(*m_camera, kStreamEndpoint, {row.status, {}}));
        m_camera->sendFrames(1);
        if (row.stalls) {
            ASSERT_TRUE(eventually([] { return UsbSim::counters().inFlight < 64; }));
            // Taken once a transfer has gone missing; three more frames must then leave the number
            // unchanged, which shows that nothing is resubmitted.
            const uint64_t submits = UsbSim::counters().submits;
            m_camera->sendFrames(3);
            // A short timeout, as this fetch is expected to run into it.
            EXPECT_EQ(fetch(1, 300), 0u) << "stalled until the next start";
            EXPECT_EQ(UsbSim::counters().submits, submits) << "no transfer submitted after the failure";
        } else {
            EXPECT_EQ(fetch(1), 1u);
        }
        // Read after the fetch, which has given a late or unwanted event time to show up.
        EXPECT_EQ(m_events.types(), row.events);
        m_usb->U3V_libusb_stopStream();
        if (row.stalls && row.status != LIBUSB_TRANSFER_STALL) {
            // the next start receives again (a stalled endpoint waits for its halt to be cleared)
            ASSERT_TRUE(start());
            m_camera->sendFrames(2);
            EXPECT_EQ(fetch(2), 2u);
            m_usb->U3V_libusb_stopStream();
        }
    }
}

TEST_F(CStreamTest, StopRestartAndCloseLeaveNoTransferBehind)
{
    open();
    ASSERT_TRUE(start());
    ASSERT_TRUE(eventually([] { return UsbSim::counters().inFlight == 64; }));
    // the camera sends nothing: the stop cancels and does not wait out the event wait
    const auto begun = Clock::now();
    m_usb->U3V_libusb_stopStream();
    EXPECT_LT(Clock::now() - begun, milliseconds(200 + 1000));
    // Read at once, without waiting: the stop must have brought back each transfer before it
    // returns.
    EXPECT_EQ(UsbSim::counters().inFlight, 0u);

    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    // Transfers and frame buffers are reused from round to round, so one left over from the last
    // stop would show as a failed submit.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(start());
        m_camera->sendFrames(2);
        EXPECT_EQ(fetch(2), 2u);
        m_usb->U3V_libusb_stopStream();
    }
    EXPECT_EQ(log.count("Fail to submit transfer"), 0u) << "no transfer submitted twice:\n" << log.dump();
    ASSERT_TRUE(start());
    // Closes with the stream still running, so the close has to stop it and free its transfers
    // itself.
    m_usb->U3V_libusb_closDevice();
    EXPECT_EQ(UsbSim::counters().inFlight, 0u);
    // Covers the whole test, the earlier restarts included.
    EXPECT_EQ(UsbSim::counters().transfersAllocated, UsbSim::counters().transfersFreed);
}

TEST_F(CStreamTest, RatesFollowTheGenerator)
{
    open();
    constexpr double kRate = 100;
    m_camera->setFrameRate(kRate);
    // The stream runs before acquisition starts, so its transfers are waiting when the first frame
    // comes.
    ASSERT_TRUE(start(8));
    ASSERT_TRUE(write32(Map::AcquisitionStart, 1));
    // the rates span the last 200 frames
    EXPECT_EQ(fetch(230), 230u);
    const U3VStreamStatisticsInfo s = stats();
    EXPECT_NEAR(s.fps, kRate, kRate * 0.02);
    // 100 frames of 307200 bytes are 245.76 megabits per second; 2 percent allows just under 5
    // either way.
    const double megabits = kRate * m_payload * 8 / 1e6;
    EXPECT_NEAR(s.bandwidth, megabits, megabits * 0.02);
    // Starts at 1 so that a call which leaves it untouched is noticed when nothing was lost.
    uint32_t lost = 1;
    EXPECT_TRUE(m_usb->U3V_libusb_getLostFrameCount(&lost));
    EXPECT_EQ(lost, s.imageError + s.lostPacketBlock + s.overrideImage + s.missingBlockID);
    // The camera stops sending before the stream's transfers are taken away.
    ASSERT_TRUE(write32(Map::AcquisitionStop, 1));
    m_usb->U3V_libusb_stopStream();
}

}  // namespace
