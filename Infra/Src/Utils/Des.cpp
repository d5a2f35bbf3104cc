/*
 * Runs DES on 8-byte blocks, once or three times over, together with 16 and 24 byte variants that
 * mix neighbouring blocks, and derives keys from text. Key setup expands a key into round-key
 * schedules whose order already fixes encryption or decryption, so the block routines take no
 * direction. The exported C functions share one process-wide set of schedules, which has to be
 * loaded before a block is processed with it. Key derivation works on local schedules instead and
 * starts from a default key kept under a mutex.
 */
#include "Infra/Src/Utils/Des.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <Infra/Mutex.h>

namespace Vorna {
namespace Utils {
namespace Detail {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Bit numbers count from 1 at the most significant bit, as the standard's tables do.
constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7,
};
constexpr uint8_t kPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};
// Bits 8, 16 and so on up to 64 do not occur here, so the lowest bit of each key byte has no
// influence on the schedule.
constexpr uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4,
};
// The first 24 entries pick from the C half (bits 1 to 28), the last 24 from the D half (29 to
// 56).
constexpr uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};
// The rotations add up to 28, a full turn of each 28-bit half.
constexpr uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of 16 values laid end to end, so a value sits at row * 16 + column.
constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

// Output bit i (numbered from 1 at the top of outBits) is input bit table[i - 1] of inBits.
constexpr uint64_t permute(uint64_t in, const uint8_t* table, int outBits, int inBits)
{
    // The first table entry ends up as the top output bit. inBits must be the true width of the
    // input: bit 14 of a 56-bit value is reached by a shift of 42.
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i)
        out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
    return out;
}

// Inverse of the initial permutation, derived from it. The first entry there is 58, so table[57]
// becomes 1 and output bit 58 takes input bit 1.
struct SFinalPermutation
{
    uint8_t table[64];
    constexpr SFinalPermutation()
        : table()
    {
        for (int i = 0; i < 64; ++i)
            table[kInitialPermutation[i] - 1] = static_cast<uint8_t>(i + 1);
    }
};
constexpr SFinalPermutation kFinal;

// Each S-box followed by the permutation P, indexed by the box's six input bits.
struct SSpTables
{
    uint32_t sp[8][64];
    constexpr SSpTables()
        : sp()
    {
        for (int box = 0; box < 8; ++box) {
            for (int x = 0; x < 64; ++x) {
                // The outer two of the six bits choose the row, the inner four the column. For x =
                // 45 (binary 101101) the row is 3 and the column 6.
                const int row = ((x >> 4) & 2) | (x & 1);
                const int column = (x >> 1) & 0xF;
                // Box 0 fills the top four bits and box 7 the lowest four. As the permutation only
                // moves bits, the entries of different boxes never overlap.
                const uint64_t placed = uint64_t(kSBox[box][row * 16 + column]) << (28 - 4 * box);
                sp[box][x] = static_cast<uint32_t>(permute(placed, kPermutation, 32, 32));
            }
        }
    }
};
constexpr SSpTables kSp;

// n has to lie between 1 and 31, since n = 0 would shift a 32-bit value by 32, which is undefined.
uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// The cipher function f of one round. The schedule's two words hold the six-bit round-key groups of
// the odd S-boxes (1, 3, 5, 7) and of the even ones, one per byte; rotating R right by 3 and left by 1
// lines its expansion up with the same bytes.
uint32_t roundFunction(uint32_t r, uint32_t oddKeys, uint32_t evenKeys)
{
    // After the rotation the top byte holds bits 30, 31, 32, 1, 2, 3, 4 and 5 of R, and its low
    // six are the input of S-box 1. The upper two bits of each byte belong to other boxes, which
    // is why the lookups mask with 0x3F.
    const uint32_t odd = rotr(r, 3) ^ oddKeys;
    const uint32_t even = rotr(r, 31) ^ evenKeys;
    return kSp.sp[0][(odd >> 24) & 0x3F] | kSp.sp[2][(odd >> 16) & 0x3F] | kSp.sp[4][(odd >> 8) & 0x3F] |
           kSp.sp[6][odd & 0x3F] | kSp.sp[1][(even >> 24) & 0x3F] | kSp.sp[3][(even >> 16) & 0x3F] |
           kSp.sp[5][(even >> 8) & 0x3F] | kSp.sp[7][even & 0x3F];
}

}  // namespace

