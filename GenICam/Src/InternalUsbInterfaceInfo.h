// CInternalUsbInterfaceInfo: the description of one USB host controller that discovery visited.
#pragma once

#include <Infra/String.h>

#include "GenICam/Src/InternalInterfaceInfoBase.h"

namespace Vorna {
namespace GenICam {

// As CInternalGigEInterfaceInfo; without an implementation a getter writes "m_impl is null" to the
// print log and records 0x10000007.
class CInternalUsbInterfaceInfo : public CInternalInterfaceInfoBase
{
public:
    // Takes ownership of impl.
    explicit CInternalUsbInterfaceInfo(InterfaceInfoImpl* impl)
        : CInternalInterfaceInfoBase(impl)
    {}

    bool getSpeed(Infra::CString& value) const;        // "Speed"
    bool getsubRevision(Infra::CString& value) const;  // "Revision"
    bool getSubsystemId(Infra::CString& value) const;  // "Subsystem ID"
    bool getDeviceId(Infra::CString& value) const;     // "Device ID"
    bool getVendorId(Infra::CString& value) const;     // "Vendor ID"
    bool getDescription(Infra::CString& value) const;  // "Description"

private:
    bool get(const char* name, Infra::CString& value, const char* function, int line) const;
};

}  // namespace GenICam
}  // namespace Vorna
