// Test access to the private state of the GigE Vision device and interface objects.
#pragma once

#include <vector>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GigEProtocol.h"
#include "GigEStack/Src/GigeDevice.h"
#include "GigEStack/Src/GigeInterface.h"

namespace Vorna {
namespace QXGenTL {

class CGigeDeviceTestPeer
{
public:
    // Tests aim it at a peer on another port than 3956.
    static CGigEProtocol& commandProtocol(CGigeDevice& device) { return *device.m_pCmdProtocol; }
    static CGigEProtocol& eventProtocol(CGigeDevice& device) { return *device.m_eventProtocol; }
    static unsigned int heartbeatTimeoutMs(const CGigeDevice& device) { return device.m_heartbeatTimeoutMs; }
    static uint16_t messageChannels(const CGigeDevice& device) { return device.m_messageChannels; }
    static bool linkAlive(const CGigeDevice& device) { return device.m_linkAlive; }
    // What the "MessageEvent" thread does with one received EVENT or EVENTDATA.
    static void emitEventEntries(CGigeDevice& device, const uint8_t* data, unsigned int dataLength,
                                 unsigned int entryCount, bool extended)
    {
        device.emitEventEntries(data, dataLength, entryCount, extended);
    }
};

class CGigeInterfaceTestPeer
{
public:
    // Replaces the device list as a discovery would leave it.
    static void setDeviceList(CGigeInterface& card, const std::vector<CTLInfo>& list)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(card.m_listMutex);
        card.m_deviceList = list;
    }
};

}  // namespace QXGenTL
}  // namespace Vorna
