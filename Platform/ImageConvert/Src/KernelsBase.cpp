// The pixel loops for baseline x86-64.
#include "ImageConvert/Src/Kernels.h"

namespace ImageConvert::Detail {
#define IMGCNV_KERNEL_NS Base
#include "ImageConvert/Src/Kernels.inc"
#undef IMGCNV_KERNEL_NS
}  // namespace ImageConvert::Detail
