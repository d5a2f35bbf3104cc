// CISPControl: IISPControl over a weakly held public camera.
#pragma once

#include <GenICam/ParamControl.h>

#include "GenICam/Src/Interface/ParamControlBase.h"

namespace Vorna {
namespace GenICam {

// Joins the public IISPControl interface with CParamControlBase, which supplies the node creation.
// The class adds no data members, so its own state is that of its bases, and each accessor returns
// its node by value.
class DADAD_API CISPControl : public IISPControl, public CParamControlBase
{
public:
    explicit CISPControl(const ICameraPtr& camera);
    ~CISPControl() override;

    CIntNode brightness() override;
    CIntNode sharpness() override;
    CBoolNode sharpnessAuto() override;
    CEnumNode sharpnessEnable() override;
    CIntNode contrast() override;
    CIntNode hue() override;
    CIntNode saturation() override;
    CIntNode digitalshift() override;
    CIntNode denoising() override;
    CEnumNode denoisingMode() override;
    CEnumNode contrastMode() override;
    CIntNode contrastThreshold() override;
};

}  // namespace GenICam
}  // namespace Vorna
