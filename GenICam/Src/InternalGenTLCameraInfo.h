// CInternalGenTLCameraInfo: the description of one GenTL-producer camera, read from its device.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/CameraInfoImpl.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// As CInternalGigECameraInfo.
class CInternalGenTLCameraInfo
{
public:
    // camera must not be empty; only its device wrapper is kept, weakly.
    explicit CInternalGenTLCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera);
    CInternalGenTLCameraInfo(const CInternalGenTLCameraInfo&) = delete;
    CInternalGenTLCameraInfo& operator=(const CInternalGenTLCameraInfo&) = delete;
    ~CInternalGenTLCameraInfo();

    bool getSerialNum(Infra::CString& value) const;        // "Serial Number"
    bool getVersion(Infra::CString& value) const;          // "Version"
    bool getManufactureInfo(Infra::CString& value) const;  // "Manufacture Info"
    bool getModelName(Infra::CString& value) const;        // "Model"
    bool getVenderName(Infra::CString& value) const;       // "Vendor"
    bool getDisplayName(Infra::CString& value) const;      // "Display Name"
    bool getTLType(Infra::CString& value) const;           // "TL Type"
    bool getDeviceID(Infra::CString& value) const;         // "Device ID"
    // The decimal text of "Access Status", full value.
    bool getAccessStatus(int& value) const;

private:
    bool text(const char* name, Infra::CString& value) const;

    Memory::TScopedPtr<CCameraInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
