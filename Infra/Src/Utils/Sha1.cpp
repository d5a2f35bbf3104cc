/*
 * Computes SHA-1 digests, both for CSha1 and for the exported C functions, which run the same
 * Detail routines. A context goes through sha1Init, any number of sha1Update calls and one
 * sha1Final; input collects in its 64-byte buffer and SHA1Guts folds each full block into the five
 * state words. CSha1 follows that order itself, stores the digest when final() or hex() first asks
 * for it, and begins a new context when more data is fed.
 */
#include "Infra/Src/Utils/Sha1.h"

#include <algorithm>
#include <cstring>

#include "Infra/Src/Utils/Digest.h"

namespace Vorna {
namespace Utils {

namespace Detail {

namespace {

uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// One 64-byte block into the state.
void SHA1Guts(SHA1Context* context, const uint8_t* block)
{
    uint32_t w[80];
    // Words are read high byte first on any host: 01 02 03 04 gives 0x01020304.
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
               uint32_t(block[4 * i + 3]);
    // Each later word depends on earlier ones, so the 80 words are filled in rising order.
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3],
             e = context->state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f = 0, k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t next = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = next;
    }
    // The working values are added to the old state, not stored over it, which chains each block
    // to those before.
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
    context->state[4] += e;
}

}  // namespace

void sha1Init(SHA1Context* context)
{
    context->bitCount = 0;
    context->bufferedBytes = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
}

void sha1Update(SHA1Context* context, const uint8_t* data, uint32_t length)
{
    if (data == nullptr)
        return;
    bool compressed = false;
    context->bitCount += uint64_t(length) << 3;
    while (length > 0) {
        const uint32_t room = 64 - context->bufferedBytes;
        const uint32_t take = std::min(room, length);
        std::memcpy(context->buffer + context->bufferedBytes, data, take);
        context->bufferedBytes += take;
        data += take;
        length -= take;
        // Compressing as soon as the buffer fills keeps bufferedBytes below 64 between calls, so
        // room is never 0.
        if (context->bufferedBytes == 64) {
            SHA1Guts(context, context->buffer);
            context->bufferedBytes = 0;
            compressed = true;
        }
    }
    // SHA1Guts leaves message words and working values on the stack
    if (compressed)
        burnStack(388);
}

void sha1Final(SHA1Context* context, uint8_t* digest)
{
    uint8_t count[8];
    // Taken before padding, since sha1Update adds the padding to bitCount; the high byte goes
    // first.
    for (int i = 0; i < 8; ++i)
        count[i] = static_cast<uint8_t>(context->bitCount >> (56 - 8 * i));
    static const uint8_t kPadding[64] = {0x80};
    // Fills up to 56 bytes modulo 64 so that the count ends a block: 3 buffered bytes need 53
    // more, 60 need 60.
    const uint32_t padBytes = context->bufferedBytes < 56 ? 56 - context->bufferedBytes : 120 - context->bufferedBytes;
    sha1Update(context, kPadding, padBytes);
    sha1Update(context, count, 8);
    if (digest != nullptr) {
        for (int i = 0; i < 20; ++i)
            digest[i] = static_cast<uint8_t>(context->state[i / 4] >> (24 - 8 * (i % 4)));
    }
}

// Not inlined and not a tail call, so that each step clears a frame of its own below the caller's.
__attribute__((noinline)) void burnStack(int byteCount)
{
    // volatile keeps the stores, which nothing reads, from being optimised away.
    volatile unsigned char area[128];
    for (size_t i = 0; i < sizeof(area); ++i)
        area[i] = 0;
    byteCount -= static_cast<int>(sizeof(area));
    // Each level clears 128 bytes: 388 leaves 260, 132, 4 and then -124, so four levels run.
    if (byteCount > 0)
        burnStack(byteCount);
    // Using area after the recursive call keeps this frame alive during it, so the next level gets
    // different stack.
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

}  // namespace Detail

struct CSha1::Impl
{
    SHA1Context ctx;
    unsigned char digest[kDigestBytes];
    bool finished;
};

CSha1::CSha1()
    : m_impl(new Impl())
{
    Detail::sha1Init(&m_impl->ctx);
}

CSha1::~CSha1() = default;

void CSha1::update(unsigned char const* data, unsigned long n)
{
    if (data == nullptr || n == 0)
        return;
    // Assigning a fresh Impl also clears the old digest and the finished flag.
    if (m_impl->finished) {
        *m_impl = Impl();
        Detail::sha1Init(&m_impl->ctx);
    }
    Detail::updateInSlices(data, n, [this](unsigned char const* slice, uint32_t sliceBytes) {
        Detail::sha1Update(&m_impl->ctx, slice, sliceBytes);
    });
}

void CSha1::final(unsigned char* out, unsigned long outBytes)
{
    if (!m_impl->finished) {
        Detail::sha1Final(&m_impl->ctx, m_impl->digest);
        m_impl->finished = true;
    }
    if (out != nullptr)
        std::memcpy(out, m_impl->digest, std::min(outBytes, kDigestBytes));
}

void CSha1::hex(char* out, unsigned long outBytes)
{
    final(nullptr, 0);
    if (out == nullptr)
        return;
    Detail::digestToHex(m_impl->digest, kHexChars, out, outBytes);
}

}  // namespace Utils
}  // namespace Vorna

// The exported entry points: thin forwards, so calls inside the library never go through these names.
extern "C" {

DADAD_API void SHA1Init(SHA1Context* context)
{
    Vorna::Utils::Detail::sha1Init(context);
}

DADAD_API void SHA1Update(SHA1Context* context, const uint8_t* data, uint32_t length)
{
    Vorna::Utils::Detail::sha1Update(context, data, length);
}

DADAD_API void SHA1Final(SHA1Context* context, uint8_t* digest)
{
    Vorna::Utils::Detail::sha1Final(context, digest);
}

// Even a count of 0 or less clears one area of 128 bytes.
DADAD_API void burnStack(int byteCount)
{
    Vorna::Utils::Detail::burnStack(byteCount);
}

}  // extern "C"
