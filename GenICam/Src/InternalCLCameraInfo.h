// CInternalCLCameraInfo: the description of one Camera Link camera, read from its device.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/CameraInfoImpl.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// As CInternalGigECameraInfo.
class CInternalCLCameraInfo
{
public:
    // camera must not be empty; only its device wrapper is kept, weakly.
    explicit CInternalCLCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera);
    CInternalCLCameraInfo(const CInternalCLCameraInfo&) = delete;
    CInternalCLCameraInfo& operator=(const CInternalCLCameraInfo&) = delete;
    ~CInternalCLCameraInfo();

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
