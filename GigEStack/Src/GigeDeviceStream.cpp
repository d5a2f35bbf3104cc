// The stream channels of CGigeDevice: channel socket and registers, packet-size negotiation by test
// packets, the streams' attachment and detachment, and the software-trigger count of the stream.
#include "GigEStack/Src/GigeDevice.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <KXNet/SockAddrIPv4.h>
#include <KXNet/SockDgram.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"
#include "GigEStack/Src/GigeDeviceError.h"
#include "GigEStack/Src/GigeInterface.h"
#include "GigEStack/Src/GigeStream.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// GigE Vision stream channel registers, given for channel 0: kScp takes the host port, kScps the
// packet size and its flags, kScda the host address, and kScsp is read for the camera's source
// port.
constexpr unsigned long kScp = 0x0D00;
constexpr unsigned long kScps = 0x0D04;
constexpr unsigned long kScda = 0x0D18;
constexpr unsigned long kScsp = 0x0D1C;
constexpr unsigned long kChannelStride = 0x40;
// 20 bytes of IP header and 8 of UDP. The size sent to kScps in a test counts them while a
// socket's byte counts do not, so 1472 bytes of payload make a 1500-byte packet.
constexpr unsigned int kIpUdpBytes = 28;
constexpr unsigned int kDefaultPacketLength = 1472;  // 1500-byte MTU less the IP and UDP headers
// This flag and the next are ORed into the kScps value above the packet size, which sits in the
// low 16 bits.
constexpr unsigned int kFireTestPacket = 0x80000000;
constexpr unsigned int kDoNotFragment = 0x40000000;
constexpr int kReceiveBufferBytes = 0x200000;
// Each size that brings no test packet costs this whole wait, so the number of probes sets how
// long opening a channel takes.
constexpr int kTestWaitMs = 30;
constexpr unsigned int kOpenStreamChannelError = 0x2000000F;
constexpr unsigned int kCloseStreamChannelError = 0x20000010;

// Each channel has its own block of registers, one stride apart: kScps of channel 2 is 0x0D04 + 2
// * 0x40 = 0x0D84.
unsigned long channelRegister(unsigned long base, unsigned int channel)
{
    return base + kChannelStride * channel;
}

}  // namespace

