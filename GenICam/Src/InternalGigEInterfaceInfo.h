// CInternalGigEInterfaceInfo: the description of one network card that discovery visited.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/InterfaceInfoImpl.h"
#include "GenICam/Src/InternalSystem.h"

namespace Vorna {
namespace GenICam {

// Made by discovery, kept by the system's interface registry, shared with users. Each getter reads
// the card's current record: the meta's text and true; empty text and false when the record lacks
// it; false with the text untouched without an implementation (nothing logged, no error code).
class CInternalGigEInterfaceInfo
{
public:
    // Takes ownership of impl.
    explicit CInternalGigEInterfaceInfo(InterfaceInfoImpl* impl);
    CInternalGigEInterfaceInfo(const CInternalGigEInterfaceInfo&) = delete;
    CInternalGigEInterfaceInfo& operator=(const CInternalGigEInterfaceInfo&) = delete;
    ~CInternalGigEInterfaceInfo();

    bool getMacAddress(Infra::CString& value) const;   // "MAC"
    bool getGateway(Infra::CString& value) const;      // "Default Gateway"
    bool getSubnetMask(Infra::CString& value) const;   // "Subnet Mask"
    bool getIpAddress(Infra::CString& value) const;    // "IP Address"
    bool getDescription(Infra::CString& value) const;  // "Description"

private:
    friend class CInternalSystem::Impl;
    bool get(const char* name, Infra::CString& value) const;

    Memory::TScopedPtr<InterfaceInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
