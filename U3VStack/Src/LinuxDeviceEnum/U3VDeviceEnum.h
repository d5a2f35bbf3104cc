// CU3VDeviceEnum: the device scan one USB3 Vision interface holds, a thin facade over the Linux scan.
#pragma once

#include <string>
#include <vector>

#include "U3VStack/Src/LinuxDeviceEnum/UsbDeviceInfo.h"

namespace Vorna {
namespace QXGenTL {

class CLinuxDeviceEnum;

// Owns its scanner. One call at a time, as for the scanner.
class CU3VDeviceEnum
{
public:
    static CU3VDeviceEnum* createDeviceEnum();
    // Deletes it and nulls the pointer; false for a null pointer or object.
    static bool destoryDeviceEnum(CU3VDeviceEnum** enumerator);

    ~CU3VDeviceEnum();
    CU3VDeviceEnum(const CU3VDeviceEnum&) = delete;
    CU3VDeviceEnum& operator=(const CU3VDeviceEnum&) = delete;

    // Rescans the controller's bus (CLinuxDeviceEnum::DiscoveryU3VDeviceList).
    bool discoveryDeviceList(unsigned vendorId, unsigned deviceId, const std::string& driverKey);
    // list becomes a copy of the last list; its size.
    int GetU3VDeviceList(std::vector<_USB_U3VDEVICE_INFO>& list) const;

private:
    CU3VDeviceEnum();

    CLinuxDeviceEnum* m_linuxDeviceEnum = nullptr;
};

}  // namespace QXGenTL
}  // namespace Vorna
