// The pixel loops again for CPUs with AVX2, picked at run time by kernels().
#include "ImageConvert/Src/Kernels.h"

#include <immintrin.h>

// only the functions below are built for AVX2: nothing this file shares with others is defined after this
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

namespace ImageConvert::Detail {
#define IMGCNV_KERNEL_NS Avx2
#define IMGCNV_KERNEL_SIMD
#include "ImageConvert/Src/Kernels.inc"
#undef IMGCNV_KERNEL_SIMD
#undef IMGCNV_KERNEL_NS
}  // namespace ImageConvert::Detail

#if defined(__clang__)
#pragma clang attribute pop
#endif
