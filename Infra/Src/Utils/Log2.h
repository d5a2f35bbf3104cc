// Integer base-2 logarithm.
#pragma once

#include <cstdint>

namespace Vorna {
namespace Utils {

// Index of the highest set bit of value; 0 for 0 (and for 1).
constexpr int log2i(uint32_t value)
{
    int index = 0;
    while (value >>= 1)
        ++index;
    return index;
}

}  // namespace Utils
}  // namespace Vorna
