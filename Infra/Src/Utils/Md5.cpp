/*
 * Computes MD5 digests for CMd5. MD5_Update gathers input into 64-byte blocks and passes each full
 * one to MD5Transform, which mixes it into the four state words; MD5_Final pads through MD5_Update
 * and writes the state out. CMd5 keeps the context and the finished digest: final() runs MD5_Final
 * only once and hex() reads the stored result, while feeding more data after either starts afresh.
 */
#include "Infra/Src/Utils/Md5.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Infra/Src/Utils/Digest.h"

namespace Vorna {
namespace Utils {

namespace {

struct MD5_CTX
{
    uint32_t state[4];
    uint32_t count[2];  // bits fed, low word first
    unsigned char buffer[64];
};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// One row per round, one column per step modulo 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie in 1 to 31, as a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

void MD5Init(MD5_CTX* ctx)
{
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void MD5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t x[16];
    // Words are built low byte first whatever the host's byte order: 01 02 03 04 gives 0x04030201.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) | (uint32_t(block[4 * i + 2]) << 16) |
               (uint32_t(block[4 * i + 3]) << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f = 0;
        int k = 0;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Each round reads all 16 words in its own order; this one starts 1, 6, 11, 0.
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const uint32_t next = b + rotl(a + f + x[k] + kSine[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5_Update(MD5_CTX* ctx, const unsigned char* input, unsigned int len)
{
    if (input == nullptr)
        return;
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    const uint32_t bits = len << 3;
    ctx->count[0] += bits;
    // A sum below its addend has wrapped, so carry into the high word.
    if (ctx->count[0] < bits)
        ++ctx->count[1];
    // These are the three bits lost by len << 3: 2^29 bytes add 0 to the low word and 1 here.
    ctx->count[1] += len >> 29;

    const unsigned int partLen = 64 - index;
    unsigned int i = 0;
    if (len >= partLen) {
        std::memcpy(&ctx->buffer[index], input, partLen);
        MD5Transform(ctx->state, ctx->buffer);
        // Further whole blocks are hashed straight from input, without passing through the buffer.
        for (i = partLen; i + 63 < len; i += 64)
            MD5Transform(ctx->state, &input[i]);
        index = 0;
    }
    std::memcpy(&ctx->buffer[index], &input[i], len - i);
}

void MD5_Final(unsigned char digest[16], MD5_CTX* ctx)
{
    unsigned char bits[8];
    // The length is saved before padding, because MD5_Update counts the padding too.
    for (int i = 0; i < 8; ++i)
        bits[i] = static_cast<unsigned char>(ctx->count[i / 4] >> (8 * (i % 4)));
    static const unsigned char kPadding[64] = {0x80};
    const unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving 8 for the length: 3 buffered bytes take 53, while 60
    // take 60 and spill into another block.
    MD5_Update(ctx, kPadding, index < 56 ? 56 - index : 120 - index);
    MD5_Update(ctx, bits, 8);
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(ctx->state[i / 4] >> (8 * (i % 4)));
    // The context cannot be continued after this, so the digest has to be kept outside it.
    std::memset(ctx, 0, sizeof(*ctx));
}

}  // namespace

struct CMd5::Impl
{
    MD5_CTX ctx;
    unsigned char digest[kDigestBytes];
    // Set while digest is valid and ctx is spent.
    bool finished;
};

CMd5::CMd5()
    : m_impl(new Impl())
{
    init();
}

CMd5::~CMd5() = default;

void CMd5::init()
{
    m_impl->finished = false;
    std::memset(m_impl->digest, 0, sizeof(m_impl->digest));
    MD5Init(&m_impl->ctx);
}

void CMd5::update(unsigned char const* data, unsigned long n)
{
    if (data == nullptr || n == 0)
        return;
    if (m_impl->finished)
        init();
    Detail::updateInSlices(data, n, [this](unsigned char const* slice, uint32_t sliceBytes) {
        MD5_Update(&m_impl->ctx, slice, sliceBytes);
    });
}

void CMd5::final(unsigned char* out, unsigned long outBytes)
{
    if (!m_impl->finished) {
        MD5_Final(m_impl->digest, &m_impl->ctx);
        m_impl->finished = true;
    }
    if (out != nullptr)
        std::memcpy(out, m_impl->digest, std::min(outBytes, kDigestBytes));
}

void CMd5::hex(char* out, unsigned long outBytes)
{
    // Finishes the digest if needed without copying it out.
    final(nullptr, 0);
    if (out == nullptr)
        return;
    Detail::digestToHex(m_impl->digest, kHexChars, out, outBytes);
}

}  // namespace Utils
}  // namespace Vorna
