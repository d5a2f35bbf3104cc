// Argument and size checks shared by the conversions and the rotations.
#pragma once

#include <cstdint>

#include "ImageConvert/ImageConvert.h"

namespace ImageConvert::Detail {

// Where the lines of a checked source lie.
struct SLayout
{
    uint64_t stride = 0;  // line bytes and padding x
};

// Whether pParam's data size covers height lines of lineBytes and padding x each, then padding y, computed
// without overflow for any u32 inputs; fills layout when it does.
bool sourceFits(const IMGCNV_SImageDesc& desc, uint64_t lineBytes, SLayout& layout);

// width x rows x bytesPerPixel when it fits the u32 output length, else 0.
uint32_t outputLength(uint32_t width, uint64_t rows, uint32_t bytesPerPixel);

}  // namespace ImageConvert::Detail
