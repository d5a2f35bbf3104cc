// The user-space USB3 Vision stream against threads: a free-running camera received for ten seconds
// while one thread fetches and queues frames back, one reads and resets the statistics, and the test
// stops and starts the stream; and a stop from the stream's own event callback.
#include "U3VStack/Src/U3VLibusb.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/U3VStreamBed.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CU3VStreamBed;
using Dadad::Test::eventually;
using Vorna::Component::TComPtr;
using Vorna::QXGenTL::ITLFrameBuffer;
using Vorna::QXGenTL::U3VStreamStatisticsInfo;
namespace Map = Dadad::U3vsim::Map;
using Clock = std::chrono::steady_clock;

constexpr unsigned kBuffers = 6;

CU3VStreamBed::SOptions smallFrames()
{
    CU3VStreamBed::SOptions options;
    options.width = 256;
    options.height = 128;
    options.transferBytes = 16384;
    return options;
}

TEST(CU3VLibusbStreamThreadsTest, FetchRequeueStatisticsAndRestartsWhileReceiving)
{
    CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);  // "No buffer!" while every buffer is out
    Dadad::UsbSim::reset();
    CU3VStreamBed bed(smallFrames());
    ASSERT_TRUE(bed.ok());
    bed.camera().setFrameRate(500);
    // the test's own rule, as a stream source keeps it: a buffer is queued by one party at a time; a
    // restart queues every buffer anew, so one fetched before it is not queued back after it
    std::mutex handOver;
    unsigned generation = 0;
    ASSERT_TRUE(bed.start(kBuffers));
    ASSERT_TRUE(bed.write32(Map::AcquisitionStart, 1));

    std::atomic<bool> done{false};
    std::atomic<unsigned> whole{0};
    std::atomic<unsigned> broken{0};
    std::thread fetcher([&] {
        for (int i = 0; i < 1000000 && !done; ++i) {
            std::unique_lock<std::mutex> lock(handOver, std::defer_lock);
            unsigned seen = 0;
            {
                std::lock_guard<std::mutex> peek(handOver);
                seen = generation;
            }
            TComPtr<ITLFrameBuffer> buffer;
            if (!bed.usb().U3V_libusb_getNextBuffer(buffer, 50)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            lock.lock();
            if (seen != generation)
                continue;  // the restart queued it again already
            (bed.whole(*buffer) ? whole : broken)++;
            bed.usb().U3V_libusb_queueBuffer(buffer);
        }
    });
    std::thread statistics([&] {
        for (int i = 0; i < 1000000 && !done; ++i) {
            U3VStreamStatisticsInfo s = {};
            uint32_t lost = 0;
            bed.usb().U3V_libusb_getStreamStatistics(&s);
            bed.usb().U3V_libusb_getLostFrameCount(&lost);
            if (i % 50 == 0)
                bed.usb().U3V_libusb_resetStatisticsInfo();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto end = Clock::now() + std::chrono::seconds(10);
    unsigned restarts = 0;
    for (int i = 0; i < 1000 && Clock::now() < end; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::lock_guard<std::mutex> lock(handOver);
        bed.usb().U3V_libusb_stopStream();
        ++generation;
        ASSERT_TRUE(bed.start(kBuffers, i % 2 == 0 ? grabStrartegyLatestImage : grabStrartegySequential));
        ++restarts;
    }
    done = true;
    fetcher.join();
    statistics.join();
    bed.usb().U3V_libusb_stopStream();
    EXPECT_GT(restarts, 10u);
    EXPECT_GT(whole.load(), 100u);
    EXPECT_EQ(broken.load(), 0u);
    bed.usb().U3V_libusb_closDevice();
    EXPECT_EQ(Dadad::UsbSim::counters().inFlight, 0u);
}

// Stops the stream from the event callback, on "handlePendingEvent" itself.
struct SStopper
{
    Vorna::QXGenTL::CU3VLibusb* usb = nullptr;
    std::atomic<unsigned> events{0};
    static void onEvent(HANDLE, StreamEventInfo*, void* self)
    {
        auto& stopper = *static_cast<SStopper*>(self);
        ++stopper.events;
        stopper.usb->U3V_libusb_stopStream();
    }
};

TEST(CU3VLibusbStreamThreadsTest, AStopFromTheEventCallbackDoesNotWaitForItself)
{
    CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);
    Dadad::UsbSim::reset();
    CU3VStreamBed bed(smallFrames());
    ASSERT_TRUE(bed.ok());
    SStopper stopper;
    stopper.usb = &bed.usb();
    bed.usb().U3V_libusb_setStreamEventCallback(&SStopper::onEvent, &stopper);
    // two buffers and no fetch: the third frame overwrites one, whose event stops the stream
    ASSERT_TRUE(bed.start(2));
    bed.camera().sendFrames(3);
    ASSERT_TRUE(eventually([&] { return stopper.events.load() == 1; }));
    EXPECT_TRUE(eventually([] { return Dadad::UsbSim::counters().inFlight == 0; }))
        << "the thread handles the cancelled completions after its callback";
    // the next start receives again
    bed.usb().U3V_libusb_setStreamEventCallback(nullptr, nullptr);
    ASSERT_TRUE(bed.start(2));
    bed.camera().sendFrames(1);
    TComPtr<ITLFrameBuffer> buffer;
    ASSERT_TRUE(bed.usb().U3V_libusb_getNextBuffer(buffer, 5000));
    EXPECT_TRUE(bed.whole(*buffer));
    bed.usb().U3V_libusb_stopStream();
}

}  // namespace
