// Message-queue send and receive with 0, 512 and 1023 messages already queued.
#include <Infra/MsgQue.h>

#include <benchmark/benchmark.h>

#include <Infra/SharedPtr.h>

namespace {

using Vorna::Memory::TSharedPtr;
using Vorna::Utils::TMsgQue;

// One send and one receive per iteration on a queue kept at the given depth.
void BM_MsgQueSendReceive(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    TMsgQue<int> queue;
    for (int i = 0; i < depth; ++i)
        queue.sendMessage(i, 0);
    int message = 0;
    for (auto _ : state) {
        queue.sendMessage(message, 0);
        queue.receiveMessage(message);
    }
    benchmark::DoNotOptimize(message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MsgQueSendReceive)->ArgName("depth")->Arg(0)->Arg(512)->Arg(1023);

// The same with the event hub's kind of message, a shared pointer.
void BM_MsgQueSendReceiveShared(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    TMsgQue<TSharedPtr<int>> queue;
    const TSharedPtr<int> payload(new int(1));
    for (int i = 0; i < depth; ++i)
        queue.sendMessage(payload, 0);
    TSharedPtr<int> message;
    for (auto _ : state) {
        queue.sendMessage(payload, 0);
        queue.receiveMessage(message);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MsgQueSendReceiveShared)->ArgName("depth")->Arg(0)->Arg(512)->Arg(1023);

// A full queue refusing a message.
void BM_MsgQueSendToFull(benchmark::State& state)
{
    TMsgQue<int> queue;
    for (int i = 0; i < 1024; ++i)
        queue.sendMessage(i, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.sendMessage(1, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MsgQueSendToFull);

}  // namespace

BENCHMARK_MAIN();
