/* The register memory both evaluators read: a byte that depends only on the address and a seed
   (seed 0: every byte zero; kGenapidiffAllOnes: every byte 0xFF, so that presence and availability
   bits read as set). C, so that the C side of the tool reads exactly the same bytes. */
#pragma once

#include <stdint.h>

#define kGenapidiffAllOnes 0xFFFFFFFFu

static inline uint8_t genapidiffPatternByte(uint32_t seed, uint64_t address)
{
    if (seed == 0)
        return 0;
    if (seed == kGenapidiffAllOnes)
        return 0xFF;
    uint64_t x = address * 0x9E3779B97F4A7C15ULL ^ (uint64_t)seed * 0xD1B54A32D192ED03ULL;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    return (uint8_t)(x >> 56);
}