// Expands 8 key bytes into 16 pairs of words, one pair per round, in the layout roundFunction
// reads. A mode other than DADAD_DES_DECRYPT is treated as encryption.
void desKey(const uint8_t* key, int mode, uint32_t* schedule)
{
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | key[i];
    const uint64_t cd = permute(k, kPermutedChoice1, 56, 64);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0xFFFFFFF;
    uint32_t d = static_cast<uint32_t>(cd) & 0xFFFFFFF;
    for (int round = 0; round < 16; ++round) {
        const int n = kRotations[round];
        // Rotation within 28 bits: the bits pushed out at the top return at the bottom, and the
        // mask drops their copies above bit 27.
        c = ((c << n) | (c >> (28 - n))) & 0xFFFFFFF;
        d = ((d << n) | (d >> (28 - n))) & 0xFFFFFFF;
        const uint64_t k48 = permute((uint64_t(c) << 28) | d, kPermutedChoice2, 48, 56);
        uint32_t group[8];
        for (int j = 0; j < 8; ++j)
            group[j] = static_cast<uint32_t>(k48 >> (42 - 6 * j)) & 0x3F;
        // Decryption uses the same round keys in reverse, so round 0 goes to slot 15 and desFunc
        // can run its one loop for both directions.
        const int slot = mode == DADAD_DES_DECRYPT ? 15 - round : round;
        schedule[2 * slot] = (group[0] << 24) | (group[2] << 16) | (group[4] << 8) | group[6];
        schedule[2 * slot + 1] = (group[1] << 24) | (group[3] << 16) | (group[5] << 8) | group[7];
    }
}

// Expands a 16-byte key for three passes: first half, second half in the opposite direction, first
// half again. If both halves are equal, two passes cancel and the result is single DES.
void des2Key(const uint8_t* key, int mode, SDesSchedules& schedules)
{
    const int opposite = mode == DADAD_DES_DECRYPT ? DADAD_DES_ENCRYPT : DADAD_DES_DECRYPT;
    desKey(key, mode, schedules.schedule[0]);
    desKey(key + 8, opposite, schedules.schedule[1]);
    std::memcpy(schedules.schedule[2], schedules.schedule[0], sizeof(schedules.schedule[0]));
}

void des3Key(const uint8_t* key, int mode, SDesSchedules& schedules)
{
    // Undoing the three passes means starting with the last key part, so both the order of the
    // parts and each direction are reversed.
    if (mode == DADAD_DES_DECRYPT) {
        desKey(key + 16, DADAD_DES_DECRYPT, schedules.schedule[0]);
        desKey(key + 8, DADAD_DES_ENCRYPT, schedules.schedule[1]);
        desKey(key, DADAD_DES_DECRYPT, schedules.schedule[2]);
    } else {
        desKey(key, DADAD_DES_ENCRYPT, schedules.schedule[0]);
        desKey(key + 8, DADAD_DES_DECRYPT, schedules.schedule[1]);
        desKey(key + 16, DADAD_DES_ENCRYPT, schedules.schedule[2]);
    }
}

// Transforms one block in place, block[0] holding its first four bytes. The schedule decides
// whether this encrypts or decrypts.
void desFunc(uint32_t* block, const uint32_t* schedule)
{
    const uint64_t in = permute((uint64_t(block[0]) << 32) | block[1], kInitialPermutation, 64, 64);
    uint32_t left = static_cast<uint32_t>(in >> 32);
    uint32_t right = static_cast<uint32_t>(in);
    for (int round = 0; round < 16; ++round) {
        const uint32_t next = left ^ roundFunction(right, schedule[2 * round], schedule[2 * round + 1]);
        left = right;
        right = next;
    }
    // The halves are joined right first, which cancels the exchange of the last round. Without
    // this, the reversed schedule would not restore the input.
    const uint64_t out = permute((uint64_t(right) << 32) | left, kFinal.table, 64, 64);
    block[0] = static_cast<uint32_t>(out >> 32);
    block[1] = static_cast<uint32_t>(out);
}

// Big-endian regardless of the host: bytes 01 23 45 67 become the word 0x01234567.
void scrunchBytes(const uint8_t* bytes, uint32_t* words)
{
    for (int w = 0; w < 2; ++w)
        words[w] = (uint32_t(bytes[4 * w]) << 24) | (uint32_t(bytes[4 * w + 1]) << 16) |
                   (uint32_t(bytes[4 * w + 2]) << 8) | uint32_t(bytes[4 * w + 3]);
}

