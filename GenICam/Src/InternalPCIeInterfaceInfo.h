// CInternalPCIeInterfaceInfo: a PCIe interface that discovery visited; it describes nothing yet.
#pragma once

#include <Infra/ScopedPtr.h>

#include "GenICam/Src/InterfaceInfoImpl.h"
#include "GenICam/Src/InternalSystem.h"

namespace Vorna {
namespace GenICam {

class CInternalPCIeInterfaceInfo
{
public:
    // Takes ownership of impl.
    explicit CInternalPCIeInterfaceInfo(InterfaceInfoImpl* impl)
        : m_impl(impl)
    {}
    CInternalPCIeInterfaceInfo(const CInternalPCIeInterfaceInfo&) = delete;
    CInternalPCIeInterfaceInfo& operator=(const CInternalPCIeInterfaceInfo&) = delete;
    ~CInternalPCIeInterfaceInfo() = default;

private:
    friend class CInternalSystem::Impl;

    Memory::TScopedPtr<InterfaceInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
