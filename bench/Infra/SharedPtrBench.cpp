// Shared-pointer copies and weak locks, on one thread and with several threads sharing one control block.
#include <Infra/SharedPtr.h>

#include <benchmark/benchmark.h>

namespace {

using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;

// The function-local static is built once, on the first call, even when several benchmark threads
// arrive together, so they all contend on one reference count.
TSharedPtr<int>& sharedObject()
{
    static TSharedPtr<int> s_object(new int(1));
    return s_object;
}

void BM_SharedPtrCopy(benchmark::State& state)
{
    const TSharedPtr<int>& source = sharedObject();
    for (auto _ : state) {
        // The copy dies at the end of the iteration, so each pass times one acquire and one
        // release; the static's own reference keeps the count above zero.
        TSharedPtr<int> copy(source);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedPtrCopy)->ThreadRange(1, 8)->UseRealTime();

void BM_WeakPtrLock(benchmark::State& state)
{
    const TWeakPtr<int> weak(sharedObject());
    for (auto _ : state) {
        TSharedPtr<int> locked = weak.lock();
        benchmark::DoNotOptimize(locked.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WeakPtrLock)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
