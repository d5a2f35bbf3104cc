// TPoolAllocator: a standard allocator whose single nodes come from process-wide pools of fixed-size blocks.
#pragma once

#include <cstddef>
#include <new>

#include <Infra/Mutex.h>

namespace Vorna {
namespace Memory {
namespace Detail {

// Fixed-size blocks carved from chunks of blocksPerChunk blocks; freed blocks go to a free list and back
// to the system only when the pool is destroyed. Thread-safe: one mutex serialises malloc and free.
class CMemPool
{
public:
    // blockSize is raised to 8 and to a multiple of 8.
    CMemPool(unsigned int blockSize, unsigned int blocksPerChunk);
    CMemPool(const CMemPool&) = delete;
    CMemPool& operator=(const CMemPool&) = delete;
    ~CMemPool();

    // Never null; an exhausted system raises std::bad_alloc.
    void* malloc();
    void free(void* p);

    // For tests and diagnostics.
    unsigned int chunkCount() const;

private:
    struct SState;
    SState* m_state;
};

struct PoolAllocatorTag
{};
struct NullMutex
{};

// One process-wide pool per block size, made on first use and never destroyed: a container reached
// from a static made before the pool (a camera held by a static) still frees its nodes at exit.
template <typename Tag, unsigned int Size, typename Pool, typename Mutex, unsigned int NextSize, unsigned int MaxSize>
class singleton_pool
{
public:
    static Pool& instance()
    {
        static Pool* const s_pool = new Pool(Size, NextSize);
        return *s_pool;
    }
};

}  // namespace Detail

// Allocates single nodes (what std::list asks for) from the pool of their size; other counts go to the
// global operator new. Constructing an allocator builds its pool, so a container's pool is made before the
// container.
template <typename T>
class TPoolAllocator
{
public:
    using value_type = T;
    using Pool =
        Detail::singleton_pool<Detail::PoolAllocatorTag, sizeof(T), Detail::CMemPool, Detail::NullMutex, 64, 0>;

    TPoolAllocator() noexcept { Pool::instance(); }
    template <typename U>
    TPoolAllocator(const TPoolAllocator<U>&) noexcept  // NOLINT: rebinding converts
    {
        Pool::instance();
    }

    T* allocate(std::size_t n)
    {
        if (n != 1)
            return static_cast<T*>(::operator new(n * sizeof(T)));
        void* block = Pool::instance().malloc();
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n != 1)
            ::operator delete(p);
        else
            Pool::instance().free(p);
    }

    template <typename U>
    bool operator==(const TPoolAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const TPoolAllocator<U>&) const noexcept
    {
        return false;
    }
};

}  // namespace Memory
}  // namespace Vorna
