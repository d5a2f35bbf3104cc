// What CGigeStream asks of its device: registers, the stream-event queue and its thread, PACKETRESEND,
// the firewall path, and the camera's serial number.
#include "GigEStack/Src/GigeStreamImpl.h"

#include <cstring>

#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockDgram.h>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GigeDevice.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

constexpr uint32_t kScsp = 0x0D1C;
constexpr uint32_t kChannelStride = 0x40;

}  // namespace

bool CGigeStream::Impl::readDeviceRegister(uint32_t address, uint32_t& value)
{
    CGigeDevice* device = m_pDevice.load();
    if (device == nullptr)
        return false;
    unsigned long read = 0;
    unsigned int status = 0;
    if (!device->getRegisterFromStack(address, &read, status, true))
        return false;
    value = static_cast<uint32_t>(read);
    return true;
}

void CGigeStream::Impl::queueStreamEvent(uint32_t eventType, uint32_t eventStatus, uint32_t frameStatus,
                                         uint64_t blockId, uint64_t timestamp, uint32_t channel)
{
    CGigeDevice* device = m_pDevice.load();
    if (device == nullptr)
        return;
    structStreamEventInfo event;
    std::memset(&event, 0, sizeof(event));
    event.eventType = eventType;
    event.eventStatus = eventStatus;
    event.channel = channel == kOwnChannel ? m_channel : channel;
    event.blockId = blockId;
    event.timestamp = timestamp;
    event.frameStatus = frameStatus;
    device->getStreamEventQueue().sendMessage(event);  // dropped without a reader or when full
}

void CGigeStream::Impl::startDeviceStreamEvents()
{
    CGigeDevice* device = m_pDevice.load();
    if (device == nullptr)
        return;
    device->getStreamEventQueue().clean();
    device->startStreamEventThread();
}

void CGigeStream::Impl::stopDeviceStreamEvents()
{
    CGigeDevice* device = m_pDevice.load();
    if (device == nullptr)
        return;
    device->stopStreamEventThread();
    KXLOG_DETAIL("destroy stream event Thread Success");
    device->getStreamEventQueue().clean();
}

bool CGigeStream::Impl::sendResendRequest(const FrmLostPktInfo& request)
{
    CGigeDevice* device = m_pDevice.load();
    if (device == nullptr)
        return false;
    return device->resendPacket(m_channel, request.blockId, request.firstPacketId, request.lastPacketId,
                                m_isBlockID64Mode.load());
}

void CGigeStream::Impl::openFirewallPath()
{
    uint32_t sourcePort = 0;
    if (m_socket == nullptr || !readDeviceRegister(kScsp + kChannelStride * m_channel, sourcePort))
        return;
    const RQN::CSockAddrIPv4 device(m_deviceIp.c_str(), static_cast<unsigned short>(sourcePort & 0xFFFF));
    m_socket->Send("0", 1, &device);
}

std::string CGigeStream::Impl::deviceSerialNumber()
{
    CGigeDevice* device = m_pDevice.load();
    CTLInfo info;
    std::string serial;
    if (device != nullptr && device->getInformation(info))
        info.getMetaValue("Serial Number", serial);
    return serial;
}

}  // namespace QXGenTL
}  // namespace Vorna
