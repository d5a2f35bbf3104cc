// The C interface's integer feature functions on Width, as a C caller reaches them after a unicast
// enumeration and PYX_Open: against the in-process simulator in a namespace of its own (with the GVCP
// commands each call costs, counted at the simulator) and, inside the test network
// (tools/testnet run ... -- PROGRAM), against the fake camera, whose commands a capture counts.
// Run one device per process (--benchmark_filter=Simulator or =FakeCamera): a second unicast
// enumeration may take the first camera's entry from the camera system.
#include <GenICam/PYXApi.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Support/NamespaceSimulator.h"
#include "Support/PYXUnicastHandle.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::CPYXUnicastHandle;

constexpr int kRepetitions = 5;
// Width values that both cameras take (the simulator steps by 4 from 16).
constexpr int64_t kWidths[2] = {512, 640};

// The handle of the camera at address, opened; null when a step failed.
std::unique_ptr<CPYXUnicastHandle> openByUnicast(const std::string& address)
{
    auto made = std::make_unique<CPYXUnicastHandle>(address);
    if (made->value() == nullptr || PYX_Open(made->value()) != PYX_STATUS_OK)
        return nullptr;
    return made;
}

struct SSimulator
{
    SSimulator()
    {
        if (!sim.ok()) {
            std::fprintf(stderr, "no simulator: %s\n", sim.error().c_str());
            return;
        }
        CNamespaceScope inside(sim.namespaceName());
        made = openByUnicast(sim.address());
    }
    void* handle() const { return made ? made->value() : nullptr; }

    CNamespaceSimulator sim{"10.77.0.1"};
    // declared after the simulator: closed while it still answers
    std::unique_ptr<CPYXUnicastHandle> made;
};

SSimulator& simulator()
{
    static SSimulator made;
    return made;
}

void* fakeCamera()
{
    static const std::unique_ptr<CPYXUnicastHandle> made = [] {
        const Dadad::Test::CTestNet& net = Dadad::Test::CTestNet::instance();
        return net.present() && !net.cameraIps().empty() ? openByUnicast(net.cameraIps()[0]) : nullptr;
    }();
    return made ? made->value() : nullptr;
}

// The commands the simulator handled during the loop, per call; nothing for the fake camera.
template <class Call>
void runOn(benchmark::State& state, void* handle, SSimulator* counted, Call call)
{
    if (handle == nullptr) {
        state.SkipWithError("no opened camera (the fake camera needs the test network)");
        return;
    }
    const uint64_t before = counted != nullptr ? counted->sim.simulator().stats().commands : 0;
    int64_t failures = 0;
    size_t turn = 0;
    for (auto _ : state) {
        if (call(handle, turn++) != PYX_STATUS_OK)
            ++failures;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["failures"] = static_cast<double>(failures);
    if (counted != nullptr)
        state.counters["gvcpPerCall"] =
            benchmark::Counter(static_cast<double>(counted->sim.simulator().stats().commands - before),
                               benchmark::Counter::kAvgIterations);
}

int32_t getWidth(void* handle, size_t)
{
    int64_t value = 0;
    const int32_t status = PYX_GetIntFeatureValue(handle, "Width", &value);
    benchmark::DoNotOptimize(value);
    return status;
}

int32_t setWidth(void* handle, size_t turn)
{
    return PYX_SetIntFeatureValue(handle, "Width", kWidths[turn % 2]);
}

void BM_PyxGetWidthSimulator(benchmark::State& state)
{
    runOn(state, simulator().handle(), &simulator(), getWidth);
}
BENCHMARK(BM_PyxGetWidthSimulator)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_PyxSetWidthSimulator(benchmark::State& state)
{
    runOn(state, simulator().handle(), &simulator(), setWidth);
}
BENCHMARK(BM_PyxSetWidthSimulator)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_PyxGetWidthFakeCamera(benchmark::State& state)
{
    runOn(state, fakeCamera(), nullptr, getWidth);
}
BENCHMARK(BM_PyxGetWidthFakeCamera)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_PyxSetWidthFakeCamera(benchmark::State& state)
{
    runOn(state, fakeCamera(), nullptr, setWidth);
}
BENCHMARK(BM_PyxSetWidthFakeCamera)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