void unscrunWords(const uint32_t* words, uint8_t* bytes)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
}

void desBlock(const SDesSchedules& schedules, const uint8_t* in, uint8_t* out)
{
    uint32_t block[2];
    // The whole block is read before anything is written, so in and out may be the same buffer.
    scrunchBytes(in, block);
    desFunc(block, schedules.schedule[0]);
    unscrunWords(block, out);
}

void ddesBlock(const SDesSchedules& schedules, const uint8_t* in, uint8_t* out)
{
    uint32_t block[2];
    scrunchBytes(in, block);
    // The passes run in stored order; des2Key and des3Key have already arranged the schedules for
    // the chosen direction.
    for (const uint32_t* schedule : schedules.schedule)
        desFunc(block, schedule);
    unscrunWords(block, out);
}

namespace {

// Blocks side by side through the three schedules; after the first and the second, the right word of
// each block is exchanged with the left word of the next.
template <int Blocks>
void chainedBlocks(const SDesSchedules& schedules, const uint8_t* in, uint8_t* out)
{
    uint32_t words[2 * Blocks];
    for (int b = 0; b < Blocks; ++b)
        scrunchBytes(in + 8 * b, words + 2 * b);
    for (int s = 0; s < 3; ++s) {
        for (int b = 0; b < Blocks; ++b)
            desFunc(words + 2 * b, schedules.schedule[s]);
        if (s < 2) {
            // With three blocks this swaps words 1 and 2, then 3 and 4, leaving 0 and 5 in place.
            // The exchange is its own inverse, so schedules built for decryption undo the
            // encryption.
            for (int b = 0; b + 1 < Blocks; ++b)
                std::swap(words[2 * b + 1], words[2 * b + 2]);
        }
    }
    for (int b = 0; b < Blocks; ++b)
        unscrunWords(words + 2 * b, out + 8 * b);
}

constexpr uint8_t kDocumentedDefaultKey[24] = {
    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
    0x76, 0x54, 0x32, 0x10, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67,
};

// The default key of the key derivation, a setting callers may replace.
class CDefaultKey
{
public:
    static CDefaultKey& instance()
    {
        static CDefaultKey s_key;
        return s_key;
    }
    // null restores the documented default
    void set(const uint8_t* key)
    {
        // Reads 24 bytes from a non-null key. Copying under the lock keeps get from seeing a
        // half-replaced key.
        Guard lock(m_mutex);
        std::memcpy(m_key, key != nullptr ? key : kDocumentedDefaultKey, sizeof(m_key));
    }
    void get(uint8_t* key) const
    {
        Guard lock(m_mutex);
        std::memcpy(key, m_key, sizeof(m_key));
    }

private:
    CDefaultKey() { std::memcpy(m_key, kDocumentedDefaultKey, sizeof(m_key)); }
    mutable Infra::CMutex m_mutex;
    uint8_t m_key[24];  // guarded by m_mutex
};

// Output of keyBytes (8, 16 or 24) from text. Works on schedules of its own, so the process-wide ones
// stay as they were.
void deriveKey(char* text, uint8_t* out, size_t keyBytes)
{
    uint8_t base[24];
    // A private copy taken once, so a default key replaced meanwhile does not affect a derivation
    // already running.
    CDefaultKey::instance().get(base);
    SDesSchedules schedules;
    if (keyBytes == 24)
        des3Key(base, DADAD_DES_ENCRYPT, schedules);
    else
        des2Key(base, DADAD_DES_ENCRYPT, schedules);
    // The output starts as the leading keyBytes of the default key, and the text is then mixed
    // into it.
    std::memcpy(out, base, keyBytes);

    auto* p = reinterpret_cast<uint8_t*>(text);
    // Running the body before the test means that null or empty text still gets one pass, yielding
    // the encrypted default key. With keyBytes 16, a text of 20 characters takes two passes, of 16
    // and 4 characters, the second continuing from the result of the first.
    do {
        for (size_t i = 0; i < keyBytes && p != nullptr && *p != 0; ++i, ++p) {
            // The top bit of each character is dropped. Characters are zeroed as they are
            // consumed, so text must be writable and no longer holds its contents afterwards.
            out[i] ^= static_cast<uint8_t>(*p & 0x7F);
            *p = 0;
        }
        if (keyBytes == 8)
            ddesBlock(schedules, out, out);
        else if (keyBytes == 16)
            chainedBlocks<2>(schedules, out, out);
        else
            chainedBlocks<3>(schedules, out, out);
    } while (p != nullptr && *p != 0);
}

}  // namespace

