// Memory-block copy (a shared reference) and clone (a heap copy) of a 20 MB block, as of a large frame.
#include <Infra/Block.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using Vorna::Memory::CBlock;

constexpr unsigned int kBlockBytes = 20U * 1024U * 1024U;
constexpr unsigned int kFrameDescBytes = 112;

std::vector<unsigned char>& frameBytes()
{
    static std::vector<unsigned char> s_bytes(kBlockBytes, 0x5A);
    return s_bytes;
}

void BM_BlockCopy(benchmark::State& state)
{
    const CBlock block(frameBytes().data(), kBlockBytes, kFrameDescBytes, CBlock::ReleaseFunction(),
                       CBlock::ReleaseFunction());
    for (auto _ : state) {
        CBlock copy(block);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockCopy);

void BM_BlockClone(benchmark::State& state)
{
    const CBlock block(frameBytes().data(), kBlockBytes, kFrameDescBytes, CBlock::ReleaseFunction(),
                       CBlock::ReleaseFunction());
    for (auto _ : state) {
        CBlock copy = block.clone();
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlockBytes);
}
BENCHMARK(BM_BlockClone)->Unit(benchmark::kMillisecond);

// The floor a clone cannot beat: allocating and copying the same bytes directly.
void BM_MemcpyBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        unsigned char* copy = static_cast<unsigned char*>(std::malloc(kBlockBytes));
        std::memcpy(copy, frameBytes().data(), kBlockBytes);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlockBytes);
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
