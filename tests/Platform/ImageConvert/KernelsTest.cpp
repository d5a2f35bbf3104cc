// The baseline pixel loops, which this machine's dispatch may never pick, against the wider ones that the
// conversion tests prove.
#include "ImageConvert/Src/Kernels.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace ImageConvert::Detail;

const EDest kDests[] = {EDest::kMono8, EDest::kRgb24, EDest::kBgr24, EDest::kBgra32};
// widths below, at and past the 16-pixel blocks
const uint32_t kWidths[] = {1, 2, 5, 16, 17, 18, 33, 50};

// The generator comes by reference so that successive calls continue one sequence; a copy would
// hand the same bytes to each call. The tests seed it with a constant, which makes a failure
// repeatable.
std::vector<uint8_t> randomBytes(size_t n, std::mt19937& random)
{
    std::vector<uint8_t> bytes(n);
    for (uint8_t& v : bytes)
        v = static_cast<uint8_t>(random());
    return bytes;
}

TEST(KernelsTest, BaselineLinesEqualTheWiderOnes)
{
    // This has to come before the first use of Avx2::kKernels, whose instructions would end the
    // process on a CPU without them.
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here: the conversion tests run the baseline loops themselves";
    const ESource kSources[] = {ESource::kMono8,  ESource::kMono10, ESource::kMono12, ESource::kMonoPacked,
                                ESource::kMono4p, ESource::kRgb8,   ESource::kYuv411, ESource::kUyvy,
                                ESource::kYuyv,   ESource::kUyv};
    std::mt19937 random(13);
    for (ESource source : kSources) {
        for (EDest dest : kDests) {
            for (uint32_t width : kWidths) {
                // The trace gives the enumerators as numbers, since the buffers printed by a
                // failed comparison do not tell which combination produced them.
                SCOPED_TRACE("source " + std::to_string(static_cast<int>(source)) + " dest " +
                             std::to_string(static_cast<int>(dest)) + " width " + std::to_string(width));
                // The source gets four bytes per pixel and 8 to spare, whatever its format: 12
                // bytes for width 1, 208 for width 50.
                const std::vector<uint8_t> src = randomBytes(width * 4 + 8, random);
                // Both buffers have room for BGRA32 and start as zeros. A narrower destination
                // leaves a tail that is compared too: kMono8 at width 5 fills 5 of 20 bytes, so a
                // stray write by one loop into the other 15 shows as a difference.
                std::vector<uint8_t> base(width * 4, 0), wide(width * 4, 0);
                Base::kKernels.line(source, src.data(), width, dest, base.data());
                Avx2::kKernels.line(source, src.data(), width, dest, wide.data());
                EXPECT_EQ(base, wide);
            }
        }
    }
}

TEST(KernelsTest, BaselineBayerEqualsTheWiderOne)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here: the conversion tests run the baseline loops themselves";
    std::mt19937 random(17);
    for (EPhase phase : {EPhase::kRG, EPhase::kGB, EPhase::kBG}) {
        for (EMethod method : {EMethod::kBilinear, EMethod::kNearest, EMethod::kEdgeAware}) {
            for (EDest dest : kDests) {
                for (uint32_t width : kWidths) {
                    SCOPED_TRACE("phase " + std::to_string(static_cast<int>(phase)) + " method " +
                                 std::to_string(static_cast<int>(method)) + " dest " +
                                 std::to_string(static_cast<int>(dest)) + " width " + std::to_string(width));
                    // Three lines are the fewest that give a top border, a bottom border and one
                    // line with neighbours on both sides.
                    const uint32_t height = 3;
                    const std::vector<uint8_t> plane = randomBytes(size_t{width} * height, random);
                    // The zeroed room past a narrow result is compared as well, as in the line
                    // test.
                    std::vector<uint8_t> base(size_t{width} * height * 4, 0), wide(base.size(), 0);
                    // One job serves both calls and only job.out changes between them, so a
                    // difference can't come from the setup. It holds bare pointers, so plane, base
                    // and wide have to outlive the calls.
                    SBayerJob job;
                    job.plane = plane.data();
                    // The lines of the plane follow each other without padding, so the stride is
                    // the width.
                    job.stride = width;
                    job.width = width;
                    job.height = height;
                    job.phase = phase;
                    job.method = method;
                    job.dest = dest;
                    job.out = base.data();
                    Base::kKernels.bayer(job);
                    job.out = wide.data();
                    Avx2::kKernels.bayer(job);
                    EXPECT_EQ(base, wide);
                }
            }
        }
    }
}

}  // namespace
