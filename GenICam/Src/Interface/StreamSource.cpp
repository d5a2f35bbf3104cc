/*
 * Adapts the public stream interface to one internal stream source. The object keeps no state
 * beyond the shared pointer it was built with, so results, failures and any order between calls
 * are those of the internal source. No method tests the pointer before using it.
 */
#include "GenICam/Src/Interface/StreamSource.h"

#include "GenICam/Src/InternalStreamSource.h"

namespace Vorna {
namespace GenICam {

// The interface's destructor is defined here because the destructor of a derived class, such as
// CStreamSource, calls it.
IStreamSource::~IStreamSource() = default;

CStreamSource::CStreamSource(const Memory::TSharedPtr<CInternalStreamSource>& source)
    : m_source(source)
{}

CStreamSource::~CStreamSource() = default;

bool CStreamSource::startGrabbing(uint64_t maxImages, EGrabStrategy strategy)
{
    // The cast goes by number, so the public and the internal strategy enumerations must keep
    // equal values for equal strategies.
    return m_source->startGrabbing(maxImages, static_cast<CInternalStreamSource::EGrabStrategy>(strategy));
}

bool CStreamSource::stopGrabbing()
{
    return m_source->stopGrabbing();
}

bool CStreamSource::isGrabbing()
{
    return m_source->isGrabbing();
}

// The const covers only the pointer member; the source behind it is not const and may change
// during the call.
bool CStreamSource::getFrame(CFrame& frame, uint32_t timeoutMs) const
{
    return m_source->getFrame(frame, timeoutMs);
}

bool CStreamSource::attachGrabbing(FrameProc proc)
{
    return m_source->attachGrabbing(proc);
}

bool CStreamSource::detachGrabbing(FrameProc proc)
{
    return m_source->detachGrabbing(proc);
}

bool CStreamSource::setBufferCount(uint32_t count)
{
    return m_source->setBufferCount(count);
}

bool CStreamSource::attachGrabbingEx(FrameProcEx proc, void* user)
{
    return m_source->attachGrabbingEx(proc, user);
}

bool CStreamSource::detachGrabbingEx(FrameProcEx proc, void* user)
{
    return m_source->detachGrabbingEx(proc, user);
}

bool CStreamSource::setInterPacketTimeout(uint32_t value)
{
    return m_source->setInterPacketTimeout(value);
}

bool CStreamSource::setSingleResendMaxPacketNum(uint32_t value)
{
    return m_source->setSingleResendMaxPacketNum(value);
}

bool CStreamSource::setMaxLostPacketNum(uint32_t value)
{
    return m_source->setMaxLostPacketNum(value);
}

bool CStreamSource::getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info)
{
    return m_source->getStatisticsInfo(info);
}

bool CStreamSource::resetStatisticsInfo()
{
    return m_source->resetStatisticsInfo();
}

bool CStreamSource::clearFrameBuffer()
{
    return m_source->clearFrameBuffer();
}

bool CStreamSource::setUrbTransfer(uint32_t count, uint32_t size)
{
    return m_source->setUrbTransfer(count, size);
}

bool CStreamSource::setMaxResendRequestRetryByPacket(uint32_t value)
{
    return m_source->setMaxResendRequestRetryByPacket(value);
}

}  // namespace GenICam
}  // namespace Vorna
