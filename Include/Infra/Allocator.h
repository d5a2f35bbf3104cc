// CAllocator: the raw allocator behind TVector; and the foundation's assertion reporters.
#pragma once

#include <Infra/Export.h>

namespace Vorna {
namespace Infra {

// Stateless; every block comes from the global operator new, whose exception reports a failure.
class DADAD_API CAllocator
{
public:
    static void* allocate(unsigned long size);
    // A new block of newSize bytes holding the first oldSize bytes of p; p is freed.
    static void* reallocate(void* p, unsigned long oldSize, unsigned long newSize);
    // Frees p; size is not used.
    static void dealocate(void* p, unsigned long size);
};

namespace Detail {
// Writes the expression and the current system error text (perror), then ends the process through the
// C library's assertion routine. The message of assertionFailedMsg is not used.
[[noreturn]] void assertionFailed(const char* expression, const char* function, const char* file, long line);
[[noreturn]] void assertionFailedMsg(const char* expression, const char* message, const char* function,
                                     const char* file, long line);
}  // namespace Detail

}  // namespace Infra
}  // namespace Vorna
