// The libusb stand-in under threads, as a stream engine drives it: two threads handling events (one
// at a time handles, the other waits for it), a ring of transfers resubmitted from the callbacks, a
// thread cancelling them at random, control transfers meanwhile, and an unplug while the handler
// waits in the camera.
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/LibusbHost.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"
#include "usbsim/UsbSim.h"

namespace {

using namespace Dadad;
using Test::CLibusbHost;
using Test::eventually;
namespace Usb = U3vsim::Usb;

constexpr size_t kRing = 8;
constexpr uint32_t kUrbBytes = 65536;
constexpr uint64_t kEnoughFrames = 200;
constexpr auto kLimit = std::chrono::seconds(60);

struct SRing
{
    std::atomic<uint64_t> completed{0};
    std::atomic<uint64_t> cancelled{0};
    std::atomic<uint64_t> noDevice{0};
    std::atomic<uint64_t> other{0};
    std::atomic<uint64_t> refused{0};  // resubmits the unplug refused
    std::atomic<uint64_t> leaders{0};
    std::atomic<int> inFlight{0};

    static void LIBUSB_CALL callback(libusb_transfer* transfer)
    {
        auto* ring = static_cast<SRing*>(transfer->user_data);
        switch (transfer->status) {
        case LIBUSB_TRANSFER_COMPLETED:
            ++ring->completed;
            // a frame's leader starts a transfer: the block before it ends in a short packet
            if (transfer->actual_length >= 4 && U3vsim::getLe32(transfer->buffer) == U3vsim::Stream::kLeaderMagic)
                ++ring->leaders;
            break;
        case LIBUSB_TRANSFER_CANCELLED:
            ++ring->cancelled;
            break;
        case LIBUSB_TRANSFER_NO_DEVICE:
            ++ring->noDevice;
            break;
        default:
            ++ring->other;
        }
        // what the device lost is not asked again
        if (transfer->status != LIBUSB_TRANSFER_NO_DEVICE) {
            if (libusb_submit_transfer(transfer) == LIBUSB_SUCCESS)
                return;
            ++ring->refused;
        }
        --ring->inFlight;
    }
};

TEST(CUsbSimThreadsTest, EventThreadsStreamWhileOthersCancelControlAndUnplug)
{
    U3vsim::SConfig config;
    config.width = 640;
    config.height = 480;
    config.frameRate = 400;  // the handler also waits in the camera
    auto camera = std::make_shared<U3vsim::CCamera>(config);
    UsbSim::attach(camera);
    CLibusbHost host;
    ASSERT_TRUE(host.open(*camera));
    ASSERT_NE(host.programStream(640 * 480, kUrbBytes).transferSize, 0u);
    ASSERT_TRUE(host.startAcquisition());

    SRing ring;
    std::vector<std::vector<uint8_t>> buffers(kRing, std::vector<uint8_t>(kUrbBytes));
    std::vector<libusb_transfer*> transfers;
    for (auto& buffer : buffers) {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(transfer, host.handle(), Usb::EndpointStreamIn, buffer.data(), kUrbBytes,
                                  &SRing::callback, &ring, 0);
        transfers.push_back(transfer);
        ++ring.inFlight;
        ASSERT_EQ(libusb_submit_transfer(transfer), LIBUSB_SUCCESS);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> handlers{2};
    const auto handleEvents = [&] {
        while (!stop) {
            timeval minute{60, 0};
            libusb_handle_events_timeout(host.context(), &minute);
        }
        --handlers;
    };
    std::thread first(handleEvents);
    std::thread second(handleEvents);
    const auto end = std::chrono::steady_clock::now() + kLimit;
    const auto streaming = [&] { return ring.leaders < kEnoughFrames && std::chrono::steady_clock::now() < end; };
    std::atomic<uint64_t> cancels{0};
    std::thread canceller([&] {
        std::mt19937 random(7);
        while (streaming()) {
            if (libusb_cancel_transfer(transfers[random() % kRing]) == LIBUSB_SUCCESS)
                ++cancels;
            // a cancel now and then, so that most transfers still bring their data
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread control([&] {
        // GenCP on the same handle while the stream runs
        while (streaming())
            host.read32(U3vsim::Abrm::GencpVersion);
    });

    EXPECT_TRUE(eventually([&] { return ring.leaders >= kEnoughFrames; }, kLimit));
    canceller.join();
    control.join();
    camera->unplug();
    EXPECT_TRUE(eventually([&] { return ring.inFlight == 0; }, kLimit));
    stop = true;
    // an interrupt ends the pass of the thread handling events then; the other may take over after it
    EXPECT_TRUE(eventually(
        [&] {
            libusb_interrupt_event_handler(host.context());
            return handlers == 0;
        },
        kLimit));
    first.join();
    second.join();

    EXPECT_GT(ring.completed, 0u);
    EXPECT_GT(cancels, 0u);
    EXPECT_EQ(ring.noDevice + ring.refused, kRing);
    EXPECT_EQ(ring.other, 0u);
    EXPECT_LE(ring.cancelled, cancels);
    const UsbSim::SCounters counters = UsbSim::counters();
    EXPECT_EQ(counters.inFlight, 0u);
    EXPECT_EQ(counters.submits, counters.completions);
    for (libusb_transfer* transfer : transfers)
        libusb_free_transfer(transfer);
    host.close();
    UsbSim::detachAll();
}

}  // namespace
