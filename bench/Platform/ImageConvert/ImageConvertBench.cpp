// The image conversion layer against OpenCV on one core each, at 1920 x 1080 and 4096 x 3000, with hot
// buffers (the same ones every iteration) and cold ones (a ring larger than the caches). The repetitions of
// both are interleaved at random by default, so that a noisy machine disturbs both alike; the closing table
// gives megapixels per second and the ratio ours / OpenCV for each case.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageConvert/ImageConvert.h"
#include "Support/OpenCvBayerCodes.h"

namespace {

// A ring of cold buffers spans at least this much, well past the last-level cache.
constexpr size_t kColdBytes = size_t{256} << 20;

struct SSize
{
    uint32_t width, height;
};
const SSize kSizes[] = {{1920, 1080}, {4096, 3000}};

// One case: the source format and size, the output bytes per pixel, and the two ways of doing it.
struct SCase
{
    // Also part of the benchmark's name, so it must be unique among the cases: the closing table
    // looks results up by it.
    const char* name;
    uint32_t srcFormat;
    // Fractional for packed formats: 1.5 for two 12-bit pixels in three bytes.
    double srcBytesPerPixel;
    uint32_t dstBytesPerPixel;
    // ours / theirs: source, destination, width, height
    std::function<void(uint8_t*, uint8_t*, uint32_t, uint32_t)> ours, theirs;
};

IMGCNV_SImageDesc describe(uint32_t format, uint32_t w, uint32_t h, size_t bytes)
{
    return {w, h, 0, 0, static_cast<uint32_t>(bytes), format};
}

// The converter is a template argument, so the closure calls it directly and holds only the
// format, the pixel size and the method. The source length is a row's bytes times the height: 1920
// * 1.5 = 2880, times 1080 is 3110400.
template <IMGCNV_EErr (*F)(const unsigned char*, IMGCNV_SImageDesc*, unsigned char*, uint32_t*, uint32_t)>
auto convert(uint32_t format, double srcBytesPerPixel, uint32_t method)
{
    return [=](uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h) {
        IMGCNV_SImageDesc desc = describe(format, w, h, static_cast<size_t>(w * srcBytesPerPixel) * h);
        uint32_t length = 0;
        // A failed conversion ends the whole run, so that an early return cannot pass for a fast
        // result.
        if (F(src, &desc, dst, &length, method) != IMGCNV_OK)
            std::abort();
    };
}

// The counterpart of convert for functions that take no method. The format is fixed to Mono8, so a
// pixel is one byte.
template <IMGCNV_EErr (*F)(const unsigned char*, IMGCNV_SImageDesc*, unsigned char*, uint32_t*)>
auto transform()
{
    return [](uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h) {
        IMGCNV_SImageDesc desc = describe(IMGCNV_PIXEL_MONO8, w, h, size_t{w} * h);
        uint32_t length = 0;
        if (F(src, &desc, dst, &length) != IMGCNV_OK)
            std::abort();
    };
}

auto cvtColor(int code, int srcType, int srcCols, int dstType)
{
    return [=](uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h) {
        // The matrices wrap the caller's buffers without copying. OpenCV keeps the output buffer
        // only if its size and type already fit the result, so dstType has to match what the code
        // produces; otherwise it would allocate a new one and the timing would include that.
        const cv::Mat in(static_cast<int>(h), static_cast<int>(w) * srcCols, srcType, src);
        cv::Mat out(static_cast<int>(h), static_cast<int>(w), dstType, dst);
        cv::cvtColor(in, out, code);
    };
}

const std::vector<SCase>& cases()
{
    using namespace Dadad::Test::Image;
    const SOpenCvBayerCodes& rg = kOpenCvBayerCodes[0];
    // Static, because the registered benchmarks keep pointers to these entries until they run.
    static const std::vector<SCase> kCases = {
        {"BayerRG8ToBGR24", IMGCNV_PIXEL_BAYER_RG8, 1, 3,
         convert<IMGCNV_ConvertToBGR24_Ex>(IMGCNV_PIXEL_BAYER_RG8, 1, IMGCNV_BAYER_BILINEAR),
         cvtColor(rg.bgr, CV_8UC1, 1, CV_8UC3)},
        {"BayerRG8ToMono8", IMGCNV_PIXEL_BAYER_RG8, 1, 1,
         convert<IMGCNV_ConvertToMono8_Ex>(IMGCNV_PIXEL_BAYER_RG8, 1, IMGCNV_BAYER_BILINEAR),
         cvtColor(rg.gray, CV_8UC1, 1, CV_8UC1)},
        {"BayerRG8EdgeAwareToBGR24", IMGCNV_PIXEL_BAYER_RG8, 1, 3,
         convert<IMGCNV_ConvertToBGR24_Ex>(IMGCNV_PIXEL_BAYER_RG8, 1, IMGCNV_BAYER_EDGE_AWARE),
         cvtColor(rg.bgrEa, CV_8UC1, 1, CV_8UC3)},
        {"Mono8ToBGRA32", IMGCNV_PIXEL_MONO8, 1, 4, convert<IMGCNV_ConvertToBGRA32_Ex>(IMGCNV_PIXEL_MONO8, 1, 0),
         cvtColor(cv::COLOR_GRAY2BGRA, CV_8UC1, 1, CV_8UC4)},
        {"Yuv422UyvyToBGR24", IMGCNV_PIXEL_YUV422_8_UYVY, 2, 3,
         convert<IMGCNV_ConvertToBGR24_Ex>(IMGCNV_PIXEL_YUV422_8_UYVY, 2, 0),
         cvtColor(cv::COLOR_YUV2BGR_UYVY, CV_8UC2, 1, CV_8UC3)},
        {"Mono8Rotate90", IMGCNV_PIXEL_MONO8, 1, 1, transform<IMGCNV_RotationToAngle90>(),
         [](uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h) {
             const cv::Mat in(static_cast<int>(h), static_cast<int>(w), CV_8UC1, src);
             // Rows and columns are swapped for the quarter turn: 1920 x 1080 becomes 1080 wide
             // and 1920 high.
             cv::Mat out(static_cast<int>(w), static_cast<int>(h), CV_8UC1, dst);
             cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
         }},
        {"Mono8FlipVertical", IMGCNV_PIXEL_MONO8, 1, 1, transform<IMGCNV_FlipToVertical>(),
         [](uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h) {
             const cv::Mat in(static_cast<int>(h), static_cast<int>(w), CV_8UC1, src);
             cv::Mat out(static_cast<int>(h), static_cast<int>(w), CV_8UC1, dst);
             // Code 0 flips around the horizontal axis, so the top row changes places with the
             // bottom one.
             cv::flip(in, out, 0);
         }},
        {"Mono8FlipHorizontal", IMGCNV_PIXEL_MONO8, 1, 1, transform<IMGCNV_FlipToHorizontal>(),
         [](uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h) {
             const cv::Mat in(static_cast<int>(h), static_cast<int>(w), CV_8UC1, src);
             cv::Mat out(static_cast<int>(h), static_cast<int>(w), CV_8UC1, dst);
             // Code 1 flips around the vertical axis, so each row is reversed.
             cv::flip(in, out, 1);
         }},
        // against copying the source once: the least any unpacking must cost
        {"Mono12PackedToMono8", IMGCNV_PIXEL_MONO12_PACKED, 1.5, 1,
         convert<IMGCNV_ConvertToMono8_Ex>(IMGCNV_PIXEL_MONO12_PACKED, 1.5, 0),
         [](uint8_t* src, uint8_t* dst, uint32_t w, uint32_t h) { std::memcpy(dst, src, size_t{w} * h * 3 / 2); }},
    };
    return kCases;
}

// Buffers of one case and size: one pair when hot, a ring of pairs past the caches when cold.
struct SBuffers
{
    // Entries with the same index form a pair, so both vectors must have the same length.
    std::vector<std::vector<uint8_t>> src, dst;
};

SBuffers makeBuffers(const SCase& c, const SSize& size, bool cold)
{
    const size_t pixels = size_t{size.width} * size.height;
    // Rounded down per row and then multiplied by the height, the same way as in convert, so that
    // the buffer holds exactly the length described to the converter.
    const size_t srcBytes = static_cast<size_t>(size.width * c.srcBytesPerPixel) * size.height;
    // memcpy of a packed source writes srcBytes into the destination
    const size_t dstBytes = std::max(pixels * c.dstBytesPerPixel, srcBytes);
    // The added one makes up for the rounding down, so the ring spans at least kColdBytes.
    // BayerRG8ToBGR24 at 1920 x 1080 takes 2073600 + 6220800 bytes a pair, and 268435456 / 8294400
    // gives 32, so 33 pairs. The minimum of two keeps a cold run from reusing one pair.
    const size_t count = cold ? std::max<size_t>(2, kColdBytes / (srcBytes + dstBytes) + 1) : 1;
    SBuffers buffers;
    // A fixed seed gives both sides the same pixels in each run, so data-dependent work such as
    // edge detection is comparable.
    std::mt19937_64 random(1);
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> src(srcBytes);
        for (size_t at = 0; at < srcBytes; at += 8) {
            const uint64_t bits = random();
            // The last step copies only the bytes that remain when srcBytes is not a multiple of
            // eight.
            std::memcpy(src.data() + at, &bits, std::min<size_t>(8, srcBytes - at));
        }
        buffers.src.push_back(std::move(src));
        // Filling with zeros touches the pages now, so the first conversion is not charged for
        // page faults.
        buffers.dst.emplace_back(dstBytes, 0);
    }
    return buffers;
}

