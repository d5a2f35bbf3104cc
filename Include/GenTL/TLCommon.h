// What the five transport-layer interfaces share: the failure of an operation a technology leaves out.
#pragma once

#include <Infra/Error.h>

namespace Vorna {
namespace QXGenTL {

static_assert(sizeof(unsigned long) == 8, "the 64-bit values of the interfaces are unsigned long");

// Last error of an operation that the technology does not provide.
constexpr int kTLNotSupported = 0x10030010;

namespace Detail {
// The body of every such operation: records 0x10030010 (no text) and fails, touching no argument.
inline bool tlNotSupported()
{
    Infra::setLastError(kTLNotSupported);
    return false;
}
}  // namespace Detail

}  // namespace QXGenTL
}  // namespace Vorna
