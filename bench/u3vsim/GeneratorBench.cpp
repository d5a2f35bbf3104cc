// The emulated camera's stream generator on one core: whole frames (leader, payload cut as the SIRM
// says, trailer) read from its stream endpoint into a buffer prepared before timing, either in one
// transfer per block, as into a kernel module's frame buffer, or in 64 KiB transfers, as a user-space
// engine's URBs take them. The figures are the generator's own cost: the pattern fill and the
// transfer bookkeeping.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "u3vsim/Camera.h"
#include "u3vsim/Gencp.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

namespace {

using namespace Dadad::U3vsim;

constexpr uint32_t kTransferSize = 0x344000;
constexpr std::chrono::milliseconds kWait{1000};

void writeRegister(CCamera& camera, uint64_t address, uint32_t value)
{
    std::vector<uint8_t> data(4);
    putLe32(data.data(), value);
    const std::vector<uint8_t> command = makeWriteMem(1, address, data, 0);
    camera.controlOut(command.data(), command.size());
}

// A streaming camera of the given payload, free running as fast as it is read.
std::unique_ptr<CCamera> streamingCamera(uint32_t width, uint32_t height)
{
    SConfig config;
    config.width = width;
    config.height = height;
    auto camera = std::make_unique<CCamera>(config);
    const uint64_t payload = uint64_t(width) * height;
    const uint64_t rest = payload % kTransferSize;
    const std::pair<uint64_t, uint32_t> writes[] = {
        {Sirm::MaxLeaderSize, 512},
        {Sirm::PayloadTransferSize, kTransferSize},
        {Sirm::PayloadTransferCount, static_cast<uint32_t>(payload / kTransferSize)},
        {Sirm::FinalTransfer1Size, static_cast<uint32_t>(rest - rest % 512)},
        {Sirm::FinalTransfer2Size, static_cast<uint32_t>(rest % 512)},
        {Sirm::MaxTrailerSize, 512},
        {Sirm::Control, 1}};
    for (const auto& [offset, value] : writes)
        writeRegister(*camera, Map::Sirm + offset, value);
    writeRegister(*camera, Map::AcquisitionStart, 1);
    return camera;
}

// Reads one frame, leader to trailer; its payload bytes. A payload that ends on a whole packet runs on
// into the trailer within one transfer, as on the bus.
uint64_t readFrame(CCamera& camera, std::vector<uint8_t>& buffer, size_t transferBytes, uint64_t expected)
{
    uint64_t payload = 0;
    for (int transfers = 0; transfers < 100000; ++transfers) {
        const size_t room = std::min(transferBytes, buffer.size() - payload);
        const STransfer got = camera.streamIn(buffer.data() + payload, room, kWait);
        if (got.status != ETransferStatus::Ok || got.bytes == 0)
            return 0;
        const uint32_t magic = got.bytes >= 4 ? getLe32(buffer.data() + payload) : 0;
        if (magic == Stream::kTrailerMagic)
            return payload;
        if (magic == Stream::kLeaderMagic)
            continue;
        payload += got.bytes;
        if (payload > expected && getLe32(buffer.data() + expected) == Stream::kTrailerMagic)
            return expected;
    }
    return 0;
}

void BM_GeneratorFill(benchmark::State& state)
{
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const size_t transferBytes = state.range(2) == 0 ? SIZE_MAX : static_cast<size_t>(state.range(2));
    const auto camera = streamingCamera(width, height);
    std::vector<uint8_t> buffer(uint64_t(width) * height + 4096);
    const uint64_t expected = uint64_t(width) * height;
    readFrame(*camera, buffer, transferBytes, expected);  // the buffer's first touch stays out of the figures
    uint64_t bytes = 0;
    int64_t failed = 0;
    for (auto _ : state) {
        const uint64_t payload = readFrame(*camera, buffer, transferBytes, expected);
        failed += payload == expected ? 0 : 1;
        bytes += payload;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed_frames"] = double(failed);
}
// 64 KiB (256 x 256 Mono8) and 10 MB (4000 x 2500) frames; 0: one transfer per block
BENCHMARK(BM_GeneratorFill)
    ->ArgNames({"width", "height", "transfer"})
    ->Args({256, 256, 0})
    ->Args({4000, 2500, 0})
    ->Args({256, 256, 65536})
    ->Args({4000, 2500, 65536})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
