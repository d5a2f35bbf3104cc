// CInternalCameraInfoBase: what the camera-information objects of every interface type but USB3 Vision
// share: the description implementation and the getters every such type has.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/CameraInfoImpl.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// The getters behave as CInternalGigECameraInfo describes. Only a derived class is made, and none is
// deleted through this base, so the destructor is protected and not virtual.
class CInternalCameraInfoBase
{
public:
    CInternalCameraInfoBase(const CInternalCameraInfoBase&) = delete;
    CInternalCameraInfoBase& operator=(const CInternalCameraInfoBase&) = delete;

    bool getSerialNum(Infra::CString& value) const;        // "Serial Number"
    bool getVersion(Infra::CString& value) const;          // "Version"
    bool getManufactureInfo(Infra::CString& value) const;  // "Manufacture Info"
    bool getModelName(Infra::CString& value) const;        // "Model"
    bool getVenderName(Infra::CString& value) const;       // "Vendor"

protected:
    // camera must not be empty; only its device wrapper is kept, weakly.
    explicit CInternalCameraInfoBase(const Memory::TSharedPtr<CInternalCamera>& camera);
    ~CInternalCameraInfoBase();

    // The meta's text; without an implementation as Detail::reportNoImpl().
    bool text(const char* name, Infra::CString& value) const;
    // Null only when the implementation is missing.
    const CCameraInfoImpl* impl() const { return m_impl.get(); }

private:
    Memory::TScopedPtr<CCameraInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
