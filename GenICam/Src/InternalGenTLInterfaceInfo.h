// CInternalGenTLInterfaceInfo: the description of one GenTL-producer interface.
#pragma once

#include <Infra/String.h>

#include "GenICam/Src/InternalInterfaceInfoBase.h"

namespace Vorna {
namespace GenICam {

// As CInternalGigEInterfaceInfo; without an implementation a getter logs "m_impl is null" (priority
// 300) and records 0x10000007.
class CInternalGenTLInterfaceInfo : public CInternalInterfaceInfoBase
{
public:
    // Takes ownership of impl.
    explicit CInternalGenTLInterfaceInfo(InterfaceInfoImpl* impl)
        : CInternalInterfaceInfoBase(impl)
    {}

    bool getInterfaceID(Infra::CString& value) const;  // "Interface ID"
    bool getVendorName(Infra::CString& value) const;   // "Vendor Name"
    bool getDescription(Infra::CString& value) const;  // "Description"
};

}  // namespace GenICam
}  // namespace Vorna
