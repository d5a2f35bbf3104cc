// The pixel loops again for CPUs with AVX2, picked at run time by kernels().
#include "ImageConvert/Src/Kernels.h"

// only the functions below are built for AVX2: nothing this file shares with others is defined after this
#pragma GCC target("avx2")

namespace ImageConvert::Detail {
#define IMGCNV_KERNEL_NS Avx2
#include "ImageConvert/Src/Kernels.inc"
#undef IMGCNV_KERNEL_NS
}  // namespace ImageConvert::Detail
