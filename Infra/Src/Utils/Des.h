// The DES core with key schedules held by the caller, which the exported DES routines and CTripleDes
// both run on.
#pragma once

#include <cstdint>

#include <Infra/Des.h>

namespace Vorna {
namespace Utils {
namespace Detail {

// The first, second and third key schedule of one user: 16 round keys of 2 words each.
struct SDesSchedules
{
    uint32_t schedule[3][32];
};

// The library calls these, never the exported names, so that an application defining a function of
// the same name cannot change the library's ciphers.
void desKey(const uint8_t* key, int mode, uint32_t* schedule);
void des2Key(const uint8_t* key, int mode, SDesSchedules& schedules);
void des3Key(const uint8_t* key, int mode, SDesSchedules& schedules);
void desFunc(uint32_t* block, const uint32_t* schedule);
void scrunchBytes(const uint8_t* bytes, uint32_t* words);
void unscrunWords(const uint32_t* words, uint8_t* bytes);

// Block functions over a set of schedules: des uses the first only; Ddes the three in turn on 8 bytes;
// D2des the three on 16 bytes with the word exchange between the halves.
void desBlock(const SDesSchedules& schedules, const uint8_t* in, uint8_t* out);
void ddesBlock(const SDesSchedules& schedules, const uint8_t* in, uint8_t* out);
void d2desBlock(const SDesSchedules& schedules, const uint8_t* in, uint8_t* out);

}  // namespace Detail
}  // namespace Utils
}  // namespace Vorna