void BM_Case(benchmark::State& state, const SCase* c, SSize size, bool cold, bool ours)
{
    SBuffers buffers = makeBuffers(*c, size, cold);
    const auto& run = ours ? c->ours : c->theirs;
    size_t next = 0;
    for (auto _ : state) {
        run(buffers.src[next].data(), buffers.dst[next].data(), size.width, size.height);
        // Together with the memory clobber this keeps the compiler from dropping writes to a
        // buffer that nobody reads.
        benchmark::DoNotOptimize(buffers.dst[next].data());
        benchmark::ClobberMemory();
        // With one hot pair the index stays 0; cold runs go round the ring, so a pair comes back
        // only after all the others.
        next = (next + 1) % buffers.src.size();
    }
    const double megapixels = static_cast<double>(size.width) * size.height / 1e6;
    // The counter holds the megapixels of one iteration; the library multiplies it by the
    // iterations and divides by the time. At 1920 x 1080 one iteration is 2.0736 megapixels.
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Used both to register a benchmark and to find its result, so the two always agree. An example is
// BM_Mono8FlipVertical/1920x1080/hot/ours.
std::string caseName(const SCase& c, const SSize& size, bool cold, bool ours)
{
    return std::string("BM_") + c.name + "/" + std::to_string(size.width) + "x" + std::to_string(size.height) +
           (cold ? "/cold" : "/hot") + (ours ? "/ours" : "/opencv");
}

// Keeps the mean MP/s of each benchmark for the closing table.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // The five repetitions also yield a median and a spread; those are passed over, or
            // they would overwrite the mean under the same name.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
                auto it = run.counters.find("MP/s");
                if (it != run.counters.end())
                    m_means[run.run_name.function_name] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\n%-48s %12s %12s %8s\n", "case", "ours MP/s", "OpenCV MP/s", "ratio");
        for (const SCase& c : cases()) {
            for (const SSize& size : kSizes) {
                for (bool cold : {false, true}) {
                    auto ours = m_means.find(caseName(c, size, cold, true));
                    auto theirs = m_means.find(caseName(c, size, cold, false));
                    // A filter on the command line can leave out one side or both, and then there
                    // is no ratio to print.
                    if (ours == m_means.end() || theirs == m_means.end())
                        continue;
                    const std::string name = caseName(c, size, cold, true);
                    // Cuts the five characters of "/ours", as the row stands for both sides.
                    std::printf("%-48s %12.1f %12.1f %8.2f\n", name.substr(0, name.size() - 5).c_str(), ours->second,
                                theirs->second, ours->second / theirs->second);
                }
            }
        }
    }

private:
    std::map<std::string, double> m_means;
};

}  // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    for (const SCase& c : cases())
        for (const SSize& size : kSizes)
            for (bool cold : {false, true})
                for (bool ours : {true, false})
                    benchmark::RegisterBenchmark(caseName(c, size, cold, ours).c_str(), BM_Case, &c, size, cold, ours)
                        ->Unit(benchmark::kMillisecond)
                        ->Repetitions(5)
                        ->ReportAggregatesOnly(true)
                        ->UseRealTime();
    // interleaved repetitions unless the caller chose; flags given later win
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, ahead of the caller's flags. The argument list points
    // into the string interleave, which therefore has to live until Initialize has read it.
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, since the means are collected while the reporter receives the
    // results.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
