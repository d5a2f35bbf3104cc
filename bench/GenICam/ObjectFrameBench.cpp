// The object C interface's frame path over fake USB3 Vision cameras, whose fake stream always has a
// frame ready: getFrame plus the frame's release, and delivery to a C frame callback, each against the
// same done through IStreamSource (getFrame plus CFrame::reset, a delegate) on the same cameras in the
// same run, alternating, from 1, 4 and 16 threads (one camera each). Nanoseconds per frame of both,
// their ratio, and heap allocations per frame of both.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <GenICam/ObjectApi.h>

#include "GenICam/Src/ObjectAPI/ObjectStreamSource.h"
#include "Support/ObjectTestBed.h"

namespace {

// Per thread, so that a thread's figure holds only what its own calls allocated.
thread_local uint64_t tl_allocations = 0;

void* counted(std::size_t size) noexcept
{
    ++tl_allocations;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Every allocation of the program is counted; all out of line, else the compiler pairs free() with the
// standard operator new and warns.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (void* memory = counted(size))
        return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return counted(size);
}

[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(memory);
}

namespace {

using Clock = std::chrono::steady_clock;
using Dadad::Test::CObjectUsbBed;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::IStreamSource;
using Vorna::GenICam::IStreamSourcePtr;
using Vorna::GenICam::SStreamSourceBody;

constexpr int kCameras = 16;
constexpr uint32_t kBuffers = 8;
constexpr uint32_t kWaitMs = 1000;
constexpr int kFramesPerWindow = 256;  // callback frames timed per path and iteration

// One grabbing camera per benchmark thread: its stream source structure and the public stream source
// behind it.
struct SCamera
{
    GENICAM_Camera* camera = nullptr;
    GENICAM_StreamSource* stream = nullptr;
    IStreamSourcePtr publicStream;
};

// The fixture tree, its cameras, connected and grabbing, made once for the program and undone by main.
struct SBed
{
    CObjectUsbBed bed;
    std::vector<SCamera> cameras;
    bool ok = false;

    SBed()
    {
        for (int i = 0; i < kCameras; ++i)
            bed.add("OBJBENCH" + std::to_string(i));
        uint32_t count = 0;
        GENICAM_Camera* const table = bed.discover(count);
        if (table == nullptr || count != static_cast<uint32_t>(kCameras))
            return;
        for (uint32_t i = 0; i < count; ++i) {
            SCamera opened;
            opened.camera = &table[i];
            GENICAM_StreamSourceInfo info = {};
            info.pCamera = opened.camera;
            if (opened.camera->connect(opened.camera, GENICAM_ACCESS_PERMISSION_CONTROL) != 0 ||
                GENICAM_createStreamSource(&info, &opened.stream) != 0)
                return;
            opened.publicStream = static_cast<SStreamSourceBody*>(opened.stream->priv)->stream;
            if (opened.stream->setBufferCount(opened.stream, kBuffers) != 0 ||
                opened.stream->startGrabbing(opened.stream, 0, GENICAM_GRAB_STRATEGY_SEQUENTIAL) != 0)
                return;
            cameras.push_back(opened);
        }
        ok = true;
    }
    ~SBed()
    {
        for (SCamera& opened : cameras) {
            opened.stream->stopGrabbing(opened.stream);
            opened.publicStream.reset();
            opened.stream->release(opened.stream);
            opened.camera->disConnect(opened.camera);
        }
    }
};

std::unique_ptr<SBed>& bed()
{
    static std::unique_ptr<SBed> s_bed;
    return s_bed;
}

SCamera* cameraOf(benchmark::State& state)
{
    static std::once_flag made;
    std::call_once(made, [] { bed() = std::make_unique<SBed>(); });
    if (!bed()->ok) {
        state.SkipWithError("the fake cameras did not open");
        return nullptr;
    }
    return &bed()->cameras[static_cast<size_t>(state.thread_index())];
}

// Sums of one path over the iterations of one thread.
struct SPath
{
    double ns = 0;
    uint64_t frames = 0;
    uint64_t allocations = 0;
    int64_t failures = 0;
};

void report(benchmark::State& state, const SPath& object, const SPath& cpp)
{
    const auto perFrame = [](double total, uint64_t frames) {
        return total / static_cast<double>(std::max<uint64_t>(frames, 1));
    };
    const double objectNs = perFrame(object.ns, object.frames);
    const double cppNs = perFrame(cpp.ns, cpp.frames);
    state.SetItemsProcessed(static_cast<int64_t>(object.frames + cpp.frames));
    state.counters["object_ns"] = benchmark::Counter(objectNs, benchmark::Counter::kAvgThreads);
    state.counters["cpp_ns"] = benchmark::Counter(cppNs, benchmark::Counter::kAvgThreads);
    state.counters["ratio"] = benchmark::Counter(cppNs > 0 ? objectNs / cppNs : 0, benchmark::Counter::kAvgThreads);
    state.counters["object_allocs"] = benchmark::Counter(
        perFrame(static_cast<double>(object.allocations), object.frames), benchmark::Counter::kAvgThreads);
    state.counters["cpp_allocs"] =
        benchmark::Counter(perFrame(static_cast<double>(cpp.allocations), cpp.frames), benchmark::Counter::kAvgThreads);
    state.counters["failures"] = static_cast<double>(object.failures + cpp.failures);
}

// Times one call of fetch and adds it to path; fetch answers whether it got a frame.
template <class Fetch>
void timeOne(SPath& path, Fetch fetch)
{
    const uint64_t allocations = tl_allocations;
    const auto start = Clock::now();
    const bool got = fetch();
    const auto end = Clock::now();
    path.allocations += tl_allocations - allocations;
    path.ns += std::chrono::duration<double, std::nano>(end - start).count();
    ++path.frames;
    path.failures += got ? 0 : 1;
}

void BM_ObjectGetFrameRelease(benchmark::State& state)
{
    SCamera* const opened = cameraOf(state);
    if (opened == nullptr)
        return;
    GENICAM_StreamSource* const stream = opened->stream;
    const IStreamSourcePtr& publicStream = opened->publicStream;
    SPath object;
    SPath cpp;
    for (auto _ : state) {
        timeOne(object, [stream] {
            GENICAM_Frame* frame = nullptr;
            if (stream->getFrame(stream, &frame, kWaitMs) != 0)
                return false;
            return frame->release(frame) == 0;
        });
        timeOne(cpp, [&publicStream] {
            CFrame frame;
            const bool got = publicStream->getFrame(frame, kWaitMs);
            frame.reset();
            return got;
        });
    }
    report(state, object, cpp);
}
BENCHMARK(BM_ObjectGetFrameRelease)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Counts the frames of one window on the delivery thread, with their times and that thread's own
// allocation count; the figures span the first to the last frame, so that the attach and the wait for
// the delivery thread to notice it stay out.
struct SWindow
{
    std::mutex mutex;
    std::condition_variable full;
    int frames = 0;  // by mutex, as the fields below
    Clock::time_point first;
    Clock::time_point last;
    uint64_t firstAllocations = 0;
    uint64_t lastAllocations = 0;