// The order matters: the socket is bound first because its port goes into the camera's registers,
// packet size is negotiated over that socket, and only then does the stream receive the socket,
// the length and the camera's address. The filter driver comes last, and only where the card's
// interface reports it installed.
bool CGigeDevice::openStreamChannel(Component::TComPtr<ITLStream>& stream, unsigned short channel)
{
    // a stream still bound to the channel stops reading the socket before it is opened again
    detachStream(channel);
    CTLInfo card;
    std::string cardIp;
    if (m_owner.isNull() || !m_owner->getInformation(card) || !card.getMetaValue("IP Address", cardIp)) {
        GIGE_DEVICE_ERROR(kOpenStreamChannelError, "open stream channel(%u) failed", channel);
        return false;
    }
    RQN::CSockDgram* socket = nullptr;
    {
        // The lock covers the map only, not the socket calls below. The raw pointer outlives it
        // because closeStreamChannel closes a socket but leaves its map entry in place.
        Guard guard(m_streamMutex);
        std::unique_ptr<RQN::CSockDgram>& slot = m_streamSockets[channel];
        if (!slot)
            slot = std::make_unique<RQN::CSockDgram>();
        socket = slot.get();
    }
    // Port 0 lets the system pick a free port; GetLocalAddr below finds out which one, since the
    // camera must be told.
    const RQN::CSockAddrIPv4 local(cardIp.c_str(), 0);
    const int opened = socket->Open(&local);
    if (opened != 0) {
        GIGE_DEVICE_ERROR(6, "open socket error(%d), IP(%s), port(%d)", opened, cardIp.c_str(), 0);
        return false;
    }
    RQN::CSockAddrIPv4 bound;
    if (socket->GetLocalAddr(&bound) != 0) {
        KXLOG_ERROR("stream[%u] socket GetLocalAddr fail", channel);
        return false;
    }
    // A refused buffer size is logged and the channel still opens, with the system's own size.
    const int receiveBytes = kReceiveBufferBytes;
    if (::setsockopt(socket->GetHandle(), SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof(receiveBytes)) != 0)
        GIGE_DEVICE_ERROR(kOpenStreamChannelError, "set sock option failed");
    unsigned int status = 0;
    // The address goes in before the port, because a non-zero port is what opens the channel on
    // the camera; its destination must be right by then.
    if (!setRegisterFromStack(channelRegister(kScda, channel), bound.GetIp(), status, true) ||
        !setRegisterFromStack(channelRegister(kScp, channel), bound.GetPort(), status, true)) {
        GIGE_DEVICE_ERROR(kOpenStreamChannelError, "open stream channel(%u) failed", channel);
        return false;
    }
    // In and out: it enters as the size to fall back on and returns as the payload length derived
    // from the camera's register.
    unsigned int packetLength = kDefaultPacketLength;
    if (!negotiatePacketSize(channel, &packetLength)) {
        GIGE_DEVICE_ERROR(kOpenStreamChannelError, "negotiatePacketSize error");
        KXLOG_ERROR("streamIndex:%d, packetSize:%d", channel, static_cast<int>(packetLength));
        return false;
    }
    KXLOG_DETAIL("negotiatePacketSize %u", packetLength);
    const std::string deviceIp = infoMeta("IP Address");

    auto* gige = dynamic_cast<CGigeStream*>(stream.get());
    if (gige == nullptr) {
        GIGE_DEVICE_ERROR(kOpenStreamChannelError, "open stream channel(%u) failed", channel);
        return false;
    }
    {
        // The stream is entered in the map before it is given the device, so detachStream and
        // closeStreamChannel can already find it by channel. The lock ends before any call into
        // the stream.
        Guard guard(m_streamMutex);
        m_stream = stream;
        m_boundStreams[channel] = stream;
    }
    if (!gige->setDeviceObject(this, m_owner))
        return false;
    gige->setStreamInfo(socket, packetLength, deviceIp);

    auto* cardInterface = dynamic_cast<CGigeInterface*>(m_owner.get());
    if (cardInterface == nullptr || !cardInterface->isGigEDriverInstalled())
        return true;
    // This is the MAC of the host's card, taken from the interface's information, not the
    // camera's. Together with the local port it tells the driver which traffic to bind.
    std::string macText;
    card.getMetaValue("MAC", macText);
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
    if (std::sscanf(macText.c_str(), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", &mac[0], &mac[1], &mac[2], &mac[3],
                    &mac[4], &mac[5]) < 6)
        KXLOG_ERROR("device mac address error [%s]", macText.c_str());
    HANDLE handle = nullptr;
    if (!GigEDriver::bindFilter(mac, bound.GetPort(), &handle)) {
        KXLOG_ERROR("bindFilter error, port : %d.", bound.GetPort());
        return false;
    }
    // The stream and the device both keep the handle; closeStreamChannel unbinds it through the
    // device's copy, after the stream has been detached.
    gige->setDriverHandle(handle);
    m_driverHandle = handle;
    return true;
}

// Takes the channel down in reverse: stream, socket, camera, driver. Failures are logged and the
// result is still true. A stream that is null or of another type skips the channel's part, but the
// driver handle and m_stream are released all the same.
bool CGigeDevice::closeStreamChannel(const Component::TComPtr<ITLStream>& stream)
{
    // Declared ahead of the guard at the end, so it is destroyed after the guard. If it holds the
    // last reference, the stream's destruction runs without m_streamMutex held.
    Component::TComPtr<ITLStream> last;  // let go after the lock
    auto* gige = dynamic_cast<CGigeStream*>(stream.get());
    if (gige != nullptr) {
        const unsigned short channel = gige->getStreamIdx();
        // the stream stops reading before its descriptor goes, and forgets the driver's handle
        gige->detachDevice(*this);
        Component::TComPtr<ITLStream> unbound;
        {
            Guard guard(m_streamMutex);
            auto bound = m_boundStreams.find(channel);
            // Only the entry of this very stream is removed; if another stream has since been
            // bound to the channel, it keeps its entry.
            if (bound != m_boundStreams.end() && bound->second.get() == stream.get()) {
                unbound = bound->second;
                m_boundStreams.erase(bound);
            }
            auto found = m_streamSockets.find(channel);
            if (found != m_streamSockets.end() && found->second)
                found->second->Close();
        }
        unsigned int status = 0;
        // Port 0 closes the channel on the camera. With the link down the write is skipped, as it
        // could not arrive.
        if (m_linkAlive && !setRegisterFromStack(channelRegister(kScp, channel), 0, status, true))
            GIGE_DEVICE_ERROR(kCloseStreamChannelError, "close stream channel failed");
    }
    if (m_driverHandle != nullptr)
        GigEDriver::unbindFilter(m_driverHandle);
    m_driverHandle = nullptr;
    Guard guard(m_streamMutex);
    last = m_stream;
    m_stream.reset();
    return true;
}

