// CDeviceControl: IDeviceControl over a weakly held public camera.
#pragma once

#include <GenICam/ParamControl.h>

#include "GenICam/Src/Interface/ParamControlBase.h"

namespace Vorna {
namespace GenICam {

class DADAD_API CDeviceControl : public IDeviceControl, public CParamControlBase
{
public:
    explicit CDeviceControl(const ICameraPtr& camera);
    ~CDeviceControl() override;

    CStringNode deviceUserID() override;
    CStringNode DeviceVersion() override;
};

}  // namespace GenICam
}  // namespace Vorna
