// Semaphore ping-pong between two threads: one round trip is two posts and two waits.
#include <Infra/Semaphore.h>

#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

namespace {

using Vorna::Infra::CSemaphore;

void BM_SemaphorePingPong(benchmark::State& state)
{
    CSemaphore ping(0);
    CSemaphore pong(0);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.pend();
            if (stop.load())
                break;
            pong.post();
        }
    });
    for (auto _ : state) {
        ping.post();
        pong.pend();
    }
    stop = true;
    ping.post();
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime()->MeasureProcessCPUTime();

// Uncontended post and timed pend on one thread.
void BM_SemaphorePostPend(benchmark::State& state)
{
    CSemaphore s(0);
    for (auto _ : state) {
        s.post();
        benchmark::DoNotOptimize(s.pend(10u));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SemaphorePostPend);

}  // namespace

BENCHMARK_MAIN();
