// CInternalPCIeCameraInfo: the description of one PCIe camera, read from its device.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/CameraInfoImpl.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// As CInternalGigECameraInfo.
class CInternalPCIeCameraInfo
{
public:
    // camera must not be empty; only its device wrapper is kept, weakly.
    explicit CInternalPCIeCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera);
    CInternalPCIeCameraInfo(const CInternalPCIeCameraInfo&) = delete;
    CInternalPCIeCameraInfo& operator=(const CInternalPCIeCameraInfo&) = delete;
    ~CInternalPCIeCameraInfo();

    bool getSerialNum(Infra::CString& value) const;        // "Serial Number"
    bool getVersion(Infra::CString& value) const;          // "Version"
    bool getManufactureInfo(Infra::CString& value) const;  // "Manufacture Info"
    bool getModelName(Infra::CString& value) const;        // "Model"
    bool getVenderName(Infra::CString& value) const;       // "Vendor"

private:
    bool text(const char* name, Infra::CString& value) const;

    Memory::TScopedPtr<CCameraInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
