// CInternalInterfaceInfoBase: what every interface-information object shares: it owns the interface's
// description implementation, which the system object reaches to match cameras to the interface.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/InterfaceInfoImpl.h"
#include "GenICam/Src/InternalSystem.h"

namespace Vorna {
namespace GenICam {

// Only a derived class is made, and none is deleted through this base, so the destructor is protected
// and not virtual.
class CInternalInterfaceInfoBase
{
public:
    CInternalInterfaceInfoBase(const CInternalInterfaceInfoBase&) = delete;
    CInternalInterfaceInfoBase& operator=(const CInternalInterfaceInfoBase&) = delete;

protected:
    // Takes ownership of impl.
    explicit CInternalInterfaceInfoBase(InterfaceInfoImpl* impl);
    ~CInternalInterfaceInfoBase();

    // The meta's text; without an implementation as Detail::reportNoImpl().
    bool text(const char* name, Infra::CString& value) const;
    // Null only when the implementation is missing.
    InterfaceInfoImpl* impl() const { return m_impl.get(); }

private:
    friend class CInternalSystem::Impl;

    Memory::TScopedPtr<InterfaceInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
