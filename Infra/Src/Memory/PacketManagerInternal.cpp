/*
 * Serves packet memory either through the configured operator or from a buddy pool cut out of one
 * large block. Settings gather in static members until the first instance() call copies them and
 * closes configuration; from then on the policy is fixed, so a block goes back by the route it
 * came. In the pool, allocation splits a larger run in halves and freeing joins halves again, both
 * guided by the order marks of the page nodes. Lists and marks change only under m_mutex once the
 * pool is built.
 */
#include "Infra/Src/Memory/PacketManagerInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <Infra/PrintLog.h>

#include "Infra/Src/PrintLogDetail.h"
#include "Infra/Src/Utils/Log2.h"

namespace Vorna {
namespace Memory {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

constexpr const char* kSource = "Infra/Src/Memory/Packet";
// Page indexes and order marks are 32-bit: a larger pool is cut to this many pages.
constexpr unsigned long kMaxPages = 1ul << 30;

void* systemAllocate(unsigned long size)
{
    return std::malloc(size);
}
void systemRelease(void* p)
{
    std::free(p);
}
void* systemCopy(void* dst, const void* src, unsigned long n)
{
    return std::memcpy(dst, src, n);
}

// Serialises config() with the manager's creation, which ends configuration.
Infra::CMutex& configMutex()
{
    // Built on first use, so config() also works from the constructor of another static object.
    static Infra::CMutex s_mutex;
    return s_mutex;
}

unsigned long floorPowerOfTwo(unsigned long value)
{
    unsigned long power = 1;
    // Comparing with half the value keeps the doubling from overflowing. 1500 gives 1024, and 0
    // gives 1.
    while (power <= value / 2)
        power *= 2;
    return power;
}

}  // namespace

CPacketManager::Policy PacketManagerInternal::sm_policy = CPacketManager::ePolicySystem;
CPacketManager::PoolParameter PacketManagerInternal::sm_param = {2097152, 1024, 4};
CPacketManager::MemoryOperator PacketManagerInternal::sm_memop = {systemAllocate, systemRelease, systemCopy};
bool PacketManagerInternal::sm_can_config = true;

void PacketManagerInternal::config(CPacketManager::Policy policy, CPacketManager::MemoryOperator* memoryOperator,
                                   CPacketManager::PoolParameter* parameter)
{
    Guard lock(configMutex());
    if (!sm_can_config) {
        // The lock is given up first, so that no print-log call runs under it.
        lock.unlock();
        INFRA_PRINT_TID(Infra::logLevelWarn, kSource,
                        "PacketManagerInternal::config() failured: Packet Manager has been configured!\n");
        return;
    }
    if (policy != 0)
        sm_policy = policy;
    // The record replaces the old one whole, so fields the caller leaves at 0 do not keep their
    // defaults.
    if (parameter != nullptr)
        sm_param = *parameter;
    // An empty allocate delegate makes every allocation fail, an empty release gives nothing back,
    // and an empty copy falls back on memcpy or a byte loop.
    if (memoryOperator != nullptr)
        sm_memop = *memoryOperator;
}

// The language lets one thread run the constructor while others wait for it, so there is one
// manager however many threads arrive first.
PacketManagerInternal& PacketManagerInternal::instance()
{
    // Never destroyed: packets may outlive every static object, and they give their memory back here.
    static PacketManagerInternal* s_instance = new PacketManagerInternal();
    return *s_instance;
}

PacketManagerInternal::PacketManagerInternal()
{
    {
        // Closing configuration and copying it happen under one lock: a concurrent config() is
        // either taken over completely or refused.
        Guard lock(configMutex());
        sm_can_config = false;
        m_policy = sm_policy;
        m_param = sm_param;
        m_memop = sm_memop;
    }
    // An alignment of 0 counts as 1, and 12 becomes 8.
    m_packetAlignment = floorPowerOfTwo(std::max(m_param.alignment, 1ul));
    if (m_policy == CPacketManager::ePolicySystem)
        Infra::logInfo("CPacketManager: System Policy\n");
    else if (m_policy != CPacketManager::ePolicySystemQuiet)
        buildPool();
}

bool PacketManagerInternal::poolPolicy() const
{
    return m_policy == CPacketManager::ePolicyPool || m_policy == CPacketManager::ePolicyPoolData;
}

void PacketManagerInternal::buildPool()
{
    // a page size that is no power of two is taken down to one (0 to the default); at least 16 bytes, so
    // that a packet's bookkeeping placed at the end of a run stays aligned
    const unsigned long configured = m_param.pageSize == 0 ? 1024 : std::min(m_param.pageSize, 1ul << 30);
    // For example 3000 becomes 2048, and 5 becomes 4 and then 16.
    const unsigned long pageSize = std::max(floorPowerOfTwo(configured), 16ul);
    m_pageShift = Utils::log2i(static_cast<uint32_t>(pageSize));
    m_pageMask = pageSize - 1;
    // A remainder smaller than a page is dropped. The defaults give 2097152 / 1024 = 2048 pages
    // and so 12 orders, 0 to 11.
    const unsigned long pages = std::min(m_param.poolSize / pageSize, kMaxPages);

    // one page more than the pool, so that its start can be rounded up to a page boundary
    m_rawPool = m_memop.allocate.valid() ? m_memop.allocate((pages + 1) * pageSize) : nullptr;
    m_pageCount = m_rawPool != nullptr ? static_cast<uint32_t>(pages) : 0;
    m_orderCount = Utils::log2i(m_pageCount) + 1;
    m_nodes = new (std::nothrow) _ChunkNode[m_pageCount == 0 ? 1 : m_pageCount];
    m_freeLists = new (std::nothrow) _ChunkNode[size_t(m_orderCount)];
    if (m_nodes == nullptr || m_freeLists == nullptr) {
        // With both counts at 0 each request fails, each non-null pointer is refused and the list
        // walks end at once, so the missing arrays are not touched.
        m_pageCount = 0;
        m_orderCount = 0;
        Infra::logInfo("CPacket No Free Space\n");
        return;
    }
    const uintptr_t raw = reinterpret_cast<uintptr_t>(m_rawPool);
    // With 1024-byte pages a block at 0x10010 gives a base of 0x10400; the extra page makes up for
    // the bytes skipped.
    m_base = reinterpret_cast<unsigned char*>((raw + m_pageMask) & ~uintptr_t(m_pageMask));
    for (uint32_t i = 0; i < m_pageCount; ++i)
        m_nodes[i] = _ChunkNode{i, 0, m_base + (uintptr_t(i) << m_pageShift), nullptr, nullptr};

    // the largest runs first, each order's runs in address order
    uint32_t next = 0;
    // Taking the largest runs first puts each run at a multiple of its own length, which the buddy
    // arithmetic in Pool_Free() relies on. 11 pages become runs of 8, 2 and 1, starting at pages
    // 0, 8 and 10.
    for (int k = m_orderCount - 1; k >= 0; --k) {
        _ChunkNode& head = m_freeLists[k];
        // An empty list is a head linked to itself, so linking and unlinking need no null tests.
        head = _ChunkNode{0, k + 1, nullptr, &head, &head};
        const uint32_t runPages = 1u << k;
        for (; m_pageCount - next >= runPages; next += runPages) {
            _ChunkNode* node = &m_nodes[next];
            node->order = k + 1;
            node->prev = head.prev;
            node->next = &head;
            head.prev->next = node;
            head.prev = node;
        }
    }
    Infra::logInfo("CPacketManager: malloc total(%zu) pagesize(%zu)blockCount (%d) ManagermentSize(%zu)\n",
                   size_t(m_param.poolSize), size_t(pageSize), int(m_pageCount),
                   (size_t(m_orderCount) + m_pageCount) * sizeof(_ChunkNode));
    Infra::logInfo("                AddrRange(%p-%p)\n", static_cast<void*>(m_base),
                   static_cast<void*>(m_base + (uintptr_t(m_pageCount) << m_pageShift)));
}

// The newest free run goes to the front and is the next one taken from its order. The node must be
// in no list beforehand.
void PacketManagerInternal::pushFront(int order, _ChunkNode* node)
{
    _ChunkNode& head = m_freeLists[order];
    node->order = order + 1;
    node->prev = &head;
    node->next = head.next;
    head.next->prev = node;
    head.next = node;
}

void PacketManagerInternal::unlink(_ChunkNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
    // Mark 0 keeps Pool_Free() from taking the node for a free run; the caller gives it a new mark
    // if it starts a run again.
    node->order = 0;
}

void* PacketManagerInternal::allocate(unsigned long* size)
{
    return poolPolicy() ? Pool_Malloc(size) : Sys_Malloc(size);
}

void PacketManagerInternal::release(void* p)
{
    if (poolPolicy())
        Pool_Free(p);
    else
        Sys_Free(p);
}

void* PacketManagerInternal::copy(void* dst, const void* src, unsigned long n)
{
    return poolPolicy() ? Pool_Memcpy(dst, src, n) : Sys_Memcpy(dst, src, n);
}

void* PacketManagerInternal::Sys_Malloc(unsigned long* size)
{
    // Leaves *size alone, so the caller counts on no more than it asked for.
    return m_memop.allocate.valid() ? m_memop.allocate(*size) : nullptr;
}

void PacketManagerInternal::Sys_Free(void* p)
{
    if (p != nullptr && m_memop.release.valid())
        m_memop.release(p);
}

void* PacketManagerInternal::Sys_Memcpy(void* dst, const void* src, unsigned long n)
{
    return m_memop.copy.valid() ? m_memop.copy(dst, src, n) : std::memcpy(dst, src, n);
}

void* PacketManagerInternal::Pool_Malloc(unsigned long* size)
{
    // the smallest order whose run holds the request; 0 bytes and runs larger than the pool find none
    const unsigned long request = *size;
    // A request close to the top of the range would wrap to a few pages when rounded up; it is
    // turned into a page count no pool can meet.
    const unsigned long pages = request > ~0ul - m_pageMask ? ~0ul : (request + m_pageMask) >> m_pageShift;
    int order = -1;
    // Rounds up to a power of two: 4 pages give order 2, 5 pages give order 3 and so a run of 8. A
    // single page is handled apart because pages - 1 would be 0.
    if (request > 0 && pages <= m_pageCount)
        order = pages <= 1 ? 0 : Utils::log2i(static_cast<uint32_t>(pages - 1)) + 1;

    Guard lock(m_mutex);
    int found = -1;
    // Order -1 stops the loop before its first step. An order above the largest list finds nothing
    // either, as with 9 pages from a pool of 11.
    for (int k = std::max(order, 0); order >= 0 && k < m_orderCount; ++k) {
        if (m_freeLists[k].next != &m_freeLists[k]) {
            found = k;
            break;
        }
    }
    if (found < 0) {
        lock.unlock();
        Infra::logInfo("CPacket No Free Space\n");
        return nullptr;
    }
    _ChunkNode* run = m_freeLists[found].next;
    // Leaves its list before the split, since pushFront() reuses the same links for the lower
    // half.
    unlink(run);
    // split: lower halves back to the free lists, the allocation goes on in the upper half
    for (int k = found; k > order;) {
        // Order 1 from a free run of order 3 at page 0: pages 0 to 3 go back as order 2, pages 4
        // and 5 as order 1, and pages 6 and 7 are handed out.
        --k;
        pushFront(k, run);
        run = &m_nodes[run->index + (1u << k)];
    }
    // The complement is negative for order 0 too, so the sign alone tells a run handed out from
    // any other node.
    run->order = ~order;
    lock.unlock();
    *size = (1ul << order) << m_pageShift;
    return run->address;
}

void PacketManagerInternal::Pool_Free(void* p)
{
    if (p == nullptr)
        return;
    const auto* byte = static_cast<unsigned char*>(p);
    // For a pointer below the base this wraps to a large number; the comparison with m_base
    // refuses it.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(byte) - reinterpret_cast<uintptr_t>(m_base);
    // a pointer from elsewhere, or not at the start of a run handed out, would corrupt the lists
    if (m_pageCount == 0 || byte < m_base || (offset >> m_pageShift) >= m_pageCount || (offset & m_pageMask) != 0) {
        Infra::logInfo("CPacketManager: free of %p refused: not a block of the pool\n", p);
        return;
    }
    uint32_t index = static_cast<uint32_t>(offset >> m_pageShift);
    Guard lock(m_mutex);
    // A positive mark is a free run, and 0 is a page inside some run, so this also catches a
    // pointer to a later page of an allocation.
    if (m_nodes[index].order >= 0) {
        lock.unlock();
        Infra::logInfo("CPacketManager: free of %p refused: not allocated (freed twice?)\n", p);
        return;
    }
    int k = ~m_nodes[index].order;
    // Cleared before joining, because this node ends up inside the larger run when its buddy is
    // the lower half.
    m_nodes[index].order = 0;
    // Undoes the split step by step. Freeing page 6 with order 1 finds buddy 4 free, then buddy 0
    // with order 2, and ends with a run of order 3 at page 0.
    while (k + 1 < m_orderCount) {
        const uint32_t buddy = index ^ (1u << k);
        // The buddy may lie past the end of a pool whose page count is no power of two. Its mark
        // must match exactly: a run handed out, or one split into smaller pieces, cannot be
        // joined.
        if (buddy >= m_pageCount || m_nodes[buddy].order != k + 1)
            break;
        unlink(&m_nodes[buddy]);
        // Clearing the bit leaves the lower of the two buddies, whose node stands for the joined
        // run.
        index &= ~(1u << k);
        ++k;
    }
    pushFront(k, &m_nodes[index]);
}

void* PacketManagerInternal::Pool_Memcpy(void* dst, const void* src, unsigned long n)
{
    const auto inPool = [this](const void* q) {
        const auto* b = static_cast<const unsigned char*>(q);
        return m_base != nullptr && b >= m_base && b < m_base + (uintptr_t(m_pageCount) << m_pageShift);
    };
    // The configured copy is used only when both pointers start inside the pool; other memory is
    // copied byte by byte here.
    if (inPool(dst) && inPool(src) && m_memop.copy.valid())
        return m_memop.copy(dst, src, n);
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    for (unsigned long i = 0; i < n; ++i)
        d[i] = s[i];
    return dst;
}

unsigned long PacketManagerInternal::getFreeSize()
{
    if (!poolPolicy())
        return 0;
    unsigned long pages = 0;
    // The total is counted afresh by walking the lists, so allocations and frees wait meanwhile.
    // It says nothing about the largest run: 11 free pages may still not hold a request for 9.
    Guard lock(m_mutex);
    for (int k = 0; k < m_orderCount; ++k) {
        for (const _ChunkNode* n = m_freeLists[k].next; n != &m_freeLists[k]; n = n->next)
            pages += 1ul << k;
    }
    return pages << m_pageShift;
}

unsigned long PacketManagerInternal::getBufferSize() const
{
    // The configured figure, without the rounding to whole pages.
    return poolPolicy() ? m_param.poolSize : 0;
}

void PacketManagerInternal::dumpNodes()
{
    switch (m_policy) {
    case CPacketManager::ePolicySystem:
    case CPacketManager::ePolicyPoolData:
        Infra::logInfo("CPacketManager dump: SYS Policy\n");
        break;
    case CPacketManager::ePolicySystemQuiet:
        break;
    default:
        Infra::logInfo("CPacketManager: dump FreeList\n");
        PrintNodeInfo();
        break;
    }
}

void PacketManagerInternal::PrintNodeInfo()
{
    // Held for the whole listing so that the links cannot change under the walk; allocations and
    // frees wait until the last line is printed.
    Guard lock(m_mutex);
    for (int k = 0; k < m_orderCount; ++k) {
        _ChunkNode* head = &m_freeLists[k];
        Infra::logInfo("BufferList id:%d, order(%d) head(%p), headpre(%p)next(%p)\n", k, head->order,
                       static_cast<void*>(head), static_cast<void*>(head->prev), static_cast<void*>(head->next));
        for (_ChunkNode* n = head->next; n != head; n = n->next)
            Infra::logInfo("bufflist(%d)id: %d, realIdx(%d)self(%p)order(%d) pre(%p), next(%p)\n", k, 0, int(n->index),
                           static_cast<void*>(n), n->order, static_cast<void*>(n->prev), static_cast<void*>(n->next));
    }
}

}  // namespace Memory
}  // namespace Vorna
