// One emission of a signal with 1, 4 and 10 attached slots (the event hub's signals have 10 slots).
#include <Infra/Signal.h>

#include <atomic>
#include <vector>

#include <benchmark/benchmark.h>

#include <Infra/SharedPtr.h>

namespace {

using Vorna::Infra::TFunction1;
using Vorna::Infra::TSignal1;
using Vorna::Memory::TSharedPtr;

// The plain sum has no synchronisation, which is enough here because BM_SignalEmit runs on one
// thread.
struct SSubscriber
{
    void onEvent(unsigned long v) { m_sum += v; }
    unsigned long m_sum = 0;
};

void BM_SignalEmit(benchmark::State& state)
{
    const int slots = static_cast<int>(state.range(0));
    const bool shared = state.range(1) != 0;
    TSignal1<unsigned long> signal(10);
    // Ownership stays in this vector through the loop, so the raw pointers attached when shared is
    // 0 remain valid while the signal emits.
    std::vector<TSharedPtr<SSubscriber>> subscribers;
    for (int i = 0; i < slots; ++i) {
        subscribers.emplace_back(new SSubscriber());
        if (shared)
            signal.attach(TFunction1<void, unsigned long>(&SSubscriber::onEvent, subscribers.back()));
        else
            signal.attach(TFunction1<void, unsigned long>(&SSubscriber::onEvent, subscribers.back().get()));
    }
    unsigned long i = 0;
    for (auto _ : state)
        signal(++i);
    // Reading one sum keeps the slot calls observable; front() needs at least one subscriber,
    // which the registered slot counts provide.
    benchmark::DoNotOptimize(subscribers.front()->m_sum);
    state.SetItemsProcessed(state.iterations());
    // One emission calls every slot, so 1000 iterations with 10 slots count as 10000 calls,
    // divided by the elapsed time.
    state.counters["calls"] = benchmark::Counter(double(state.iterations()) * slots, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SignalEmit)->ArgNames({"slots", "shared"})->ArgsProduct({{1, 4, 10}, {0, 1}});

// Emissions of one 10-slot signal from several threads at once.
struct SCountingSubscriber
{
    // Several threads may run this at once, so the addition must be atomic; relaxed order is
    // enough as nothing else depends on the sum.
    void onEvent(unsigned long v) { m_sum.fetch_add(v, std::memory_order_relaxed); }
    std::atomic<unsigned long> m_sum{0};
};

// Both members exist before the constructor body runs, so the attached addresses are valid; the
// ten subscribers fill the ten slots exactly.
struct SContendedSignal
{
    SContendedSignal()
        : signal(10)
    {
        for (SCountingSubscriber& s : subscribers)
            signal.attach(TFunction1<void, unsigned long>(&SCountingSubscriber::onEvent, &s));
    }
    TSignal1<unsigned long> signal;
    SCountingSubscriber subscribers[10];
};

void BM_SignalEmitContended(benchmark::State& state)
{
    static SContendedSignal s_shared;  // built once, before any thread emits
    for (auto _ : state)
        s_shared.signal(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignalEmitContended)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
