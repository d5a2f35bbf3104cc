// The C interface's frame path over the fake transport, which always has a frame ready: PYX_GetFrame
// plus PYX_ReleaseFrame against IStreamSource::getFrame plus the frame's release on the same handles,
// with 1, 4 and 16 handles fetched on as many threads. Calls per second and p99 per call pair; the
// difference of the two is the C interface's cost (lookup, gates, frame handle and its set).
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <GenICam/PYXApi.h>

#include "Support/FakeTransport.h"
#include "Support/Percentile.h"
#include "Support/PyxOpenCamera.h"

namespace {

using Dadad::Test::CFakeTransport;
using Dadad::Test::CPyxOpenCamera;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalSystem;

constexpr int kMaxHandles = 16;
constexpr uint32_t kBuffers = 8;
constexpr uint32_t kWaitMs = 1000;
constexpr size_t kLatencySamples = 1 << 18;

// Opened and grabbing cameras, one per benchmark thread, made once for the program.
CPyxOpenCamera* camera(int index)
{
    static std::once_flag made;
    static std::vector<std::unique_ptr<CPyxOpenCamera>> cameras;
    std::call_once(made, [] {
        CInternalSystem::getInstance();
        static CFakeTransport transport("GigeVision");
        for (int i = 0; i < kMaxHandles; ++i) {
            auto opened = std::make_unique<CPyxOpenCamera>(CInternalSystem::typeGige, "PYXBENCH" + std::to_string(i));
            if (opened->opened()) {
                PYX_SetBufferCount(opened->handle(), kBuffers);
                PYX_StartGrabbing(opened->handle());
            }
            cameras.push_back(std::move(opened));
        }
    });
    return cameras[static_cast<size_t>(index)].get();
}

using Dadad::Test::percentile;

// One fetch and release per iteration on this thread's handle; fetch tells whether it got a frame.
template <class Fetch>
void run(benchmark::State& state, Fetch fetch)
{
    CPyxOpenCamera* const opened = camera(state.thread_index());
    if (!opened->opened()) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<double> latencyUs;
    latencyUs.reserve(kLatencySamples);
    int64_t failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool got = fetch(*opened);
        const auto end = std::chrono::steady_clock::now();
        failures += got ? 0 : 1;
        if (latencyUs.size() < latencyUs.capacity())
            latencyUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p99_us"] = benchmark::Counter(percentile(latencyUs, 0.99), benchmark::Counter::kAvgThreads);
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_PyxGetRelease(benchmark::State& state)
{
    run(state, [](CPyxOpenCamera& opened) {
        _PYX_Frame frame = {};
        const bool got = PYX_GetFrame(opened.handle(), &frame, kWaitMs) == PYX_STATUS_OK;
        return PYX_ReleaseFrame(opened.handle(), &frame) == PYX_STATUS_OK && got;
    });
}
BENCHMARK(BM_PyxGetRelease)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_StreamSourceGetRelease(benchmark::State& state)
{
    CPyxOpenCamera* const opened = camera(state.thread_index());
    const Vorna::GenICam::IStreamSourcePtr stream =
        opened->opened() ? opened->object()->getStreamSptr() : Vorna::GenICam::IStreamSourcePtr();
    run(state, [&stream](CPyxOpenCamera&) {
        CFrame frame;
        const bool got = stream->getFrame(frame, kWaitMs);
        frame.reset();
        return got;
    });
}
BENCHMARK(BM_StreamSourceGetRelease)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
