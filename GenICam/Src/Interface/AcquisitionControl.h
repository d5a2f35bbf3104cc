// CAcquisitionControl: IAcquisitionControl over a weakly held public camera.
#pragma once

#include <GenICam/ParamControl.h>

#include "GenICam/Src/Interface/ParamControlBase.h"

namespace Vorna {
namespace GenICam {

// Unlike the analog control, this class does not derive from CParamControlBase: it holds the
// camera itself and gets its nodes from Detail::directNode, so a change to the base does not reach
// it by inheritance.
class DADAD_API CAcquisitionControl : public IAcquisitionControl
{
public:
    explicit CAcquisitionControl(const ICameraPtr& camera);
    ~CAcquisitionControl() override;

    CIntNode acquisitionFrameCount() override;
    CDoubleNode acquisitionFrameRate() override;
    CEnumNode acquisitionMode() override;
    CEnumNode exposureAuto() override;
    CEnumNode exposureMode() override;
    CDoubleNode exposureTime() override;
    CEnumNode triggerActivation() override;
    CDoubleNode triggerDelay() override;
    CEnumNode triggerMode() override;
    CEnumNode triggerSelector() override;
    CEnumNode triggerSource() override;
    CCmdNode triggerSoftware() override;
    CBoolNode acquisitionFrameRateEnable() override;
    CDoubleNode acquisitionLineRate() override;
    CBoolNode acquisitionLineRateEnable() override;

private:
    // Weak, so a control does not keep its camera alive; const, so it stays bound to one camera
    // and cannot be assigned.
    const Memory::TWeakPtr<ICamera> m_camera;
};

}  // namespace GenICam
}  // namespace Vorna
