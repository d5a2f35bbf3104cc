// The filter-driver path of CGigeStream.
#include "GigEStack/Src/GigeStreamImpl.h"

#include "GigEStack/Src/GigECompress.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

// TODO(cleanup): the filter-driver interface is not merged yet.
bool CGigeStream::Impl::driverStart(EGrabStrategy /*strategy*/)
{
    KXLOG_ERROR("m_pDevice is null.");
    return false;
}

void CGigeStream::Impl::driverStop()
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_ringMutex);
    emptyRings();
    m_decoder.reset();
}

bool CGigeStream::Impl::driverQueueBuffer(const Component::TComPtr<ITLFrameBuffer>& /*buffer*/)
{
    return false;
}

bool CGigeStream::Impl::driverGetNextBuffer(Component::TComPtr<ITLFrameBuffer>& /*buffer*/, unsigned int /*timeoutMs*/)
{
    return false;
}

bool CGigeStream::Impl::driverLostFrameCount(unsigned int& /*count*/) const
{
    return false;
}

bool CGigeStream::Impl::driverStatistics(StreamStatisticsInfo& /*info*/) const
{
    return false;
}

bool CGigeStream::Impl::driverResetStatistics()
{
    return false;
}

bool CGigeStream::Impl::driverClearFrameBuffer()
{
    return false;
}

bool CGigeStream::Impl::driverSetInterPacketTimeout(unsigned int /*ms*/)
{
    return false;
}

bool CGigeStream::Impl::driverSetSingleResendMaxPacketNum(unsigned int /*count*/)
{
    return false;
}

bool CGigeStream::Impl::driverSetMaxLostPacketNum(unsigned int /*count*/)
{
    return false;
}

bool CGigeStream::Impl::driverSetResendRetry(unsigned int /*count*/)
{
    return false;
}

}  // namespace QXGenTL
}  // namespace Vorna
