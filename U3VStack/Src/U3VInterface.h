// CU3VInterface: the USB3 Vision component of one USB host controller: it scans the controller's bus
// and describes each USB3 Vision device found there in the 21 device metas.
#pragma once

#include <string>
#include <vector>

#include <Infra/Mutex.h>
#include <Infra/Version.h>

#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"
#include "U3VStack/Src/LinuxDeviceEnum/UsbDeviceInfo.h"

namespace Vorna {
namespace QXGenTL {

class CU3VDeviceEnum;

// Owns:      its device scan (CU3VDeviceEnum).
// Calls in:  discoveryDeviceList and getDeviceList under the system's discovery lock; getDeviceDetail,
//            getInformation, setInformation and key from any thread.
// Locks:     m_mutex for the controller record and the device details; the object table's lock is
//            taken before it (key), never after.
class CU3VInterface : public ITLInterface
{
public:
    // Registered under "QXGenTL::Interface" with the class id "USB3Vision"; unregisters itself at exit.
    class CFactory : public ITLInterface::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // The one object kept for an equal controller record (the same metas in any order), made when
        // none is kept; one reference for the caller.
        ITLInterface* instance(const CTLInfo& info) override;
    };

    explicit CU3VInterface(const CTLInfo& info);
    ~CU3VInterface() override;
    CU3VInterface(const CU3VInterface&) = delete;
    CU3VInterface& operator=(const CU3VInterface&) = delete;

    // The controller record (the object table's key).
    static CTLInfo key(CU3VInterface* object);
    static CU3VInterface* create(const CTLInfo& info);

    void destroy() override;
    Infra::CVersion getVersion() override;
    // Rescans the bus of the controller its "DriverKey" names; false when a controller meta is missing
    // or no root hub has that key (the last list is kept then).
    bool discoveryDeviceList() override;
    bool getInformation(CTLInfo& info) override;
    // Appends a description per device record of the last scan with a model name, in the scan's order.
    bool getDeviceList(std::vector<CTLInfo>& list) override;
    std::string getName() override;
    bool setInformation(const CTLInfo& info) override;

    // A copy of the records the last getDeviceList took; true.
    bool getDeviceDetail(std::vector<_USB_U3VDEVICE_INFO>& details) const;

private:
    CTLInfo deviceInfo(const _USB_U3VDEVICE_INFO& record, const std::string& driverKey) const;

    const Infra::CVersion m_version;
    mutable Infra::CMutex m_mutex;
    CTLInfo m_info;                                    // guarded by m_mutex
    std::vector<_USB_U3VDEVICE_INFO> m_deviceDetails;  // guarded by m_mutex
    const std::string m_name;
    CU3VDeviceEnum* m_enumerator = nullptr;  // made in the constructor, null only when that failed
};

}  // namespace QXGenTL
}  // namespace Vorna
