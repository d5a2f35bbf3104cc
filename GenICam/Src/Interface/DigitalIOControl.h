// CDigitalIOControl: IDigitalIOControl over a weakly held public camera.
#pragma once

#include <GenICam/ParamControl.h>

#include "GenICam/Src/Interface/ParamControlBase.h"

namespace Vorna {
namespace GenICam {

class DADAD_API CDigitalIOControl : public IDigitalIOControl
{
public:
    explicit CDigitalIOControl(const ICameraPtr& camera);
    ~CDigitalIOControl() override;

    CEnumNode lineSelector() override;
    CDoubleNode lineDebouncerTimeAbs() override;
    CEnumNode LineSource() override;
    CEnumNode userOutputSelector() override;
    CBoolNode userOutputValue() override;

private:
    // Weak, so this object does not keep the public camera alive and may outlive it. Const, so it
    // stays bound to the camera given at construction and cannot be assigned from another control.
    const Memory::TWeakPtr<ICamera> m_camera;
};

}  // namespace GenICam
}  // namespace Vorna
