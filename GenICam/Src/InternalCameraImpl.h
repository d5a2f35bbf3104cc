// CInternalCamera::Impl: what an internal camera holds: its interface type, the host interface it
// was found on and a weak link to its device wrapper.
#pragma once

#include <Infra/Component/ComPtr.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenTL/TLInterface.h"

namespace Vorna {
namespace GenICam {

class CTLDeviceWrap;

// Holds the interface object (one counted reference) and the device wrapper weakly: the system's
// registries own the wrapper, so a camera whose wrapper they dropped reports itself offline.
class CInternalCamera::Impl
{
public:
    Impl(int interfaceType, const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
         const Memory::TWeakPtr<CTLDeviceWrap>& device);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    int getInterfaceType() const { return m_interfaceType; }
    // The camera type code, equal to the interface type.
    int getType() const { return m_interfaceType; }
    // Counted copies; the weak pointer may have expired.
    Component::TComPtr<QXGenTL::ITLInterface> getTlInterfacePtr() const { return m_tlInterface; }
    Memory::TWeakPtr<CTLDeviceWrap> getTLDeviceWrapWptr() const { return m_device; }

    Infra::CString getKey() const;
    bool isConnected(bool withLink) const;

private:
    const int m_interfaceType;
    Component::TComPtr<QXGenTL::ITLInterface> m_tlInterface;
    Memory::TWeakPtr<CTLDeviceWrap> m_device;
};

}  // namespace GenICam
}  // namespace Vorna
