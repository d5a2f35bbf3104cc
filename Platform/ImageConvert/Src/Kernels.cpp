// The choice of the pixel loops by what the CPU reports.
#include "ImageConvert/Src/Kernels.h"

namespace ImageConvert::Detail {

const SKernels& kernels()
{
    // decided once: the CPU does not change under a running process
    static const SKernels* const s_chosen = __builtin_cpu_supports("avx2") ? &Avx2::kKernels : &Base::kKernels;
    return *s_chosen;
}

}  // namespace ImageConvert::Detail
