#include "Infra/Src/Memory/Buffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <Infra/PrintLog.h>

namespace Vorna {
namespace Memory {

struct CBuffer::SHeader
{
    SHeader* self;
    unsigned long size;      // bytes in use
    unsigned long capacity;  // bytes of data room behind the header
    unsigned long step;      // growth step, 0 = exactly to the need
};
static_assert(sizeof(unsigned long) == 8, "the header is four 64-bit words");

namespace {

template <typename THeader>
unsigned char* dataOf(THeader* block)
{
    return reinterpret_cast<unsigned char*>(block + 1);
}

// A block for capacity bytes with an empty size and no step; null when it cannot be allocated.
template <typename THeader>
THeader* newBlock(unsigned long capacity)
{
    static_assert(sizeof(THeader) == 32, "block layout");
    if (capacity > ULONG_MAX - sizeof(THeader))
        return nullptr;
    auto* block = static_cast<THeader*>(std::malloc(capacity + sizeof(THeader)));
    if (block != nullptr)
        *block = THeader{block, 0, capacity, 0};
    return block;
}

// Moves the header and the bytes in use to a block of capacity bytes; null (old untouched) on failure.
template <typename THeader>
THeader* moveTo(THeader* old, unsigned long capacity)
{
    THeader* block = newBlock<THeader>(capacity);
    if (block == nullptr)
        return nullptr;
    block->size = old->size;
    block->step = old->step;
    std::memcpy(dataOf(block), dataOf(old), old->size);
    std::free(old);
    return block;
}

// need rounded up to a multiple of step; false when that does not fit an unsigned long.
bool roundUp(unsigned long need, unsigned long step, unsigned long& rounded)
{
    if (step == 0) {
        rounded = need;
        return true;
    }
    const unsigned long steps = need / step + (need % step != 0 ? 1 : 0);
    if (steps > ULONG_MAX / step)
        return false;
    rounded = steps * step;
    return true;
}

}  // namespace

CBuffer::CBuffer()
    : m_block(nullptr)
{}

CBuffer::~CBuffer()
{
    reset();
}

unsigned char* CBuffer::getBuffer() const
{
    return m_block == nullptr || m_block->size == 0 ? nullptr : dataOf(m_block);
}

unsigned long CBuffer::size() const
{
    return m_block == nullptr ? 0 : m_block->size;
}

unsigned long CBuffer::capacity() const
{
    return m_block == nullptr ? 0 : m_block->capacity;
}

bool CBuffer::setIncreasedSize(unsigned long step)
{
    if (m_block == nullptr) {
        m_block = newBlock<SHeader>(step);
        if (m_block == nullptr) {
            Infra::logInfo(" CBuffer setIncreasedSize Malloc fail:\n");
            return false;
        }
    }
    m_block->step = step;
    return true;
}

bool CBuffer::reserve(unsigned long n)
{
    if (m_block == nullptr) {
        m_block = newBlock<SHeader>(n);
        if (m_block == nullptr) {
            Infra::logInfo(" CBuffer resize Malloc fail:\n");
            return false;
        }
        return true;
    }
    if (n == 0 || m_block->capacity >= n)
        return true;
    SHeader* moved = moveTo(m_block, n);
    if (moved == nullptr) {
        Infra::logInfo(" CBuffer reserve Malloc fail:\n");
        return false;
    }
    m_block = moved;
    return true;
}

bool CBuffer::resize(unsigned long n)
{
    if (m_block == nullptr) {
        m_block = newBlock<SHeader>(n);
        if (m_block == nullptr) {
            Infra::logInfo(" CBuffer resize Malloc fail:\n");
            return false;
        }
        m_block->size = n;
        return true;
    }
    if (n > m_block->capacity) {
        unsigned long capacity = 0;
        SHeader* moved = roundUp(n, m_block->step, capacity) ? moveTo(m_block, capacity) : nullptr;
        if (moved == nullptr) {
            Infra::logInfo(" CBuffer resize ReMalloc fail:\n");
            return false;
        }
        m_block = moved;
    }
    m_block->size = n;
    return true;
}

unsigned long CBuffer::putBuffer(unsigned char* p, unsigned long n)
{
    if (p == nullptr && n > 0)
        return 0;
    if (m_block == nullptr) {
        m_block = newBlock<SHeader>(n);
        if (m_block == nullptr) {
            Infra::logInfo(" CBuffer putbuffer Malloc fail:\n");
            return 0;
        }
    }
    if (m_block->capacity - m_block->size < n) {
        unsigned long capacity = 0;
        // a size that would wrap is refused rather than grown into a block too small for the copy
        const bool fits = n <= ULONG_MAX - m_block->size && roundUp(m_block->size + n, m_block->step, capacity);
        SHeader* moved = fits ? moveTo(m_block, capacity) : nullptr;
        if (moved == nullptr) {
            Infra::logInfo("CBuffer putbuffer ReMalloc fail:\n");
            return 0;
        }
        m_block = moved;
    }
    if (n > 0)
        std::memcpy(dataOf(m_block) + m_block->size, p, n);
    m_block->size += n;
    return n;
}

void CBuffer::reset()
{
    std::free(m_block);
    m_block = nullptr;
}

}  // namespace Memory
}  // namespace Vorna
