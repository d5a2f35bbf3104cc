// The singleton behind CPacketManager: its configuration, the policy's operations and the buddy pool.
#pragma once

#include <cstdint>

#include <Infra/Mutex.h>

#include "Infra/Src/Memory/PacketManager.h"

namespace Vorna {
namespace Memory {

// One node per pool page, and one list head per order. A free run of order k (2^k pages) is listed by
// its first page's node, whose order mark is k + 1; the first node of a run handed out is marked ~k;
// every other node is marked 0 (in no list).
struct _ChunkNode
{
    uint32_t index;
    int32_t order;
    unsigned char* address;
    _ChunkNode* prev;
    _ChunkNode* next;
};

// Owns:   the pool's memory (from the configured allocate delegate) and its node and list arrays, for
//         the life of the process.
// Calls:  thread-safe; the pool's lists change only under m_mutex, which is taken last, never around a
//         call out of the manager (the print log excepted).
class PacketManagerInternal
{
public:
    static CPacketManager::Policy sm_policy;
    static CPacketManager::PoolParameter sm_param;
    static CPacketManager::MemoryOperator sm_memop;
    static bool sm_can_config;  // true until the manager is created

    static void config(CPacketManager::Policy policy, CPacketManager::MemoryOperator* memoryOperator,
                       CPacketManager::PoolParameter* parameter);
    static PacketManagerInternal& instance();

    CPacketManager::Policy policy() const { return m_policy; }
    // The largest power of two not above the configured alignment of packet layouts.
    unsigned long packetAlignment() const { return m_packetAlignment; }

    // The policy's operations. allocate writes back the bytes actually handed out (a pool run).
    void* allocate(unsigned long* size);
    void release(void* p);
    void* copy(void* dst, const void* src, unsigned long n);

    unsigned long getFreeSize();
    unsigned long getBufferSize() const;
    void* getPoolBuffer() const { return m_rawPool; }
    void dumpNodes();

    PacketManagerInternal(const PacketManagerInternal&) = delete;
    PacketManagerInternal& operator=(const PacketManagerInternal&) = delete;

private:
    PacketManagerInternal();

    bool poolPolicy() const;
    void buildPool();
    void* Sys_Malloc(unsigned long* size);
    void Sys_Free(void* p);
    void* Sys_Memcpy(void* dst, const void* src, unsigned long n);
    void* Pool_Malloc(unsigned long* size);
    void Pool_Free(void* p);
    void* Pool_Memcpy(void* dst, const void* src, unsigned long n);
    void PrintNodeInfo();

    // list helpers, under m_mutex
    void pushFront(int order, _ChunkNode* node);
    void unlink(_ChunkNode* node);

    // the configuration as it stood when the manager was made
    CPacketManager::Policy m_policy;
    CPacketManager::PoolParameter m_param;
    CPacketManager::MemoryOperator m_memop;
    void* m_rawPool = nullptr;
    unsigned char* m_base = nullptr;
    _ChunkNode* m_nodes = nullptr;  // one per page
    unsigned long m_pageMask = 0;
    int m_pageShift = 0;
    _ChunkNode* m_freeLists = nullptr;  // one head per order
    uint32_t m_pageCount = 0;
    int m_orderCount = 0;
    Infra::CMutex m_mutex;  // guards the lists and the order marks
    unsigned long m_packetAlignment = 4;
};

}  // namespace Memory
}  // namespace Vorna
