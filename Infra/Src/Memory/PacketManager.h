// The process-wide memory manager for packet buffers: plain system allocation, or a pre-allocated pool
// of fixed-size pages handed out in power-of-two runs (a buddy allocator).
#pragma once

#include <Infra/Function.h>

namespace Vorna {
namespace Memory {

// Thread-safe. config() applies only before the manager's first use (instance() or any other call);
// later it changes nothing and writes a print-log line. The manager lives until the process ends.
class CPacketManager
{
public:
    // 1 (the default) system allocation; 2 the pool, packets in one pool block; 3 the pool for packet
    // data, their bookkeeping from the system; 4 system allocation, quiet. Any other value allocates from
    // the system but still builds the pool. Policies other than 1 to 3 make no managed packets.
    enum Policy : int32_t
    {
        ePolicySystem = 1,
        ePolicyPool = 2,
        ePolicyPoolData = 3,
        ePolicySystemQuiet = 4,
    };

    struct PoolParameter
    {
        unsigned long poolSize;   // bytes; default 2097152
        unsigned long pageSize;   // bytes, a power of two (others are rounded down to one); default 1024
        unsigned long alignment;  // of packet layouts; the largest power of two not above it; default 4
    };

    // The allocator behind the system policies and the pool's own memory (defaults: the C library's
    // malloc, free and memcpy).
    struct MemoryOperator
    {
        Infra::TFunction1<void*, unsigned long> allocate;
        Infra::TFunction1<void, void*> release;
        Infra::TFunction3<void*, void*, void const*, unsigned long> copy;
    };

    // Before the first use: a non-zero policy, a non-null operator record and a non-null parameter
    // record replace the current ones. The records are copied.
    static void config(Policy policy, MemoryOperator* memoryOperator, PoolParameter* parameter);

    static CPacketManager& instance();

    // The policy's allocation: null when it fails, or for a pool without a free run big enough (a size
    // of 0 or beyond the pool included).
    void* malloc(unsigned long size);
    // Gives back what malloc returned; null does nothing. The pool refuses, with a print-log line and
    // without touching its lists, a pointer it did not hand out or one already given back.
    void free(void* p);
    // Copies n bytes; returns dst.
    void* memcpy(void* dst, const void* src, unsigned long n);

    // Policies 2 and 3: bytes in free pool runs, and the pool's size; 0 otherwise.
    unsigned long getFreeSize();
    unsigned long getBufferSize();
    // The pool's memory as allocated (null without a pool).
    void* getPoolBuffer();
    // Lists the pool's free runs through the print log.
    void dumpNodes();

private:
    CPacketManager() = default;
};

}  // namespace Memory
}  // namespace Vorna
