// CInternalGenTLCameraInfo: the description of one GenTL-producer camera, read from its device.
#pragma once

#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/CameraInfoImpl.h"
#include "GenICam/Src/InternalCameraInfoBase.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// As CInternalGigECameraInfo; the five getters every type has come from the base.
class CInternalGenTLCameraInfo : public CInternalCameraInfoBase
{
public:
    // camera must not be empty; only its device wrapper is kept, weakly.
    explicit CInternalGenTLCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera)
        : CInternalCameraInfoBase(camera)
    {}

    bool getDisplayName(Infra::CString& value) const;  // "Display Name"
    bool getTLType(Infra::CString& value) const;       // "TL Type"
    bool getDeviceID(Infra::CString& value) const;     // "Device ID"
    // The decimal text of "Access Status", full value.
    bool getAccessStatus(int& value) const;
};

}  // namespace GenICam
}  // namespace Vorna
