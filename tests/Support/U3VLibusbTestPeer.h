// Test access to what the user-space USB3 Vision backend found: the device's location and endpoints.
#pragma once

#include <cstdint>

#include "U3VStack/Src/U3VLibusb.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

class CU3VLibusbTestPeer
{
public:
    struct SFound
    {
        uint8_t bus = 0;
        uint8_t address = 0;
        uint8_t controlIn = 0;
        uint8_t controlOut = 0;
        int controlInterface = -1;
        uint8_t streamIn = 0;
        int streamInterface = -1;
        uint16_t maxPacketSize = 0;
    };
    static SFound found(CU3VLibusb& usb)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(usb.m_stateMutex);
        const CU3VLibusb::SEndpoints& e = usb.m_endpoints;
        return {usb.m_busNumber,    usb.m_deviceAddress, e.controlIn,       e.controlOut,
                e.controlInterface, e.streamIn,          e.streamInterface, e.maxPacketSize};
    }
};

}  // namespace Detail
}  // namespace QXGenTL
}  // namespace Vorna
