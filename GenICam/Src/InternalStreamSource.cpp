/*
 * Forwards stream operations to a shared implementation created in the constructor for one camera
 * and channel. Each member tests m_impl and either returns the implementation's answer or goes
 * through noImpl, which logs and yields false. The destructor stops delivery explicitly, because
 * dropping the pointer may not end the implementation's life.
 */
#include "GenICam/Src/InternalStreamSource.h"

#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/StreamSourceImpl.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Recorded by startGrabbing alone; the other operations only log when there is no implementation.
constexpr int kParamInvalid = 0x10000007;

// Returns false so that it can stand as the second branch of the conditional expressions below.
bool noImpl()
{
    KXLOG_ERROR("m_impl is NULL");
    return false;
}

}  // namespace

CInternalStreamSource::CInternalStreamSource(const Memory::TSharedPtr<CInternalCamera>& camera, uint16_t channel)
    : m_impl(new Impl(camera, channel))
{}

// Frames still held elsewhere can keep the implementation alive after m_impl is released, so
// without this call its delivery thread could go on calling back for a source that no longer
// exists.
CInternalStreamSource::~CInternalStreamSource()
{
    if (m_impl)
        m_impl->stopDelivery();
}

bool CInternalStreamSource::startGrabbing(uint64_t maxImages, EGrabStrategy strategy)
{
    // Tested separately, not in a conditional expression, because an error has to be recorded
    // before the logging.
    if (!m_impl) {
        Detail::recordError(kParamInvalid, "param is invalid");
        return noImpl();
    }
    return m_impl->startGrabbing(maxImages, strategy);
}

bool CInternalStreamSource::stopGrabbing()
{
    return m_impl ? m_impl->stopGrabbing() : noImpl();
}

bool CInternalStreamSource::isGrabbing()
{
    return m_impl ? m_impl->isGrabbing() : noImpl();
}

bool CInternalStreamSource::createStream()
{
    return m_impl ? m_impl->createStream() : noImpl();
}

bool CInternalStreamSource::setBufferCount(uint32_t count)
{
    return m_impl ? m_impl->setBufferCount(count) : noImpl();
}

// The fallback 0 looks the same as a stream that lost nothing; only the log line tells them apart.
uint32_t CInternalStreamSource::getLostFrameCount() const
{
    if (!m_impl) {
        noImpl();
        return 0;
    }
    return m_impl->getLostFrameCount();
}

bool CInternalStreamSource::setInterPacketTimeout(uint32_t value)
{
    return m_impl ? m_impl->setInterPacketTimeout(value) : noImpl();
}

bool CInternalStreamSource::setSingleResendMaxPacketNum(uint32_t value)
{
    return m_impl ? m_impl->setSingleResendMaxPacketNum(value) : noImpl();
}

bool CInternalStreamSource::setMaxLostPacketNum(uint32_t value)
{
    return m_impl ? m_impl->setMaxLostPacketNum(value) : noImpl();
}

bool CInternalStreamSource::setMaxResendRequestRetryByPacket(uint32_t value)
{
    return m_impl ? m_impl->setMaxResendRequestRetryByPacket(value) : noImpl();
}

bool CInternalStreamSource::setUrbTransfer(uint32_t first, uint32_t second)
{
    return m_impl ? m_impl->setUrbTransfer(first, second) : noImpl();
}

bool CInternalStreamSource::clearFrameBuffer()
{
    return m_impl ? m_impl->clearFrameBuffer() : noImpl();
}

bool CInternalStreamSource::resetStatisticsInfo()
{
    return m_impl ? m_impl->resetStatisticsInfo() : noImpl();
}

bool CInternalStreamSource::getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info)
{
    return m_impl ? m_impl->getStatisticsInfo(info) : noImpl();
}

// On false without an implementation the frame is left as it was passed in.
bool CInternalStreamSource::getFrame(CFrame& frame, uint32_t timeoutMs) const
{
    return m_impl ? m_impl->getFrame(frame, timeoutMs) : noImpl();
}

bool CInternalStreamSource::attachGrabbing(const FrameProc& proc)
{
    return m_impl ? m_impl->attachGrabbing(proc) : noImpl();
}

bool CInternalStreamSource::detachGrabbing(const FrameProc& proc)
{
    return m_impl ? m_impl->detachGrabbing(proc) : noImpl();
}

bool CInternalStreamSource::attachGrabbingEx(const FrameProcEx& proc, void* user)
{
    return m_impl ? m_impl->attachGrabbingEx(proc, user) : noImpl();
}

// Pass the same proc and user as at the attach, since the pair together identifies the callback.
bool CInternalStreamSource::detachGrabbingEx(const FrameProcEx& proc, void* user)
{
    return m_impl ? m_impl->detachGrabbingEx(proc, user) : noImpl();
}

}  // namespace GenICam
}  // namespace Vorna
