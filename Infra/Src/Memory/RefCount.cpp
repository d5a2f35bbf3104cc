#include "Infra/Src/Memory/RefCount.h"

namespace Vorna {
namespace Memory {

CRefCount::CRefCount()
    : m_strong(1)
    , m_weak(1)
{}

CRefCount::~CRefCount() = default;

int64_t CRefCount::incStrong()
{
    return m_strong.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Release on the way down and acquire at zero, so that whoever sees 0 sees every write made before.
int64_t CRefCount::decStrong()
{
    const int64_t now = m_strong.fetch_sub(1, std::memory_order_acq_rel) - 1;
    return now;
}

int64_t CRefCount::incWeak()
{
    return m_weak.fetch_add(1, std::memory_order_relaxed) + 1;
}

int64_t CRefCount::decWeak()
{
    return m_weak.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

int64_t CRefCount::getStrong() const
{
    return m_strong.load(std::memory_order_acquire);
}

int64_t CRefCount::getWeak() const
{
    return m_weak.load(std::memory_order_acquire);
}

int CRefCount::tryIncStrong()
{
    int64_t current = m_strong.load(std::memory_order_relaxed);
    while (current != 0) {
        if (m_strong.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return static_cast<int>(current + 1);
    }
    return 0;
}

}  // namespace Memory
}  // namespace Vorna
