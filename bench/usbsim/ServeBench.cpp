// The libusb stand-in in benchmark mode on one core: an emulated camera's frames (leader, payload cut
// as the SIRM says, trailer) served into a ring of 64 KiB asynchronous transfers that a trivial
// receiver resubmits from its callbacks, as a user-space stream engine does. Payload bytes are left as
// they stand, so the figures are the stand-in's own cost: the transfer bookkeeping and the event
// handling. "standin_cpu_per_frame" is what the stand-in measured of itself (the part a receiver's
// benchmark subtracts), "thread_cpu_per_frame" all this thread spent, the receiver's callbacks
// included.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>

#include "Support/LibusbHost.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"
#include "usbsim/UsbSim.h"

namespace {

using namespace Dadad;
namespace Usb = U3vsim::Usb;

constexpr uint32_t kUrbBytes = 65536;
constexpr size_t kRing = 16;

std::chrono::nanoseconds threadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Counts frames by their leaders and keeps every transfer submitted.
struct SReceiver
{
    uint64_t frames = 0;
    uint64_t failed = 0;

    static void LIBUSB_CALL callback(libusb_transfer* transfer)
    {
        auto* self = static_cast<SReceiver*>(transfer->user_data);
        if (transfer->status != LIBUSB_TRANSFER_COMPLETED) {
            ++self->failed;
            return;
        }
        if (transfer->actual_length >= 4 && U3vsim::getLe32(transfer->buffer) == U3vsim::Stream::kLeaderMagic)
            ++self->frames;
        if (libusb_submit_transfer(transfer) != LIBUSB_SUCCESS)
            ++self->failed;
    }
};

void BM_StandInServe(benchmark::State& state)
{
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const uint64_t payload = uint64_t(width) * height;
    U3vsim::SConfig config;
    config.width = width;
    config.height = height;
    auto camera = std::make_shared<U3vsim::CCamera>(config);
    UsbSim::attach(camera);
    UsbSim::setBenchmark(true);
    {
        Test::CLibusbHost host;
        if (!host.open(*camera) || host.programStream(payload, kUrbBytes).transferSize == 0 ||
            !host.startAcquisition()) {
            state.SkipWithError("the emulated camera did not start");
            UsbSim::detachAll();
            return;
        }
        SReceiver receiver;
        std::vector<std::vector<uint8_t>> buffers(kRing, std::vector<uint8_t>(kUrbBytes));
        std::vector<libusb_transfer*> transfers;
        for (std::vector<uint8_t>& buffer : buffers) {
            libusb_transfer* transfer = libusb_alloc_transfer(0);
            libusb_fill_bulk_transfer(transfer, host.handle(), Usb::EndpointStreamIn, buffer.data(), kUrbBytes,
                                      &SReceiver::callback, &receiver, 0);
            libusb_submit_transfer(transfer);
            transfers.push_back(transfer);
        }
        timeval wait{1, 0};
        // the first frames touch the buffers; they stay out of the figures
        while (receiver.frames < 2 && receiver.failed == 0)
            libusb_handle_events_timeout(host.context(), &wait);

        const uint64_t framesBefore = receiver.frames;
        const std::chrono::nanoseconds standInBefore = UsbSim::cpuTime();
        const std::chrono::nanoseconds threadBefore = threadCpu();
        for (auto _ : state) {
            const uint64_t target = receiver.frames + 1;
            while (receiver.frames < target && receiver.failed == 0)
                libusb_handle_events_timeout(host.context(), &wait);
        }
        const double frames = double(receiver.frames - framesBefore);
        const double standIn = double((UsbSim::cpuTime() - standInBefore).count());
        const double thread = double((threadCpu() - threadBefore).count());

        state.SetBytesProcessed(static_cast<int64_t>(payload * (receiver.frames - framesBefore)));
        state.SetItemsProcessed(static_cast<int64_t>(receiver.frames - framesBefore));
        state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        state.counters["standin_cpu_per_frame_us"] = frames > 0 ? standIn / frames / 1000 : 0;
        state.counters["thread_cpu_per_frame_us"] = frames > 0 ? thread / frames / 1000 : 0;
        state.counters["failed"] = double(receiver.failed);

        for (libusb_transfer* transfer : transfers)
            libusb_cancel_transfer(transfer);
        timeval zero{0, 0};
        for (int i = 0; i < 100 && UsbSim::counters().inFlight > 0; ++i)
            libusb_handle_events_timeout(host.context(), &zero);
        for (libusb_transfer* transfer : transfers)
            libusb_free_transfer(transfer);
    }
    UsbSim::detachAll();
    UsbSim::reset();
}
// 64 KiB (256 x 256 Mono8) and 10 MB (4000 x 2500) frames
BENCHMARK(BM_StandInServe)
    ->ArgNames({"width", "height"})
    ->Args({256, 256})
    ->Args({4000, 2500})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
