// Feature nodes of a connected fake camera: a cached lookup and a typed read next to the direct GenApi
// read on the same node map, and how long lookups wait while another camera builds a 1 MB node map
// (the build holds the process-wide XML load lock, which an uncached lookup takes too).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FixtureCameras.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalSystem;
using Vorna::Memory::TSharedPtr;
using Clock = std::chrono::steady_clock;

constexpr size_t kLargeXmlBytes = 1024 * 1024;
constexpr int kRepetitions = 5;
// The builder thread stops after this many connects even if the benchmark runs on.
constexpr int kMaxBuilds = 10000;

// Fixture.xml grown past bytes with integer features and their registers.
std::string largeXml(size_t bytes)
{
    std::string xml = Dadad::Test::Fixture::xml();
    std::string added;
    char node[512];
    for (int k = 0; xml.size() + added.size() < bytes; ++k) {
        std::snprintf(node, sizeof(node),
                      "<Integer Name=\"Filler%05d\"><ToolTip>Filler feature %05d, grows the description</ToolTip>"
                      "<pValue>FillerReg%05d</pValue><Min>0</Min><Max>1000</Max></Integer>\n"
                      "<IntReg Name=\"FillerReg%05d\"><Address>0x%X</Address><Length>4</Length>"
                      "<AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
                      "<Endianess>BigEndian</Endianess></IntReg>\n",
                      k, k, k, k, 0x300 + 4 * (k % 0x300));
        added += node;
    }
    xml.insert(xml.find("<Port Name=\"Device\""), added);
    return xml;
}

// The cameras every benchmark uses: "BENCH" (Fixture.xml) connected, "LARGE" (1 MB) not.
struct SCameras
{
    SCameras()
    {
        small = cameras.add("BENCH");
        large = cameras.add("LARGE", largeXml(kLargeXmlBytes));
        if (!small || !large || !small->connect(CInternalCamera::accessPermissionControl))
            std::fprintf(stderr, "the fixture camera did not connect\n");
    }
    ~SCameras()
    {
        if (small)
            small->disConnect();
    }

    CInternalSystem& system = CInternalSystem::getInstance();  // first: its log configuration
    CFixtureCameras cameras;
    TSharedPtr<CInternalCamera> small;
    TSharedPtr<CInternalCamera> large;
    // the missing-feature lookups log at 300 each: kept off standard error
    Dadad::Test::CLogCapture quiet{0};
};

SCameras& cameras()
{
    static SCameras all;
    return all;
}

void BM_CachedLookup(benchmark::State& state)
{
    const TSharedPtr<CInternalCamera>& camera = cameras().small;
    const CInternalParameterNode warm(camera, "Width");
    for (auto _ : state) {
        CInternalParameterNode node(camera, "Width");
        benchmark::DoNotOptimize(&node);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CachedLookup)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_NodeGetIntValue(benchmark::State& state)
{
    const CInternalParameterNode node(cameras().small, "Width");
    int64_t value = 0;
    for (auto _ : state) {
        node.getIntValue(value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_NodeGetIntValue)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_GenApiGetValue(benchmark::State& state)
{
    const TSharedPtr<GenApi::CNodeMapRef> nodeMap = cameras().small->getImpl()->getNodeMap();
    GenApi::CIntegerPtr width(nodeMap->_GetNode("Width"));
    for (auto _ : state)
        benchmark::DoNotOptimize(width->GetValue(false, false));
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("the same node map, no feature node");
}
BENCHMARK(BM_GenApiGetValue)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// A feature the camera lacks is never cached: every lookup searches the node map under the load lock.
void BM_UncachedLookup(benchmark::State& state)
{
    const TSharedPtr<CInternalCamera>& camera = cameras().small;
    for (auto _ : state) {
        CInternalParameterNode node(camera, "NoSuchFeature");
        benchmark::DoNotOptimize(&node);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_UncachedLookup)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// What the builder thread of the next benchmark repeats: the large camera's connect (XML copy, node
// map build, adapters) and disconnect.
void BM_ConnectLargeCamera(benchmark::State& state)
{
    const TSharedPtr<CInternalCamera>& camera = cameras().large;
    for (auto _ : state) {
        camera->connect(CInternalCamera::accessPermissionControl);
        camera->disConnect();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ConnectLargeCamera)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Lookups on the small camera while another thread keeps connecting the large one; the counters give
// the longest single lookup and the mean, in microseconds. Arg 0: a cached feature, 1: a missing one.
void BM_LookupWhileAnotherCameraBuilds(benchmark::State& state)
{
    const bool uncached = state.range(0) != 0;
    const char* const feature = uncached ? "NoSuchFeature" : "Width";
    const TSharedPtr<CInternalCamera>& small = cameras().small;
    const TSharedPtr<CInternalCamera>& large = cameras().large;
    const CInternalParameterNode warm(small, "Width");
    std::atomic<bool> stop{false};
    std::atomic<int> builds{0};
    std::thread builder([&large, &stop, &builds] {
        for (int k = 0; k < kMaxBuilds && !stop.load(); ++k) {
            large->connect(CInternalCamera::accessPermissionControl);
            large->disConnect();
            ++builds;
        }
    });
    double longestUs = 0;
    double totalUs = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        CInternalParameterNode node(small, feature);
        benchmark::DoNotOptimize(&node);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        longestUs = std::max(longestUs, us);
        totalUs += us;
    }
    stop = true;
    builder.join();
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["longest_us"] = longestUs;
    state.counters["mean_us"] = totalUs / double(state.iterations());
    state.counters["builds"] = builds.load();
    state.SetLabel(uncached ? "missing feature: takes the load lock" : "cached feature");
}
BENCHMARK(BM_LookupWhileAnotherCameraBuilds)
    ->ArgName("uncached")
    ->Arg(0)
    ->Arg(1)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    cameras();  // before the benchmarks' timers
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
