// The pixel loops again for CPUs with AVX2, picked at run time by kernels().
#include "ImageConvert/Src/Kernels.h"

#include <immintrin.h>

// only the functions below are built for AVX2: nothing this file shares with others is defined after this
#pragma GCC target("avx2")

namespace ImageConvert::Detail {
#define IMGCNV_KERNEL_NS Avx2
#define IMGCNV_KERNEL_SIMD
#include "ImageConvert/Src/Kernels.inc"
#undef IMGCNV_KERNEL_SIMD
#undef IMGCNV_KERNEL_NS
}  // namespace ImageConvert::Detail