// Takes and writes 16 bytes, unlike the 8 of ddesBlock.
void d2desBlock(const SDesSchedules& schedules, const uint8_t* in, uint8_t* out)
{
    chainedBlocks<2>(schedules, in, out);
}

}  // namespace Detail
}  // namespace Utils
}  // namespace Vorna

namespace {

using Vorna::Utils::Detail::SDesSchedules;

// The schedules of the exported routines; unguarded, as documented: their callers serialise.
SDesSchedules g_desSchedules;

}  // namespace

extern "C" {

// Replaces only the first schedule. The other two keep their earlier contents, so Ddes and D2des
// need des2key, des3key or use3key again afterwards.
DADAD_API void deskey(const unsigned char* key, int mode)
{
    Vorna::Utils::Detail::desKey(key, mode, g_desSchedules.schedule[0]);
}

// Loads a schedule saved by cpkey without expanding the key again; the direction is part of the
// saved data.
DADAD_API void usekey(const uint32_t* schedule)
{
    std::memcpy(g_desSchedules.schedule[0], schedule, sizeof(g_desSchedules.schedule[0]));
}

DADAD_API void cpkey(uint32_t* schedule)
{
    std::memcpy(schedule, g_desSchedules.schedule[0], sizeof(g_desSchedules.schedule[0]));
}

// Uses the first schedule alone, so after des3key in decrypt mode it works with the third part of
// that key.
DADAD_API void des(const unsigned char* in, unsigned char* out)
{
    Vorna::Utils::Detail::desBlock(g_desSchedules, in, out);
}

// Reads 16 key bytes and replaces the three schedules, including the one des uses.
DADAD_API void des2key(const unsigned char* key, int mode)
{
    Vorna::Utils::Detail::des2Key(key, mode, g_desSchedules);
}

DADAD_API void des3key(const unsigned char* key, int mode)
{
    Vorna::Utils::Detail::des3Key(key, mode, g_desSchedules);
}

// Counterpart of cp3key: the three schedules lie one after another in the caller's array, in the
// order the passes run.
DADAD_API void use3key(const uint32_t* schedules)
{
    std::memcpy(g_desSchedules.schedule, schedules, sizeof(g_desSchedules.schedule));
}

DADAD_API void cp3key(uint32_t* schedules)
{
    std::memcpy(schedules, g_desSchedules.schedule, sizeof(g_desSchedules.schedule));
}

DADAD_API void Ddes(const unsigned char* in, unsigned char* out)
{
    Vorna::Utils::Detail::ddesBlock(g_desSchedules, in, out);
}

DADAD_API void D2des(const unsigned char* in, unsigned char* out)
{
    Vorna::Utils::Detail::d2desBlock(g_desSchedules, in, out);
}

DADAD_API void scrunch(const unsigned char* bytes, uint32_t* words)
{
    Vorna::Utils::Detail::scrunchBytes(bytes, words);
}

DADAD_API void unscrun(const uint32_t* words, unsigned char* bytes)
{
    Vorna::Utils::Detail::unscrunWords(words, bytes);
}

// Works with the schedule passed in and leaves the process-wide ones alone.
DADAD_API void desfunc(uint32_t* block, const uint32_t* schedule)
{
    Vorna::Utils::Detail::desFunc(block, schedule);
}

// Writes 8 key bytes and erases text while reading it. The result depends on the current default
// key, so the same text gives another key after desSetDefaultKey.
DADAD_API void makekey(char* text, unsigned char* key)
{
    Vorna::Utils::Detail::deriveKey(text, key, 8);
}

DADAD_API void make2key(char* text, unsigned char* key)
{
    Vorna::Utils::Detail::deriveKey(text, key, 16);
}

DADAD_API void make3key(char* text, unsigned char* key)
{
    Vorna::Utils::Detail::deriveKey(text, key, 24);
}

// Reads 24 bytes, or restores the documented default when key is null; later makekey, make2key and
// make3key calls start from it.
DADAD_API void desSetDefaultKey(const unsigned char* key)
{
    Vorna::Utils::Detail::CDefaultKey::instance().set(key);
}

DADAD_API void desGetDefaultKey(unsigned char* key)
{
    Vorna::Utils::Detail::CDefaultKey::instance().get(key);
}

}  // extern "C"
