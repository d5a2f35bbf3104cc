// The recording layer at 1920 x 1080 and the default quality: frames per second and process CPU time per
// frame (the encoder works on threads of its own, so the CPU counter covers the whole process), and the
// time closeRecord takes to flush the frames the encoder still holds. A recording runs at 30 frames per
// second sustained when fps stays above 30.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Platform/VideoRecord/Recording.h"
#include "VideoRecord/VideoRecord.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr float kRate = 30.0f;
// a ring of moving frames, so that the encoder sees motion, not one picture repeated
constexpr uint32_t kRingFrames = 16;
// frames fed before closeRecord is timed: more than the encoder's look-ahead and threads hold
constexpr uint32_t kFramesBeforeClose = 90;

namespace Video = Dadad::Test::Video;

std::vector<std::vector<uint8_t>> makeRing(uint32_t channels)
{
    std::vector<std::vector<uint8_t>> ring;
    for (uint32_t n = 0; n < kRingFrames; ++n)
        ring.push_back(Video::gradient(kWidth, kHeight, channels, 6 * n));
    return ring;
}

std::string videoPath()
{
    return "/tmp/dadad-video-bench-" + std::to_string(getpid()) + ".mp4";
}

double processCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

RECORD_HANDLE openBenchRecording(const std::string& path)
{
    RECORD_HANDLE handle = nullptr;
    return Video::openVideo(path, kWidth, kHeight, RECORD_FORMAT_MP4, handle, RECORD_DEFAULT_QUALITY, kRate) ==
                   RECORD_OK
               ? handle
               : nullptr;
}

void BM_EncodeFrame(benchmark::State& state, uint32_t pixelFormat, uint32_t channels)
{
    const std::vector<std::vector<uint8_t>> ring = makeRing(channels);
    const std::string path = videoPath();
    RECORD_HANDLE handle = openBenchRecording(path);
    if (handle == nullptr) {
        state.SkipWithError("openRecord failed");
        return;
    }
    uint32_t next = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Video::inputFrame(handle, ring[next++ % kRingFrames], pixelFormat));
    }
    const double cpuSeconds = processCpuSeconds() - cpuBefore;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = 1e3 * cpuSeconds / double(state.iterations());
    closeRecord(handle);
    std::remove(path.c_str());
}

void BM_CloseRecord(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> ring = makeRing(1);
    const std::string path = videoPath();
    for (auto _ : state) {
        RECORD_HANDLE handle = openBenchRecording(path);
        if (handle == nullptr) {
            state.SkipWithError("openRecord failed");
            return;
        }
        for (uint32_t n = 0; n < kFramesBeforeClose; ++n)
            Video::inputFrame(handle, ring[n % kRingFrames], Video::kMono8);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(closeRecord(handle));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(BM_EncodeFrame, Mono8_1080p, Video::kMono8, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_EncodeFrame, RGB8_1080p, Video::kRgb8, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0)
    ->Repetitions(5);
BENCHMARK(BM_CloseRecord)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5);
BENCHMARK_MAIN();
