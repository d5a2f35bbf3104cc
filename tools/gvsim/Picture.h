// The simulator's default image: a picture a person can read, still a pure function of block id and
// offset, so that a receiver checks every byte of it. A diagonal gradient, a bar that moves with the block
// id and the block id in digits at the top left; colour formats take a colour gradient and Bayer formats
// the same colour picture sampled as their filter pattern, so that demosaicing gives it back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dadad::Gvsim {

struct SPictureGeometry
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelFormat = 0;  // PFNC; an unknown one is drawn as its bytes per pixel of grey
};

// Byte `offset` of block `blockId`'s image; bytes past width x height pixels are 0.
uint8_t pictureByte(const SPictureGeometry& geometry, uint64_t blockId, uint64_t offset);
// Bytes [offset, offset + bytes) of the image into out.
void fillPicture(const SPictureGeometry& geometry, uint64_t blockId, uint64_t offset, uint8_t* out, size_t bytes);

}  // namespace Dadad::Gvsim
