// The event hub: events per second through each kind, from the transport's handler to 1 and 10
// subscribers, for a connected fake camera, and how many of a burst of 2000 parameter updates are
// dropped. (The message thread's time per simulator event is EventFactorySimulatorBench.)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "Support/EventFactoryTestPeer.h"
#include "Support/EventRecorder.h"
#include "Support/FixtureCameras.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Vorna::GenICam::CEventFactory;
using Vorna::GenICam::CEventFactoryTestPeer;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::EventSignals;
using Vorna::GenICam::SConnectArg;
using Vorna::GenICam::SMsgChannelArg;
using Vorna::GenICam::SParamUpdataArg;
using Vorna::GenICam::SStreamArg;
using Vorna::Infra::CString;
using Vorna::Infra::TFunction1;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;
using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 5;
// Events sent per iteration: below the queues' capacity, so that none is dropped.
constexpr int kBatch = 512;
constexpr int kBurst = 2000;
// Limits each wait, so that a lost event ends the wait instead of hanging the benchmark.
constexpr auto kDeliveryBound = std::chrono::seconds(30);

// Counts calls; ten of them make ten distinct subscribers.
struct SCounter
{
    // A template, so that the same counter type can subscribe to each kind of event argument.
    // Relaxed order is enough because only the number of calls is read, and no other data is
    // published through it.
    template <class Arg>
    void on(const Arg& /*arg*/)
    {
        calls.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int64_t> calls{0};
};

// The calls of all counters together reach target, within a bound.
bool waitCalls(const std::vector<std::unique_ptr<SCounter>>& counters, int64_t target)
{
    // The counters are read one after another while calls may still arrive. They only grow, so the
    // sum can lag behind the true total but never exceed it, and reaching target is conclusive.
    const Clock::time_point until = Clock::now() + kDeliveryBound;
    for (;;) {
        int64_t sum = 0;
        for (const auto& counter : counters)
            sum += counter->calls.load(std::memory_order_relaxed);
        if (sum >= target)
            return true;
        if (Clock::now() > until)
            return false;
        std::this_thread::yield();
    }
}

// The connected fake camera "EVB" with its hub entry.
struct SFixture
{
    SFixture()
    {
        // A failed add or connect leaves signals null, which both benchmarks test before they use
        // the fixture.
        camera = cameras.add("EVB");
        if (!camera || !camera->connect(CInternalCamera::accessPermissionControl))
            return;
        device = camera->getImpl()->getTLDeviceWrapWptr();
        SCounter warm;
        // Subscribes and unsubscribes once before the hub entry is looked up. The counter is a
        // local, so its subscription must be gone before the constructor returns.
        CEventFactory::instance()->attach(device,
                                          TFunction1<void, const SConnectArg&>(&SCounter::on<SConnectArg>, &warm));
        CEventFactory::instance()->detach(device,
                                          TFunction1<void, const SConnectArg&>(&SCounter::on<SConnectArg>, &warm));
        signals = CEventFactoryTestPeer::entry(device);
    }
    // Declared first and therefore destroyed last, after the entry, the weak pointer and the
    // camera taken from it.
    CFixtureCameras cameras;
    TSharedPtr<CInternalCamera> camera;
    TWeakPtr<CTLDeviceWrap> device;
    TSharedPtr<EventSignals> signals;
};

SFixture& fixture()
{
    static SFixture instance;
    return instance;
}

// The values are passed as benchmark arguments and also index the table in kindName, so the two
// orders must stay in step.
enum EKind
{
    kindConnect = 0,
    kindStream = 1,
    kindMessage = 2,
    kindParamUpdate = 3,
};

const char* kindName(int kind)
{
    static const char* const names[] = {"connection (cameraState)", "stream (streamEvtTranspond)",
                                        "message channel (caller's thread)", "parameter update (proc)"};
    return names[kind];
}

template <class Arg>
void attachAll(std::vector<std::unique_ptr<SCounter>>& counters, bool on)
{
    for (const auto& counter : counters) {
        // Built from the same method and counter for both calls, so that the detach names the
        // subscription made by the attach.
        const TFunction1<void, const Arg&> f(&SCounter::on<Arg>, counter.get());
        if (on)
            CEventFactory::instance()->attach(fixture().device, f);
        else
            CEventFactory::instance()->detach(fixture().device, f);
    }
}

void attachKind(int kind, std::vector<std::unique_ptr<SCounter>>& counters, bool on)
{
    switch (kind) {
    case kindConnect:
        attachAll<SConnectArg>(counters, on);
        break;
    case kindStream:
        attachAll<SStreamArg>(counters, on);
        break;
    case kindMessage:
        attachAll<SMsgChannelArg>(counters, on);
        break;
    default:
        attachAll<SParamUpdataArg>(counters, on);
        break;
    }
}

// Each iteration sends one batch and waits until all subscribers have received it, so the measured
// time covers delivery as well as sending. The counters are never reset and the target is
// cumulative: with 10 subscribers the third iteration waits for 3 * 512 * 10 = 15360 calls.
void BM_EventsThroughEachKind(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int subscribers = static_cast<int>(state.range(1));
    SFixture& f = fixture();
    if (!f.signals) {
        state.SkipWithError("no connected fake camera");
        return;
    }
    std::vector<std::unique_ptr<SCounter>> counters;
    for (int i = 0; i < subscribers; ++i)
        counters.push_back(std::make_unique<SCounter>());
    attachKind(kind, counters, true);
    // built outside the loop
    const TSharedPtr<Vorna::GenICam::SLinkInbox> link = CEventFactoryTestPeer::linkInbox(*f.signals);
    const TSharedPtr<Vorna::GenICam::SStreamInbox> stream = CEventFactoryTestPeer::streamInbox(*f.signals);
    const std::string connected = "connected";
    Dadad::Test::SStandardEventEntry entry;
    TVector<CString> names;
    names.push_back(CString("Width"));
    int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            switch (kind) {
            case kindConnect:
                link->notifyLinkEvt(connected);
                break;
            case kindStream:
                stream->notifyStreamEvt(0, 0, Vorna::STACK_EVENT_FRAME, Vorna::STACK_STREAM_FRAME_DELIVERED,
                                        static_cast<unsigned long>(i), 0);
                break;
            case kindMessage:
                f.signals->message->msgEventNotify(entry.param);
                break;
            default:
                CEventFactory::instance()->paramUpdateNotify(f.device, names);
                break;
            }
        }
        sent += kBatch;
        // Waiting here after each batch also keeps the backlog to at most kBatch events, which the
        // queues can hold.
        if (!waitCalls(counters, sent * subscribers)) {
            state.SkipWithError("events were lost");
            // Leaves the loop rather than the function, so that the detach below still runs before
            // the counters are destroyed.
            break;
        }
    }
    attachKind(kind, counters, false);
    state.SetItemsProcessed(sent);
    // Counts events sent, not calls made: one event to 10 subscribers is still one. kIsRate
    // divides the total by the elapsed time.
    state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.SetLabel(kindName(kind));
}
// Runs four kinds with two subscriber counts, eight combinations in all. Real time is used because
// queued events are delivered on other threads, whose work the CPU time of this thread would not
// show.
BENCHMARK(BM_EventsThroughEachKind)
    ->ArgNames({"kind", "subscribers"})
    ->ArgsProduct({{kindConnect, kindStream, kindMessage, kindParamUpdate}, {1, 10}})
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// Sends each burst without pacing, lets the queue drain, then sends a marker and waits for it.
// Whatever the subscriber did not count was dropped: 3 bursts with 5400 updates delivered give
// (6000 - 5400) / 3 = 200 per burst.
void BM_BurstOfParameterUpdatesDrops(benchmark::State& state)
{
    SFixture& f = fixture();
    if (!f.signals) {
        state.SkipWithError("no connected fake camera");
        return;
    }
    // Counts the burst's updates; the end marker, sent once the queue has room, closes a burst.
    struct SBurstCounter
    {
        void on(const SParamUpdataArg& arg)
        {
            // Only an update with the single name "end" is a marker; it is counted apart so that
            // it does not hide a dropped update.
            if (arg.names.size() == 1 && std::string(arg.names[0].c_str()) == "end")
                ends.fetch_add(1);
            else
                calls.fetch_add(1);
        }
        std::atomic<int64_t> calls{0};
        std::atomic<int64_t> ends{0};
    } counter;
    const TFunction1<void, const SParamUpdataArg&> onUpdate(&SBurstCounter::on, &counter);
    CEventFactory::instance()->attach(f.device, onUpdate);
    TVector<CString> names;
    names.push_back(CString("Width"));
    TVector<CString> end;
    end.push_back(CString("end"));
    int64_t bursts = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            CEventFactory::instance()->paramUpdateNotify(f.device, names);
        // One deadline, set after the burst is sent, serves both waits below. When it passes, the
        // loops simply end and updates not yet delivered count as dropped.
        const Clock::time_point until = Clock::now() + kDeliveryBound;
        // A marker sent straight after the burst could meet a full queue and be dropped itself.
        while (CEventFactoryTestPeer::queuedParamUpdates() > 0 && Clock::now() < until)
            std::this_thread::yield();
        CEventFactory::instance()->paramUpdateNotify(f.device, end);
        ++bursts;
        // ends accumulates over the whole run, so it is compared with the number of bursts so far,
        // not with 1.
        while (counter.ends.load() < bursts && Clock::now() < until)
            std::this_thread::yield();
    }
    // Comes before the final read of the counts, and before counter, a local, goes out of scope.
    CEventFactory::instance()->detach(f.device, onUpdate);
    const int64_t delivered = counter.calls.load();
    state.counters["dropped_per_burst"] =
        bursts > 0 ? static_cast<double>(bursts * kBurst - delivered) / static_cast<double>(bursts) : 0;
    // Includes the dropped updates but not the markers, so the item rate is that of sending, not
    // of delivery.
    state.SetItemsProcessed(bursts * kBurst);
}
BENCHMARK(BM_BurstOfParameterUpdatesDrops)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // The first call builds the static fixture, so connecting the camera is not charged to the
    // first benchmark.
    fixture();  // before the benchmarks' timers
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