void CGigeDevice::detachStream(unsigned short channel)
{
    Component::TComPtr<ITLStream> stream;
    {
        Guard guard(m_streamMutex);
        auto bound = m_boundStreams.find(channel);
        if (bound == m_boundStreams.end())
            return;
        // This reference keeps the stream alive once its map entry is gone, until detachDevice has
        // returned.
        stream = bound->second;
        m_boundStreams.erase(bound);
    }
    // a stream stopping waits for its threads: never under the lock
    if (auto* gige = dynamic_cast<CGigeStream*>(stream.get()))
        gige->detachDevice(*this);
}

void CGigeDevice::closeStreamChannels()
{
    std::map<unsigned short, Component::TComPtr<ITLStream>> bound;
    {
        Guard guard(m_streamMutex);
        // Works on a copy, because closeStreamChannel takes the lock itself and erases entries,
        // which would invalidate a loop over the map.
        bound = m_boundStreams;
    }
    for (const auto& [channel, stream] : bound)
        closeStreamChannel(stream);
}

// Searches by halves for the largest payload, in multiples of 4, that reaches the host as one test
// packet. *packetLength must hold the fallback on entry; it is changed only when the final
// register write and the read back both succeed.
bool CGigeDevice::negotiatePacketSize(unsigned int channel, unsigned int* packetLength)
{
    if (packetLength == nullptr)
        return false;
    unsigned int bound = kDefaultPacketLength;
    unsigned int mtu = 0;
    auto* cardInterface = dynamic_cast<CGigeInterface*>(m_owner.get());
    if (cardInterface != nullptr && cardInterface->getMTUValue(mtu)) {
        KXLOG_DETAIL("get NIC MTU Value %u", mtu);
        unsigned int ipBytes = mtu;
        if (mtu != 1500) {
            // Any MTU other than 1500 is cut by a tenth: 9000 gives 8100, and less 28 header bytes
            // the search starts at 8072. An MTU of 1500 is used in full and starts at 1472.
            ipBytes = static_cast<unsigned int>(mtu * 0.9);
            KXLOG_DETAIL("When Jumbo Packet is opened, The actual use of 90 percent MTU %u", ipBytes);
        }
        bound = ipBytes > kIpUdpBytes ? ipBytes - kIpUdpBytes : 0;
    } else {
        KXLOG_WARN("get NIC MTU Value Error Using Default Value %u", kDefaultPacketLength);
    }
    unsigned int hi = bound & ~3u;
    unsigned int up = hi;
    unsigned int low = 0;
    unsigned int result = *packetLength;

    // the first datagram from the host opens a stateful firewall for the camera's stream
    RQN::CSockDgram* socket = nullptr;
    {
        Guard guard(m_streamMutex);
        auto found = m_streamSockets.find(static_cast<unsigned short>(channel));
        if (found != m_streamSockets.end())
            socket = found->second.get();
    }
    unsigned long sourcePort = 0;
    unsigned int status = 0;
    const std::string deviceIp = infoMeta("IP Address");
    getRegisterFromStack(channelRegister(kScsp, channel), &sourcePort, status, true);
    RQN::CSockAddrIPv4 device(deviceIp.c_str(), static_cast<unsigned short>(sourcePort & 0xFFFF));
    // a camera whose source port reads 0 (not streaming yet, or no such register): nothing can go to port 0
    if (socket != nullptr && (sourcePort & 0xFFFF) != 0)
        socket->Send("0", 1, &device);

    // Sizes below 1472 are not tested. An MTU of 1400 gives 1260, then 1232, so the loop is not
    // entered and the caller's size stands.
    while (hi > kDefaultPacketLength - 1) {
        bool writeFailed = false;
        if (testPacketSize(channel, hi, device, writeFailed)) {
            result = hi;
            low = hi + 4;
        } else if (writeFailed) {
            // A failed register write says nothing about what the network carries, so the search
            // stops and even sizes that passed are dropped for the caller's value.
            result = *packetLength;
            break;
        } else {
            up = hi - 4;
        }
        // Halves the range, rounded down to a multiple of 4. If 8072 fails, up is 8068 and the
        // next size is 4032; if that passes, low is 4036 and (4036 + 8068) / 2 = 6052 follows.
        const unsigned int middle = low + up;
        hi = middle / 2;
        if (hi % 4 != 0)
            hi = (middle / 8) * 4;
        if (low >= up)
            break;
    }
    if (hi <= kDefaultPacketLength - 1)
        KXLOG_WARN("The test packet size(%u) is less than default NIC MTU Value, Using Default Value %u", hi,
                   kDefaultPacketLength);

    const unsigned long programmed = (result > kIpUdpBytes ? result - kIpUdpBytes : 0) | kDoNotFragment;
    if (!setRegisterFromStack(channelRegister(kScps, channel), programmed, status, true)) {
        KXLOG_ERROR("set packet size register value 0x%lx error, streamIndex:%d", programmed,
                    static_cast<int>(channel));
        return false;
    }
    unsigned long readBack = 0;
    if (!getRegisterFromStack(channelRegister(kScps, channel), &readBack, status, true)) {
        KXLOG_ERROR("get packet size register value 0x%lx error", programmed);
        return false;
    }
    // The camera may settle on another size than the one written, so the length comes from the
    // value read back, without the flag bits.
    const unsigned int size = static_cast<unsigned int>(readBack & 0xFFFF);
    *packetLength = size >= kIpUdpBytes ? size - kIpUdpBytes : 0;
    return true;
}