    void count()
    {
        const uint64_t allocations = tl_allocations;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        if (frames == 0) {
            first = now;
            firstAllocations = allocations;
        }
        if (frames < kFramesPerWindow) {
            last = now;
            lastAllocations = allocations;
        }
        if (++frames == kFramesPerWindow)
            full.notify_all();
    }
    void onFrame(const CFrame& /*frame*/) { count(); }
    // Adds the window to path once it filled (within a generous bound).
    void wait(SPath& path)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const bool filled =
            full.wait_for(lock, std::chrono::milliseconds(kWaitMs) * 10, [this] { return frames >= kFramesPerWindow; });
        if (!filled) {
            ++path.failures;
            return;
        }
        path.ns += std::chrono::duration<double, std::nano>(last - first).count();
        path.frames += kFramesPerWindow - 1;
        path.allocations += lastAllocations - firstAllocations;
    }
};

void releaseInCallBack(GENICAM_Frame* frame, void* user)
{
    static_cast<SWindow*>(user)->count();
    frame->release(frame);
}

// A window of frames through the C callback, then one through a delegate of the public stream source.
void BM_ObjectCallBackDelivery(benchmark::State& state)
{
    SCamera* const opened = cameraOf(state);
    if (opened == nullptr)
        return;
    GENICAM_StreamSource* const stream = opened->stream;
    SPath object;
    SPath cpp;
    for (auto _ : state) {
        {
            SWindow window;
            stream->attachGrabbingEx(stream, releaseInCallBack, &window);
            window.wait(object);
            stream->detachGrabbingEx(stream, releaseInCallBack, &window);
        }
        {
            SWindow window;
            const IStreamSource::FrameProc proc(&SWindow::onFrame, &window);
            opened->publicStream->attachGrabbing(proc);
            window.wait(cpp);
            opened->publicStream->detachGrabbing(proc);
        }
    }
    report(state, object, cpp);
}
BENCHMARK(BM_ObjectCallBackDelivery)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    bed().reset();  // the cameras stop and close before the library's statics go
    benchmark::Shutdown();
    return 0;
}
