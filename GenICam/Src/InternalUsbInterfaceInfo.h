// CInternalUsbInterfaceInfo: the description of one USB host controller that discovery visited.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/InterfaceInfoImpl.h"
#include "GenICam/Src/InternalSystem.h"

namespace Vorna {
namespace GenICam {

// As CInternalGigEInterfaceInfo; without an implementation a getter writes "m_impl is null" to the
// print log and records 0x10000007.
class CInternalUsbInterfaceInfo
{
public:
    // Takes ownership of impl.
    explicit CInternalUsbInterfaceInfo(InterfaceInfoImpl* impl);
    CInternalUsbInterfaceInfo(const CInternalUsbInterfaceInfo&) = delete;
    CInternalUsbInterfaceInfo& operator=(const CInternalUsbInterfaceInfo&) = delete;
    ~CInternalUsbInterfaceInfo();

    bool getSpeed(Infra::CString& value) const;        // "Speed"
    bool getsubRevision(Infra::CString& value) const;  // "Revision"
    bool getSubsystemId(Infra::CString& value) const;  // "Subsystem ID"
    bool getDeviceId(Infra::CString& value) const;     // "Device ID"
    bool getVendorId(Infra::CString& value) const;     // "Vendor ID"
    bool getDescription(Infra::CString& value) const;  // "Description"

private:
    friend class CInternalSystem::Impl;
    bool get(const char* name, Infra::CString& value, const char* function, int line) const;

    Memory::TScopedPtr<InterfaceInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
