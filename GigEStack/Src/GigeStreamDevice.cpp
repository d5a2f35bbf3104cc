// What CGigeStream asks of its device: registers, the stream-event queue and its thread, PACKETRESEND.
#include "GigEStack/Src/GigeStreamImpl.h"

namespace Vorna {
namespace QXGenTL {

// TODO(cleanup): the device layer is not merged yet; without a device every request fails quietly.
bool CGigeStream::Impl::readDeviceRegister(uint32_t /*address*/, uint32_t& /*value*/)
{
    return false;
}

void CGigeStream::Impl::queueStreamEvent(uint32_t /*eventType*/, uint32_t /*eventStatus*/, uint32_t /*frameStatus*/,
                                         uint64_t /*blockId*/, uint64_t /*timestamp*/)
{}

void CGigeStream::Impl::startDeviceStreamEvents()
{}

void CGigeStream::Impl::stopDeviceStreamEvents()
{}

bool CGigeStream::Impl::sendResendRequest(const FrmLostPktInfo& /*request*/)
{
    return false;
}

void CGigeStream::Impl::openFirewallPath()
{}

std::string CGigeStream::Impl::deviceSerialNumber()
{
    return std::string();
}

}  // namespace QXGenTL
}  // namespace Vorna
