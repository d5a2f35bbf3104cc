// CInternalGenTLInterfaceInfo: the description of one GenTL-producer interface.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/InterfaceInfoImpl.h"
#include "GenICam/Src/InternalSystem.h"

namespace Vorna {
namespace GenICam {

// As CInternalGigEInterfaceInfo; without an implementation a getter logs "m_impl is null" (priority
// 300) and records 0x10000007.
class CInternalGenTLInterfaceInfo
{
public:
    // Takes ownership of impl.
    explicit CInternalGenTLInterfaceInfo(InterfaceInfoImpl* impl);
    CInternalGenTLInterfaceInfo(const CInternalGenTLInterfaceInfo&) = delete;
    CInternalGenTLInterfaceInfo& operator=(const CInternalGenTLInterfaceInfo&) = delete;
    ~CInternalGenTLInterfaceInfo();

    bool getInterfaceID(Infra::CString& value) const;  // "Interface ID"
    bool getVendorName(Infra::CString& value) const;   // "Vendor Name"
    bool getDescription(Infra::CString& value) const;  // "Description"

private:
    friend class CInternalSystem::Impl;
    bool get(const char* name, Infra::CString& value) const;

    Memory::TScopedPtr<InterfaceInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
