/*
 * Turns a digest's bytes into hexadecimal text, cut to the caller's buffer.
 */
#include "Infra/Src/Utils/Digest.h"

namespace Vorna {
namespace Utils {
namespace Detail {

void digestToHex(const unsigned char* digest, unsigned long hexChars, char* out, unsigned long outBytes)
{
    static const char kDigits[] = "0123456789abcdef";
    const unsigned long chars = std::min(outBytes, hexChars);
    // Even positions take the high half of the byte: 0xA7 gives 'a', then '7'.
    for (unsigned long i = 0; i < chars; ++i)
        out[i] = kDigits[(digest[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0xF];
    if (outBytes > hexChars)
        out[hexChars] = '\0';
}

}  // namespace Detail
}  // namespace Utils
}  // namespace Vorna
