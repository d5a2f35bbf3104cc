/*
 * Passes the public calls on to the one internal manager, which holds all configuration and memory
 * state.
 */
#include "Infra/Src/Memory/PacketManager.h"

#include "Infra/Src/Memory/PacketManagerInternal.h"

namespace Vorna {
namespace Memory {

void CPacketManager::config(Policy policy, MemoryOperator* memoryOperator, PoolParameter* parameter)
{
    PacketManagerInternal::config(policy, memoryOperator, parameter);
}

CPacketManager& CPacketManager::instance()
{
    // Creates the internal manager if need be, so merely asking for the instance already closes
    // configuration.
    PacketManagerInternal::instance();
    static CPacketManager s_manager;
    return s_manager;
}

void* CPacketManager::malloc(unsigned long size)
{
    // The pool writes the run's length into this local copy of size, so the caller does not learn
    // how much it really got.
    return PacketManagerInternal::instance().allocate(&size);
}

void CPacketManager::free(void* p)
{
    PacketManagerInternal::instance().release(p);
}

void* CPacketManager::memcpy(void* dst, const void* src, unsigned long n)
{
    return PacketManagerInternal::instance().copy(dst, src, n);
}

unsigned long CPacketManager::getFreeSize()
{
    return PacketManagerInternal::instance().getFreeSize();
}

unsigned long CPacketManager::getBufferSize()
{
    return PacketManagerInternal::instance().getBufferSize();
}

void* CPacketManager::getPoolBuffer()
{
    return PacketManagerInternal::instance().getPoolBuffer();
}

void CPacketManager::dumpNodes()
{
    PacketManagerInternal::instance().dumpNodes();
}

}  // namespace Memory
}  // namespace Vorna
