// The pixel loops of the conversion layer, compiled once per instruction set, and the choice among them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ImageConvert::Detail {

enum class EDest : uint8_t
{
    kMono8,
    kRgb24,
    kBgr24,
    kBgra32
};

// Every non-Bayer source, and the sample layouts of the Bayer ones (kMono8 .. kMono4p).
enum class ESource : uint8_t
{
    kMono8,
    kMono10,
    kMono12,
    kMonoPacked,
    kMono4p,
    kRgb8,
    kYuv411,
    kUyvy,
    kYuyv,
    kUyv
};

// The colours of the first two pixels of the first line.
enum class EPhase : uint8_t
{
    kRG,
    kGB,
    kBG
};

enum class EMethod : uint8_t
{
    kBilinear,
    kNearest,
    kEdgeAware
};

// One 8-bit Bayer plane to height output lines (the caller adds the repeated line of an odd height).
struct SBayerJob
{
    const uint8_t* plane = nullptr;
    size_t stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    EPhase phase = EPhase::kRG;
    EMethod method = EMethod::kBilinear;
    EDest dest = EDest::kMono8;
    uint8_t* out = nullptr;
};

// Kernels are plain loops over memory the caller checked: they never fail.
struct SKernels
{
    void (*bayer)(const SBayerJob& job);
    // One source line of width pixels to one tightly packed destination line.
    void (*line)(ESource source, const uint8_t* src, uint32_t width, EDest dest, uint8_t* dst);
};

namespace Base {
extern const SKernels kKernels;
}
namespace Avx2 {
extern const SKernels kKernels;
}

// The widest set this CPU runs, chosen at the first call.
const SKernels& kernels();

}  // namespace ImageConvert::Detail
