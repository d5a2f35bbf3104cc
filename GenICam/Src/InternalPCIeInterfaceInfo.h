// CInternalPCIeInterfaceInfo: a PCIe interface that discovery visited; it describes nothing yet.
#pragma once

#include "GenICam/Src/InternalInterfaceInfoBase.h"

namespace Vorna {
namespace GenICam {

class CInternalPCIeInterfaceInfo : public CInternalInterfaceInfoBase
{
public:
    // Takes ownership of impl.
    explicit CInternalPCIeInterfaceInfo(InterfaceInfoImpl* impl)
        : CInternalInterfaceInfoBase(impl)
    {}
};

}  // namespace GenICam
}  // namespace Vorna
