// What CGigeStream asks of its device: registers, the stream-event queue and its thread, PACKETRESEND,
// the firewall path, and the camera's serial number; and the stream's detach from a device that closes
// the channel or goes.
#include "GigEStack/Src/GigeStreamImpl.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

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

bool CGigeStream::Impl::deviceMissing()
{
    KXLOG_ERROR("m_pDevice is null.");
    return false;
}

void CGigeStream::Impl::detachDevice()
{
    if (m_started.load())
        m_self.acquisitionStop();
    // the bodies read the socket and use the device: they end before either goes
    endThreads();
    closeRing();                                              // bound to this channel's port
    std::unique_lock<std::shared_mutex> hold(m_deviceMutex);  // waits for the uses of other threads
    m_pDevice.store(nullptr);
    m_detached.store(true);
    m_socket = nullptr;
    m_socketFd.store(-1);
    m_kernelFiltered.store(false);
    m_coalesced.store(false);
    m_deviceIp.clear();
    m_deviceIpNet = 0;
    m_driverHandle = nullptr;
}

bool CGigeStream::Impl::readDeviceRegister(uint32_t address, uint32_t& value)
{
    const CDeviceUse device(*this);
    unsigned long read = 0;
    unsigned int status = 0;
    if (device.get() == nullptr || !device.get()->getRegisterFromStack(address, &read, status, true))
        return false;
    value = static_cast<uint32_t>(read);
    return true;
}

void CGigeStream::Impl::queueStreamEvent(uint32_t eventType, uint32_t eventStatus, uint32_t frameStatus,
                                         uint64_t blockId, uint64_t timestamp, uint32_t channel)
{
    const CDeviceUse device(*this);
    if (device.get() == nullptr)
        return;
    structStreamEventInfo event;
    std::memset(&event, 0, sizeof(event));
    event.eventType = eventType;
    event.eventStatus = eventStatus;
    event.channel = channel == kOwnChannel ? m_channel : channel;
    event.blockId = blockId;
    event.timestamp = timestamp;
    event.frameStatus = frameStatus;
    device.get()->getStreamEventQueue().sendMessage(event);  // dropped without a reader or when full
}

bool CGigeStream::Impl::streamEventsListened()
{
    const CDeviceUse device(*this);
    return device.get() != nullptr && device.get()->hasStreamEventListeners();
}

void CGigeStream::Impl::startDeviceStreamEvents()
{
    const CDeviceUse device(*this);
    if (device.get() == nullptr)
        return;
    device.get()->getStreamEventQueue().clean();
    device.get()->startStreamEventThread();
}

void CGigeStream::Impl::stopDeviceStreamEvents()
{
    const CDeviceUse device(*this);
    if (device.get() == nullptr)
        return;
    device.get()->stopStreamEventThread();
    KXLOG_DETAIL("destroy stream event Thread Success");
    device.get()->getStreamEventQueue().clean();
}

bool CGigeStream::Impl::sendResendRequest(const FrmLostPktInfo& request)
{
    const CDeviceUse device(*this);
    if (device.get() == nullptr)
        return deviceMissing();
    return device.get()->resendPacket(m_channel, request.blockId, request.firstPacketId, request.lastPacketId,
                                      m_isBlockID64Mode.load());
}

void CGigeStream::Impl::openFirewallPath()
{
    const CDeviceUse device(*this);
    unsigned long sourcePort = 0;
    unsigned int status = 0;
    if (device.get() == nullptr || m_socket == nullptr ||
        !device.get()->getRegisterFromStack(kScsp + kChannelStride * m_channel, &sourcePort, status, true))
        return;
    // a camera whose source port reads 0 (not streaming yet, or no such register): nothing can go to port 0
    if ((sourcePort & 0xFFFF) == 0)
        return;
    const RQN::CSockAddrIPv4 camera(m_deviceIp.c_str(), static_cast<unsigned short>(sourcePort & 0xFFFF));
    m_socket->Send("0", 1, &camera);
}

std::string CGigeStream::Impl::deviceSerialNumber()
{
    const CDeviceUse device(*this);
    CTLInfo info;
    std::string serial;
    if (device.get() != nullptr && device.get()->getInformation(info))
        info.getMetaValue("Serial Number", serial);
    return serial;
}

}  // namespace QXGenTL
}  // namespace Vorna
