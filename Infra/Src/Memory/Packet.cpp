/*
 * Handles to a shared, reference-counted internal object: constructors get it from a factory,
 * copies add a share, and reset, assignment and destruction give one back. The other calls forward
 * to that object, so a resize or putBuffer through one handle acts on what its copies hold too. A
 * handle with no object answers null, 0 or false.
 */
#include "Infra/Src/Memory/Packet.h"

#include "Infra/Src/Memory/PacketInternal.h"

namespace Vorna {
namespace Memory {

CPacket::CPacket()
    : m_internal(nullptr)
{}

// The factory's pointer is stored without addRef, yet reset() releases it once, so it must arrive
// with this handle's share already counted.
CPacket::CPacket(unsigned long size, unsigned long extraSize)
    : m_internal(OldPacketInternal::create(size, extraSize))
{}

CPacket::CPacket(void* buffer, unsigned long size, ReleaseFunction release)
    : m_internal(OldPacketInternal::createCallerBuffer(buffer, size, release))
{}

CPacket::CPacket(unsigned int size, ReleaseFunction release, void* arg, unsigned long extraSize)
    : m_internal(OldPacketInternal::createLateBuffer(size, release, arg, extraSize))
{}

CPacket::CPacket(const CPacket& parent, unsigned long offset, unsigned long size, unsigned long extraSize)
    : m_internal(OldPacketInternal::createWindow(parent, offset, size, extraSize))
{}

CPacket::CPacket(const CPacket& other)
    : m_internal(other.m_internal)
{
    if (m_internal != nullptr)
        m_internal->addRef();
}

CPacket& CPacket::operator=(const CPacket& other)
{
    // Compares the internals, not the handles, so two copies of one packet, or two empty handles,
    // also leave the count alone.
    if (other.m_internal == m_internal)
        return *this;
    // the new share first: releasing the old one may end what other refers to
    if (other.m_internal != nullptr)
        other.m_internal->addRef();
    PacketInternal* old = m_internal;
    m_internal = other.m_internal;
    if (old != nullptr)
        old->release();
    return *this;
}

CPacket::~CPacket()
{
    reset();
}

void CPacket::reset()
{
    PacketInternal* old = m_internal;
    // Detached before the release, so a later reset() or the destructor finds null and cannot give
    // the share back twice.
    m_internal = nullptr;
    if (old != nullptr)
        old->release();
}

bool CPacket::valid() const
{
    return m_internal != nullptr;
}

void* CPacket::getBuffer() const
{
    return m_internal != nullptr ? m_internal->getBuffer() : nullptr;
}

unsigned long CPacket::size() const
{
    return m_internal != nullptr ? m_internal->size() : 0;
}

unsigned long CPacket::capacity() const
{
    return m_internal != nullptr ? m_internal->capacity() : 0;
}

void* CPacket::getExtraData() const
{
    return m_internal != nullptr ? m_internal->getExtraData() : nullptr;
}

unsigned long CPacket::getExtraSize() const
{
    return m_internal != nullptr ? m_internal->getExtraSize() : 0;
}

bool CPacket::resize(unsigned long n)
{
    // False for an empty handle as well as for a refused size; valid() tells the two apart.
    return m_internal != nullptr && m_internal->resize(n);
}

unsigned long CPacket::putBuffer(void* p, unsigned long n)
{
    return m_internal != nullptr ? m_internal->putBuffer(p, n) : 0;
}

}  // namespace Memory
}  // namespace Vorna
