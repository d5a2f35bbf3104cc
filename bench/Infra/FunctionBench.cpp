// The call of a delegate of each kind, against a direct virtual call.
#include <Infra/Function.h>

#include <benchmark/benchmark.h>

#include <Infra/SharedPtr.h>

namespace {

using Vorna::Infra::TFunction1;
using Vorna::Memory::TSharedPtr;

// The virtual and the plain member do the same addition, so a difference in the timings comes from
// the way of calling.
struct SSink
{
    virtual ~SSink() = default;
    virtual void take(unsigned long v) { m_sum += v; }
    void plain(unsigned long v) { m_sum += v; }
    unsigned long m_sum = 0;
};

unsigned long g_sum = 0;
void freeTake(unsigned long v)
{
    g_sum += v;
}

void BM_DelegateCall(benchmark::State& state)
{
    // The sinks are static because the library calls this function several times while it settles
    // on an iteration count.
    static SSink s_sink;
    static TSharedPtr<SSink> s_shared(new SSink());
    TFunction1<void, unsigned long> f;
    // The delegate is chosen before the timed loop, so neither the switch nor the binding is
    // measured.
    switch (state.range(0)) {
    case 0:
        f = TFunction1<void, unsigned long>(&SSink::take, s_shared);
        break;
    case 1:
        f = TFunction1<void, unsigned long>(&SSink::plain, &s_sink);
        break;
    default:
        f = TFunction1<void, unsigned long>(&freeTake);
        break;
    }
    unsigned long i = 0;
    for (auto _ : state)
        f(++i);
    // Using all three sums keeps the compiler from dropping the additions, whichever kind ran.
    benchmark::DoNotOptimize(s_sink.m_sum + s_shared->m_sum + g_sum);
    state.SetItemsProcessed(state.iterations());
}
// kind 0: shared object (virtual member), 1: raw object, 2: free function
BENCHMARK(BM_DelegateCall)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

void BM_DirectVirtualCall(benchmark::State& state)
{
    SSink sink;
    // The volatile pointer is read anew for each call, so the compiler cannot tell the object's
    // type and call take directly.
    SSink* volatile target = &sink;
    unsigned long i = 0;
    for (auto _ : state)
        target->take(++i);
    benchmark::DoNotOptimize(sink.m_sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectVirtualCall);

void BM_DelegateCopy(benchmark::State& state)
{
    TSharedPtr<SSink> shared(new SSink());
    const TFunction1<void, unsigned long> f(&SSink::take, shared);
    for (auto _ : state) {
        // Both the making and the destruction of the copy fall into the timed part.
        TFunction1<void, unsigned long> copy(f);
        benchmark::DoNotOptimize(&copy);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelegateCopy);

}  // namespace

BENCHMARK_MAIN();
