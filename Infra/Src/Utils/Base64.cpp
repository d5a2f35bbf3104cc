/*
 * Turns bytes into base64 text and back by packing three bytes into a 24-bit group of four six-bit
 * values. The reverse table is built at compile time from the alphabet string, so the two
 * directions cannot disagree. Encoding sizes its output through base64EncodeLen, while decoding
 * and base64DecodeLen both measure the input with alphabetRun. No state survives a call.
 */
#include "Infra/Src/Utils/Base64.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace Vorna {
namespace Utils {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for every other byte.
struct SDecodeTable
{
    int8_t value[256];
    constexpr SDecodeTable()
        : value()
    {
        // The terminating zero keeps its -1 because the second loop stops at 64 characters;
        // alphabetRun relies on that to end at the end of the text.
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};
constexpr SDecodeTable kDecode;

int decodedValue(char c)
{
    // Where char is signed, a byte from 0x80 up would be a negative index without the cast.
    return kDecode.value[static_cast<unsigned char>(c)];
}

size_t alphabetRun(char const* text)
{
    size_t n = 0;
    while (decodedValue(text[n]) >= 0)
        ++n;
    return n;
}

}  // namespace

int base64EncodeLen(int n)
{
    // Computed in 64 bits so that the check below sees the true size. For n = 5: (5 + 2) / 3 * 4 +
    // 1 = 9.
    const int64_t bytes = (int64_t(n < 0 ? 0 : n) + 2) / 3 * 4 + 1;
    return bytes > INT_MAX ? 0 : static_cast<int>(bytes);
}

int base64Encode(char* out, char const* in, int n)
{
    const int total = base64EncodeLen(n);
    if (total == 0)
        return 0;
    const auto* src = reinterpret_cast<const unsigned char*>(in);
    const size_t inBytes = n < 0 ? 0 : static_cast<size_t>(n);
    char* p = out;
    size_t i = 0;
    for (; i + 3 <= inBytes; i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        const uint32_t group = (uint32_t(src[i]) << 16) | (uint32_t(src[i + 1]) << 8) | src[i + 2];
        *p++ = kAlphabet[(group >> 18) & 0x3F];
        *p++ = kAlphabet[(group >> 12) & 0x3F];
        *p++ = kAlphabet[(group >> 6) & 0x3F];
        *p++ = kAlphabet[group & 0x3F];
    }
    const size_t rest = inBytes - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: a lone "M" (0x4D) gives 19 and 16, so "TQ==".
        const uint32_t group = (uint32_t(src[i]) << 16) | (rest == 2 ? uint32_t(src[i + 1]) << 8 : 0);
        *p++ = kAlphabet[(group >> 18) & 0x3F];
        *p++ = kAlphabet[(group >> 12) & 0x3F];
        *p++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        *p++ = '=';
    }
    *p = '\0';
    return total;
}

int base64DecodeLen(char const* text)
{
    // A partial group is rounded up to a whole one: "TQ==" has a run of 2 and asks for 4 bytes,
    // though decoding writes one byte and the zero.
    const int64_t bytes = (int64_t(alphabetRun(text)) + 3) / 4 * 3 + 1;
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

int base64Decode(char* out, char const* text)
{
    const size_t run = alphabetRun(text);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    size_t written = 0;
    size_t i = 0;
    for (; i + 4 <= run; i += 4) {
        // Indexes stay below run, so decodedValue cannot return -1 here.
        const uint32_t group = (uint32_t(decodedValue(text[i])) << 18) | (uint32_t(decodedValue(text[i + 1])) << 12) |
                               (uint32_t(decodedValue(text[i + 2])) << 6) | uint32_t(decodedValue(text[i + 3]));
        dst[written++] = static_cast<unsigned char>(group >> 16);
        dst[written++] = static_cast<unsigned char>(group >> 8);
        dst[written++] = static_cast<unsigned char>(group);
    }
    const size_t rest = run - i;
    // One leftover character carries six bits, too few for a byte; two give one byte and three
    // give two.
    if (rest >= 2) {
        uint32_t group = (uint32_t(decodedValue(text[i])) << 18) | (uint32_t(decodedValue(text[i + 1])) << 12);
        if (rest == 3)
            group |= uint32_t(decodedValue(text[i + 2])) << 6;
        dst[written++] = static_cast<unsigned char>(group >> 16);
        if (rest == 3)
            dst[written++] = static_cast<unsigned char>(group >> 8);
    }
    dst[written] = 0;
    return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

}  // namespace Utils
}  // namespace Vorna
