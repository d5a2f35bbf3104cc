/*
 * Puts a null check in front of one opened stream, in the same manner as the device wrapper but
 * without a log line. Each operation tests the pointer and, if it is set, hands its arguments to
 * the stream's operation of the same name. The pointer is the only state and is fixed at
 * construction; no order of calls is enforced here, so starting, queueing and stopping follow the
 * stream's own rules.
 */
#include "GenICam/Src/TLStreamWrap.h"

namespace Vorna {
namespace GenICam {

CTLStreamWrap::CTLStreamWrap(const Component::TComPtr<QXGenTL::ITLStream>& stream)
    : m_stream(stream)
{}

// Releases the counted reference and no more: acquisition is not stopped and no buffer is cleared
// here.
CTLStreamWrap::~CTLStreamWrap() = default;

bool CTLStreamWrap::acquisitionStart(EGrabStrategy strategy)
{
    // The cast keeps the number, so both strategy enums must stay equal value for value; 1, for
    // example, has to mean the latest image in each.
    return m_stream && m_stream->acquisitionStart(static_cast<QXGenTL::ITLStream::EGrabStrategy>(strategy));
}

bool CTLStreamWrap::acquisitionStop()
{
    return m_stream && m_stream->acquisitionStop();
}

bool CTLStreamWrap::setPayloadSize(uint32_t bytes)
{
    return m_stream && m_stream->setPayloadSize(bytes);
}

bool CTLStreamWrap::getQueuedBufferMax(uint32_t* count)
{
    return m_stream && m_stream->getQueuedBufferMax(count);
}

bool CTLStreamWrap::queueBuffer(const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer)
{
    return m_stream && m_stream->queueBuffer(buffer);
}

// Without a stream this returns false at once and does not wait for timeoutMs, so a loop that
// retries on false would spin.
bool CTLStreamWrap::getNextBuffer(Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer, uint32_t timeoutMs)
{
    return m_stream && m_stream->getNextBuffer(buffer, timeoutMs);
}

bool CTLStreamWrap::getLostFrameCount(uint32_t* count)
{
    return m_stream && m_stream->getLostFrameCount(count);
}

bool CTLStreamWrap::setBufferCount(uint32_t count)
{
    return m_stream && m_stream->setBufferCount(count);
}

bool CTLStreamWrap::setInterPacketTimeout(uint32_t value)
{
    return m_stream && m_stream->setInterPacketTimeout(value);
}

bool CTLStreamWrap::setSingleResendMaxPacketNum(uint32_t value)
{
    return m_stream && m_stream->setSingleResendMaxPacketNum(value);
}

bool CTLStreamWrap::setMaxLostPacketNum(uint32_t value)
{
    return m_stream && m_stream->setMaxLostPacketNum(value);
}

bool CTLStreamWrap::setMaxResendRequestRetryByPacket(uint32_t value)
{
    return m_stream && m_stream->setMaxResendRequestRetryByPacket(value);
}

bool CTLStreamWrap::getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info)
{
    return m_stream && m_stream->getStatisticsInfo(info);
}

bool CTLStreamWrap::resetStatisticsInfo()
{
    return m_stream && m_stream->resetStatisticsInfo();
}

bool CTLStreamWrap::clearFrameBuffer()
{
    return m_stream && m_stream->clearFrameBuffer();
}

bool CTLStreamWrap::setUrbTransfer(uint32_t first, uint32_t second)
{
    return m_stream && m_stream->setUrbTransfer(first, second);
}

bool CTLStreamWrap::setBoardConfig(uint16_t first, uint16_t second, Infra::CString& text)
{
    return m_stream && m_stream->setBoardConfig(first, second, text);
}

// info is passed by reference, so whatever the stream writes into it reaches the caller.
bool CTLStreamWrap::setBoardConfigEx(QXGenTL::ITLInterface::EInterfaceType type,
                                     QXGenTL::ITLInterface::_InterfaceInfo& info)
{
    return m_stream && m_stream->setBoardConfigEx(type, info);
}

bool CTLStreamWrap::getParamValue(uint16_t parameter, uint32_t& value) const
{
    return m_stream && m_stream->getParamValue(parameter, value);
}

bool CTLStreamWrap::setParamValue(uint16_t parameter, uint32_t value)
{
    return m_stream && m_stream->setParamValue(parameter, value);
}

// info is taken by value, so the caller's record stays as it was whatever the stream does with it.
bool CTLStreamWrap::setImageProcessInfo(QXGenTL::ImageProcessInfo info)
{
    return m_stream && m_stream->setImageProcessInfo(info);
}

// Only the null check on the stream is made here; an empty buffer pointer is passed on as it is.
bool CTLStreamWrap::syncImageProcessInfo(const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer)
{
    return m_stream && m_stream->syncImageProcessInfo(buffer);
}

}  // namespace GenICam
}  // namespace Vorna
