// CInternalCLCameraInfo: the description of one Camera Link camera, read from its device.
#pragma once

#include <Infra/SharedPtr.h>

#include "GenICam/Src/InternalCameraInfoBase.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// As CInternalGigECameraInfo; all its getters come from the base.
class CInternalCLCameraInfo : public CInternalCameraInfoBase
{
public:
    // camera must not be empty; only its device wrapper is kept, weakly.
    explicit CInternalCLCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera)
        : CInternalCameraInfoBase(camera)
    {}
};

}  // namespace GenICam
}  // namespace Vorna
