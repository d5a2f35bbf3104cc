/*
 * Serves raw memory from the global operator new and delete, and ends the process with a message
 * when an assertion fails. Blocks carry no record of their size here, so a caller that reallocates
 * must pass the old one.
 */
#include <Infra/Allocator.h>

// The reporters end through the C library's assertion routine in release builds too.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

namespace Vorna {
namespace Infra {

void* CAllocator::allocate(unsigned long size)
{
    return ::operator new(size);
}

void* CAllocator::reallocate(void* p, unsigned long oldSize, unsigned long newSize)
{
    // Allocating before freeing leaves the old block intact if operator new throws. Growing 16
    // bytes to 64 copies 16; shrinking them to 8 copies 8.
    void* grown = ::operator new(newSize);
    if (p != nullptr && oldSize != 0)
        std::memcpy(grown, p, oldSize < newSize ? oldSize : newSize);
    ::operator delete(p);
    return grown;
}

void CAllocator::dealocate(void* p, unsigned long /*size*/)
{
    ::operator delete(p);
}

namespace Detail {

void assertionFailed(const char* expression, const char* function, const char* file, long line)
{
    std::perror(expression);
    __assert_fail(expression, file, static_cast<unsigned int>(line), function);
}

void assertionFailedMsg(const char* expression, const char* /*message*/, const char* function, const char* file,
                        long line)
{
    assertionFailed(expression, function, file, line);
}

}  // namespace Detail
}  // namespace Infra
}  // namespace Vorna
