// The user-space USB3 Vision stream over the libusb stand-in in benchmark mode (payload bytes left as
// they stand, the stand-in timing its own work): an emulated camera free running as fast as the host
// reads, frames fetched and queued back on this thread. Per frame size: frames per second and the CPU
// per frame received of this process less the stand-in's own ("cpu_us_per_frame"), with the payload
// bytes the engine copied per payload byte the camera sent ("copies_per_byte", 1 when each is copied
// once). Per
// URB count and packets per URB at 10 MB frames: the same figures. Per grab strategy at 1 MiB frames
// paced at 200 a second: the latency from a frame's leader (the camera's clock) to its fetch, p50 and
// p99. bench/U3VStack/receive-bench.sh runs it beside an independent client over the same stand-in.
#include <time.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Log/KxLog.h"
#include "Support/Percentile.h"
#include "Support/U3VLibusbStreamTestPeer.h"
#include "Support/U3VStreamBed.h"

namespace {

using Dadad::Test::CU3VStreamBed;
using Vorna::Component::TComPtr;
using Vorna::QXGenTL::ITLFrameBuffer;
using Peer = Vorna::QXGenTL::Detail::CU3VLibusbStreamTestPeer;
namespace UsbSim = Dadad::UsbSim;
namespace Map = Dadad::U3vsim::Map;
using Clock = std::chrono::steady_clock;

constexpr unsigned kBuffers = 8;
constexpr unsigned kFetchTimeoutMs = 5000;

std::chrono::nanoseconds processCpu()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// width x height Mono8 of `bytes`, in transfers of 1 MiB or the whole payload when smaller.
CU3VStreamBed::SOptions frameOf(uint32_t bytes)
{
    CU3VStreamBed::SOptions options;
    options.serial = "BENCH1";
    switch (bytes) {
    case 16384:
        options.width = 128, options.height = 128;
        break;
    case 65536:
        options.width = 256, options.height = 256;
        break;
    case 1048576:
        options.width = 1024, options.height = 1024;
        break;
    default:
        options.width = 4000, options.height = bytes / 4000;
        break;
    }
    options.transferBytes = std::min<uint32_t>(bytes, 1u << 20);
    return options;
}

// Receives while the state runs; `urbs` and `packets` 0 keep the defaults.
void receive(benchmark::State& state, uint32_t bytes, uint32_t urbs, uint32_t packets)
{
    UsbSim::reset();
    UsbSim::setBenchmark(true);
    CU3VStreamBed bed(frameOf(bytes));
    if (!bed.ok() || (urbs != 0 && !bed.usb().U3V_libusb_setUrbTransfer(urbs, packets)) || !bed.start(kBuffers) ||
        !bed.write32(Map::AcquisitionStart, 1)) {
        state.SkipWithError("the stream did not start");
        return;
    }
    TComPtr<ITLFrameBuffer> buffer;
    for (int i = 0; i < 4 && bed.usb().U3V_libusb_getNextBuffer(buffer, kFetchTimeoutMs); ++i)
        bed.usb().U3V_libusb_queueBuffer(buffer);  // warm-up: blocks and URBs touched once
    const uint64_t copiedBefore = Peer::copiedBytes(bed.usb());
    const uint64_t sentBefore = bed.camera().streamStats().payloadBytes;
    Vorna::QXGenTL::U3VStreamStatisticsInfo before = {};
    bed.usb().U3V_libusb_getStreamStatistics(&before);
    const auto cpuBefore = processCpu();
    const auto standinBefore = UsbSim::cpuTime();
    uint64_t frames = 0;
    for (auto _ : state) {
        if (!bed.usb().U3V_libusb_getNextBuffer(buffer, kFetchTimeoutMs)) {
            state.SkipWithError("a fetch timed out");
            break;
        }
        bed.usb().U3V_libusb_queueBuffer(buffer);
        ++frames;
    }
    const double cpu = double((processCpu() - cpuBefore - (UsbSim::cpuTime() - standinBefore)).count());
    const double copied = double(Peer::copiedBytes(bed.usb()) - copiedBefore);
    const double sent = double(bed.camera().streamStats().payloadBytes - sentBefore);
    Vorna::QXGenTL::U3VStreamStatisticsInfo after = {};
    bed.usb().U3V_libusb_getStreamStatistics(&after);
    const double received = double(after.imageReceived - before.imageReceived);
    bed.write32(Map::AcquisitionStop, 1);
    bed.usb().U3V_libusb_stopStream();
    if (frames == 0)
        return;
    // the camera sends as fast as the ring reads: frames the fetch did not take in time are received
    // and overwritten, and counted in received_fps
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["received_fps"] = benchmark::Counter(received, benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_frame"] = received > 0 ? cpu / 1000.0 / received : 0;
    state.counters["copies_per_byte"] = sent > 0 ? copied / sent : 0;
    state.SetBytesProcessed(int64_t(frames) * bed.payload());
}

void BM_ReceiveBySize(benchmark::State& state)
{
    receive(state, static_cast<uint32_t>(state.range(0)), 0, 0);
}
BENCHMARK(BM_ReceiveBySize)->Arg(16384)->Arg(65536)->Arg(1048576)->Arg(10000000)->UseRealTime();

void BM_ReceiveByUrbs(benchmark::State& state)
{
    receive(state, 10000000, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
}
BENCHMARK(BM_ReceiveByUrbs)
    ->Args({5, 8})
    ->Args({16, 64})
    ->Args({64, 64})
    ->Args({64, 512})
    ->Args({256, 512})
    ->UseRealTime();

void BM_FetchLatency(benchmark::State& state)
{
    UsbSim::reset();
    UsbSim::setBenchmark(true);
    const auto born = Clock::now();  // the camera's clock starts with it, a little later
    CU3VStreamBed bed(frameOf(1048576));
    bed.camera().setFrameRate(200);
    const auto strategy = static_cast<EGrabStrategy>(state.range(0));
    if (!bed.ok() || !bed.start(kBuffers, strategy) || !bed.write32(Map::AcquisitionStart, 1)) {
        state.SkipWithError("the stream did not start");
        return;
    }
    std::vector<double> micros;
    TComPtr<ITLFrameBuffer> buffer;
    for (auto _ : state) {
        if (!bed.usb().U3V_libusb_getNextBuffer(buffer, kFetchTimeoutMs)) {
            state.SkipWithError("a fetch timed out");
            break;
        }
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - born).count();
        unsigned long leader = 0;
        buffer->getImageTimeStamp(&leader);
        micros.push_back(double(int64_t(now) - int64_t(leader)) / 1000.0);
        bed.usb().U3V_libusb_queueBuffer(buffer);
    }
    bed.write32(Map::AcquisitionStop, 1);
    bed.usb().U3V_libusb_stopStream();
    if (micros.empty())
        return;
    state.counters["p50_us"] = Dadad::Test::percentile(micros, 0.5);
    state.counters["p99_us"] = Dadad::Test::percentile(micros, 0.99);
}
BENCHMARK(BM_FetchLatency)->Arg(grabStrartegySequential)->Arg(grabStrartegyLatestImage)->Iterations(400)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
