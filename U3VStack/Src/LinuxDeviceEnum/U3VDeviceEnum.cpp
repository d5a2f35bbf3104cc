/*
 * Passes scans and list reads on to one scanner that is created and destroyed with this object. If
 * creating that scanner gave null, a scan answers false and a list read gives an empty list. The
 * list reflects the last scan, so discoveryDeviceList has to run before GetU3VDeviceList.
 */
#include "U3VStack/Src/LinuxDeviceEnum/U3VDeviceEnum.h"

#include <new>

#include "U3VStack/Src/LinuxDeviceEnum/LinuxDeviceEnum.h"

namespace Vorna {
namespace QXGenTL {

CU3VDeviceEnum* CU3VDeviceEnum::createDeviceEnum()
{
    return new (std::nothrow) CU3VDeviceEnum();
}

bool CU3VDeviceEnum::destoryDeviceEnum(CU3VDeviceEnum** enumerator)
{
    if (enumerator == nullptr || *enumerator == nullptr)
        return false;
    delete *enumerator;
    *enumerator = nullptr;
    return true;
}

CU3VDeviceEnum::CU3VDeviceEnum()
    : m_linuxDeviceEnum(CLinuxDeviceEnum::createLinuxlDeviceEnum())
{}

CU3VDeviceEnum::~CU3VDeviceEnum()
{
    CLinuxDeviceEnum::destoryLinuxDeviceEnum(&m_linuxDeviceEnum);
}

bool CU3VDeviceEnum::discoveryDeviceList(unsigned vendorId, unsigned deviceId, const std::string& driverKey)
{
    return m_linuxDeviceEnum != nullptr && m_linuxDeviceEnum->DiscoveryU3VDeviceList(vendorId, deviceId, driverKey);
}

int CU3VDeviceEnum::GetU3VDeviceList(std::vector<_USB_U3VDEVICE_INFO>& list) const
{
    if (m_linuxDeviceEnum == nullptr) {
        // Clearing keeps a vector the caller reuses from holding old records beside a count of 0.
        list.clear();
        return 0;
    }
    return m_linuxDeviceEnum->GetU3VDeviceList(list);
}

}  // namespace QXGenTL
}  // namespace Vorna