// Has the camera fire one packet of the given payload size and waits for it. writeFailed separates
// a register that could not be written from a packet that did not arrive, which
// negotiatePacketSize treats differently.
bool CGigeDevice::testPacketSize(unsigned int channel, unsigned int size, const RQN::CSockAddrIPv4& device,
                                 bool& writeFailed)
{
    writeFailed = false;
    // For a size of 8072 the packet is 8100 bytes, 0x1FA4, and the value written is 0xC0001FA4.
    const unsigned long value = (size + kIpUdpBytes) | kFireTestPacket | kDoNotFragment;
    unsigned int status = 0;
    if (!setRegisterFromStack(channelRegister(kScps, channel), value, status, true)) {
        writeFailed = true;
        KXLOG_ERROR("set packet size register value 0x%lX error", value);
        return false;
    }
    int fd = -1;
    {
        Guard guard(m_streamMutex);
        auto found = m_streamSockets.find(static_cast<unsigned short>(channel));
        if (found != m_streamSockets.end() && found->second)
            fd = found->second->GetHandle();
    }
    // poll, not select: a descriptor number above FD_SETSIZE must not overrun a set
    pollfd ready{fd, POLLIN, 0};
    // Without a socket poll is not called: it ignores a negative descriptor and would just sit out
    // the timeout.
    const int waited = fd >= 0 ? ::poll(&ready, 1, kTestWaitMs) : -1;
    if (waited < 0) {
        KXLOG_WARN("select error");
        return false;
    }
    if (waited == 0) {
        KXLOG_WARN("select timeout");
        return false;
    }
    std::vector<char> buffer(size > 0 ? size : 1);
    sockaddr_in sender{};
    socklen_t senderBytes = sizeof(sender);
    // Readable does not guarantee a datagram, as Linux may still drop one with a bad checksum;
    // MSG_DONTWAIT keeps that case from blocking.
    const ssize_t received =
        ::recvfrom(fd, buffer.data(), size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderBytes);
    const RQN::CSockAddrIPv4 from(sender);
    char fromText[32] = "";
    char deviceText[32] = "";
    from.GetIpStr(fromText, sizeof(fromText));
    device.GetIpStr(deviceText, sizeof(deviceText));
    // Size and sender must both match, so a late packet from a probe of another size, or one from
    // another host, counts as a failure. A failed receive gives -1 and cannot match.
    if (received == static_cast<ssize_t>(size) && sender.sin_family == AF_INET && from.GetIp() == device.GetIp()) {
        KXLOG_DETAIL("recive data ret [%d], pktSize [%u], remote ip [%s], dev ip [%s]", static_cast<int>(received),
                     size, fromText, deviceText);
        return true;
    }
    KXLOG_ERROR("recive data ret %d, pktSize [%u], remote ip [%s], dev ip [%s]", static_cast<int>(received), size,
                fromText, deviceText);
    KXLOG_WARN("test error ret=[%d] pktSize=[%u]", static_cast<int>(received), size);
    return false;
}

// Takes its own reference under the lock and counts outside it, so a concurrent close cannot
// destroy the stream during the call. With no stream attached, nothing is counted.
void CGigeDevice::countSoftwareTrigger()
{
    Component::TComPtr<ITLStream> stream;
    {
        Guard guard(m_streamMutex);
        stream = m_stream;
    }
    if (auto* gige = dynamic_cast<CGigeStream*>(stream.get()))
        gige->softwareTriggerStats();
}

}  // namespace QXGenTL
}  // namespace Vorna
