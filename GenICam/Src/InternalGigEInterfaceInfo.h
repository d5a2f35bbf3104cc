// CInternalGigEInterfaceInfo: the description of one network card that discovery visited.
#pragma once

#include <Infra/String.h>

#include "GenICam/Src/InternalInterfaceInfoBase.h"

namespace Vorna {
namespace GenICam {

// Made by discovery, kept by the system's interface registry, shared with users. Each getter reads
// the card's current record: the meta's text and true; empty text and false when the record lacks
// it; false with the text untouched without an implementation (nothing logged, no error code).
class CInternalGigEInterfaceInfo : public CInternalInterfaceInfoBase
{
public:
    // Takes ownership of impl.
    explicit CInternalGigEInterfaceInfo(InterfaceInfoImpl* impl)
        : CInternalInterfaceInfoBase(impl)
    {}

    bool getMacAddress(Infra::CString& value) const;   // "MAC"
    bool getGateway(Infra::CString& value) const;      // "Default Gateway"
    bool getSubnetMask(Infra::CString& value) const;   // "Subnet Mask"
    bool getIpAddress(Infra::CString& value) const;    // "IP Address"
    bool getDescription(Infra::CString& value) const;  // "Description"

private:
    bool get(const char* name, Infra::CString& value) const;
};

}  // namespace GenICam
}  // namespace Vorna
