// The time the transport's message thread spends per message-channel event: the hub's handler as the
// GigE Vision device calls it (camera lookup, the node map's event adapter, both emissions) for the
// simulator's camera, and simulator events end to end through the real device. The simulator runs in a
// network namespace of the benchmark's own (needs root).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalEventManager.h"
#include "Support/EventFactoryTestPeer.h"
#include "Support/EventRecorder.h"
#include "Support/NamespaceSimulator.h"
#include "Support/SystemCameras.h"

namespace {

using Vorna::GenICam::CEventFactoryTestPeer;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::EventSignals;
using Vorna::GenICam::SMsgChannelArg;
using Vorna::Memory::TSharedPtr;
using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 5;
constexpr auto kDeliveryBound = std::chrono::seconds(30);
constexpr uint16_t kEventId = 0x9001;

struct SCounter
{
    void on(const SMsgChannelArg& /*arg*/) { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int64_t> calls{0};
};

// The simulator in a namespace of the benchmark's own, connected through the real GigE Vision device.
struct SSimulator
{
    SSimulator()
    {
        if (!sim.ok())
            return;
        Dadad::Test::CNamespaceScope inside(sim.namespaceName());
        camera = Dadad::Test::findByUnicast(sim.address());
        if (!camera || !camera->connect(CInternalCamera::accessPermissionControl))
            camera.reset();
    }
    ~SSimulator()
    {
        if (camera)
            camera->disConnect();
    }
    Dadad::Test::CNamespaceSimulator sim{"10.77.0.1"};
    TSharedPtr<CInternalCamera> camera;
};

// The message thread's share per event: the hub's handler as the device calls it (camera lookup, the
// node map's event adapter, both emissions) for the simulator's camera; and simulator events end to end.
void BM_MessageThreadPerEvent(benchmark::State& state)
{
    static SSimulator simulator;
    if (!simulator.camera) {
        state.SkipWithError("no simulator camera (needs root for a namespace)");
        return;
    }
    const bool endToEnd = state.range(0) != 0;
    SCounter counter;
    Vorna::GenICam::CInternalEventManager events(simulator.camera);
    const Vorna::GenICam::CInternalEventManager::MsgChannelProc onMessage(&SCounter::on, &counter);
    if (!events.subscribeMsgChannel(onMessage)) {
        state.SkipWithError("subscription failed");
        return;
    }
    const TSharedPtr<EventSignals> signals =
        CEventFactoryTestPeer::entry(simulator.camera->getImpl()->getTLDeviceWrapWptr());
    Dadad::Test::SStandardEventEntry entry;
    int64_t sent = 0;
    for (auto _ : state) {
        if (endToEnd) {
            // one at a time: the simulator waits for each acknowledge
            if (!simulator.sim.simulator().fireEvent(kEventId)) {
                state.SkipWithError("fireEvent failed");
                break;
            }
            const Clock::time_point until = Clock::now() + kDeliveryBound;
            while (counter.calls.load() <= sent && Clock::now() < until)
                std::this_thread::yield();
        } else {
            signals->message->msgEventNotify(entry.param);
        }
        ++sent;
    }
    events.unsubscribeMsgChannel(onMessage);
    state.SetItemsProcessed(sent);
    state.SetLabel(endToEnd ? "simulator event to subscriber" : "handler on the message thread");
}
BENCHMARK(BM_MessageThreadPerEvent)
    ->ArgName("end_to_end")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
