// The frame path of the stream source over the fake transport, which always has a frame ready: fetch
// rate and latency, heap allocations per frame, release latency by pool size, chunk-value cost by image
// size and chunk feature count, and the CPU that idle sources take.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "GenICam/Src/InternalStreamSource.h"
#include <Infra/Component/Component.h>

#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/Percentile.h"
#include "Support/StreamCamera.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Counts every allocation of the program, to report allocations per frame; all three out of line, else
// the compiler pairs free() with the standard operator new and warns.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

namespace {

using Dadad::Test::CFakeStream;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CStreamCamera;
using Dadad::Test::SFakeStreamState;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalStreamSource;
using Vorna::GenICam::CInternalSystem;

constexpr auto kSequential = CInternalStreamSource::grabStrategySequential;

// The process-wide system with the fake GigE Vision transport registered over the real one.
CFakeTransport& fakeTransport()
{
    CInternalSystem::getInstance();
    static CFakeTransport s_transport("GigeVision");
    return s_transport;
}

// Fixture.xml with `features` integer features more on the frame-counter chunk, each 4 bytes, listed in
// the chunk category (only features are mapped to their chunk).
std::string xmlWithChunkFeatures(int features)
{
    std::string xml = Dadad::Test::Fixture::xml();
    std::string nodes;
    std::string listed;
    for (int i = 0; i < features; ++i) {
        const std::string name = "BenchChunk" + std::to_string(i);
        nodes += "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(4 * i) +
                 "</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPortFrameCounter</pPort>"
                 "<Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
        listed += "<pFeature>" + name + "</pFeature>";
    }
    const std::string port = "<Port Name=\"ChunkPortFrameCounter\">";
    xml.insert(xml.find(port), nodes);
    const std::string category = "<pFeature>ChunkFrameCounter</pFeature>";
    xml.insert(xml.find(category), listed);
    return xml;
}

std::unique_ptr<CStreamCamera> benchCamera(const std::string& serial, uint32_t width, uint32_t height,
                                           const std::string& xml = Dadad::Test::Fixture::xml())
{
    fakeTransport();
    auto camera = std::make_unique<CStreamCamera>(CInternalSystem::typeGige, serial, xml);
    camera->setRegister(Dadad::Test::kWidthRegister, width);
    camera->setRegister(Dadad::Test::kHeightRegister, height);
    camera->setRegister(Dadad::Test::kPixelFormatRegister, 0x01080001);
    return camera;
}

using Dadad::Test::percentile;

// getFrame and release of an 8 × 4 frame: the stream source's own cost over a transport that never waits.
void BM_GetFrame(benchmark::State& state)
{
    const auto camera = benchCamera("BENCHFETCH", 16, 4);
    CInternalStreamSource source(camera->camera(), 0);
    source.setBufferCount(8);
    if (!source.startGrabbing(0, kSequential)) {
        state.SkipWithError("start failed");
        return;
    }
    std::vector<double> latencyUs;
    latencyUs.reserve(1 << 20);
    uint64_t allocations = 0;
    for (auto _ : state) {
        CFrame frame;
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        const bool got = source.getFrame(frame, 1000);
        const auto end = std::chrono::steady_clock::now();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(got);
        if (latencyUs.size() < latencyUs.capacity())
            latencyUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    source.stopGrabbing();
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = percentile(latencyUs, 0.5);
    state.counters["p99_us"] = percentile(latencyUs, 0.99);
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_GetFrame)->Repetitions(5)->ReportAggregatesOnly(true);

// The same fake transport without the stream source: a fetch and a re-queue, the floor of BM_GetFrame.
void BM_BareTransport(benchmark::State& state)
{
    using Vorna::Component::TComPtr;
    using Vorna::QXGenTL::ITLFrameBuffer;
    CFakeStream stream(0);  // on the stack: never released through a component pointer
    for (int i = 0; i < 8; ++i) {
        auto* fake = new Dadad::Test::CFakeFrameBuffer();
        fake->allocDataMem(4147200);
        stream.queueBuffer(TComPtr<ITLFrameBuffer>(
            dynamic_cast<ITLFrameBuffer*>(Vorna::Component::Detail::CComponentHelper::makeComponentObject(fake)),
            nullptr));
    }
    stream.acquisitionStart(Vorna::QXGenTL::ITLStream::grabStrategySequential);
    uint64_t allocations = 0;
    for (auto _ : state) {
        TComPtr<ITLFrameBuffer> buffer;
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(stream.getNextBuffer(buffer, 1000));
        stream.queueBuffer(buffer);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    stream.acquisitionStop();
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_BareTransport)->Repetitions(5)->ReportAggregatesOnly(true);

// The release of the last copy of a frame, which hands its buffer back, with 8 and 200 buffers.
void BM_ReleaseFrame(benchmark::State& state)
{
    const auto camera = benchCamera("BENCHREL" + std::to_string(state.range(0)), 16, 4);
    CInternalStreamSource source(camera->camera(), 0);
    source.setBufferCount(static_cast<uint32_t>(state.range(0)));
    if (!source.startGrabbing(0, kSequential)) {
        state.SkipWithError("start failed");
        return;
    }
    std::vector<double> latencyUs;
    latencyUs.reserve(1 << 20);
    for (auto _ : state) {
        CFrame frame;
        state.PauseTiming();
        source.getFrame(frame, 1000);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        frame.reset();
        const auto end = std::chrono::steady_clock::now();
        if (latencyUs.size() < latencyUs.capacity())
            latencyUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    source.stopGrabbing();
    state.counters["p50_us"] = percentile(latencyUs, 0.5);
    state.counters["p99_us"] = percentile(latencyUs, 0.99);
}
BENCHMARK(BM_ReleaseFrame)->Arg(8)->Arg(200)->Repetitions(5)->ReportAggregatesOnly(true);

// A chunk frame of range(0) MB image (0: 16 KB, where the fake's fill no longer hides the cost) with
// range(1) features more on one chunk, against the same image without chunks (range(1) = -1): the
// difference is what the chunk values cost.
void BM_ChunkValues(benchmark::State& state)
{
    const uint32_t megabytes = static_cast<uint32_t>(state.range(0));
    const uint32_t lines = megabytes == 0 ? 16 : megabytes * 1024;
    const int features = static_cast<int>(state.range(1));
    const auto camera = benchCamera("BENCHCHUNK" + std::to_string(megabytes) + "_" + std::to_string(features), 1024,
                                    lines + 16, xmlWithChunkFeatures(std::max(features, 0)));
    CInternalStreamSource source(camera->camera(), 0);
    source.setBufferCount(2);
    camera->stream()->script([&](SFakeStreamState& s) {
        s.frame.width = 1024;
        s.frame.height = lines;
        s.frame.payloadType = features < 0 ? 1 : 0x4001;
        s.frame.otherChunks = 2;
        s.frame.chunkBytes = static_cast<uint32_t>(std::max(features, 2) * 4);
    });
    if (!source.startGrabbing(0, kSequential)) {
        state.SkipWithError("start failed");
        return;
    }
    size_t texts = 0;
    for (auto _ : state) {
        CFrame frame;
        benchmark::DoNotOptimize(source.getFrame(frame, 5000));
        texts = 0;
        for (uint32_t i = 0; i < frame.getChunkCount(); ++i) {
            uint32_t id = 0;
            Vorna::Infra::TVector<Vorna::Infra::CString> values;
            frame.getChunkDataByIndex(i, id, values);
            texts += values.size();
        }
    }
    source.stopGrabbing();
    state.SetItemsProcessed(state.iterations());
    state.counters["texts_per_frame"] = static_cast<double>(texts);
}
BENCHMARK(BM_ChunkValues)
    ->ArgsProduct({{0, 1, 5, 20}, {-1, 1, 10, 50}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// CPU time of the whole process over 1 s while ten sources exist that grabbed once and stopped.
void BM_IdleSources(benchmark::State& state)
{
    const auto camera = benchCamera("BENCHIDLE", 16, 4);
    std::vector<std::unique_ptr<CInternalStreamSource>> sources;
    for (int i = 0; i < 10; ++i) {
        sources.push_back(std::make_unique<CInternalStreamSource>(camera->camera(), 0));
        sources.back()->setBufferCount(1);
        sources.back()->startGrabbing(0, kSequential);
        sources.back()->stopGrabbing();
    }
    double cpuMs = 0;
    for (auto _ : state) {
        rusage before{};
        rusage after{};
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        getrusage(RUSAGE_SELF, &after);
        const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        cpuMs += ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
    }
    state.counters["cpu_ms_per_s"] = cpuMs / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_IdleSources)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
