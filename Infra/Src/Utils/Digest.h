// What the digest objects share: long input fed in slices their contexts can count, and the digest
// written as lower-case hexadecimal.
#pragma once

#include <algorithm>
#include <cstdint>

namespace Vorna {
namespace Utils {
namespace Detail {

// Calls update(data, slice) over n bytes in slices of at most 2^31 bytes: the contexts count 32-bit
// lengths, so longer input in one call would be partly dropped.
template <typename TUpdate>
void updateInSlices(unsigned char const* data, unsigned long n, TUpdate&& update)
{
    while (n > 0) {
        const uint32_t slice = static_cast<uint32_t>(std::min<unsigned long>(n, 0x80000000ul));
        update(data, slice);
        data += slice;
        n -= slice;
    }
}

// Writes min(hexChars, outBytes) lower-case hexadecimal characters of digest (hexChars / 2 bytes) to
// out, then a terminating zero when outBytes is above hexChars.
void digestToHex(const unsigned char* digest, unsigned long hexChars, char* out, unsigned long outBytes);

}  // namespace Detail
}  // namespace Utils
}  // namespace Vorna
