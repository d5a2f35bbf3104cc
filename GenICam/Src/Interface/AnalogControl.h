// CAnalogControl: IAnalogControl over a weakly held public camera.
#pragma once

#include <GenICam/ParamControl.h>

#include "GenICam/Src/Interface/ParamControlBase.h"

namespace Vorna {
namespace GenICam {

// The two bases have separate jobs: IAnalogControl sets the virtual getters, CParamControlBase
// takes the camera and provides the create functions. This class adds no data of its own, so how
// the camera is held is decided in the base.
class DADAD_API CAnalogControl : public IAnalogControl, public CParamControlBase
{
public:
    explicit CAnalogControl(const ICameraPtr& camera);
    ~CAnalogControl() override;

    CEnumNode blackLevelSelector() override;
    CEnumNode blackLevelAuto() override;
    CIntNode blackLevel() override;
    CEnumNode gainAuto() override;
    CDoubleNode gainRaw() override;
    CDoubleNode gamma() override;
    CEnumNode balanceRatioSelector() override;
    CEnumNode balanceWhiteAuto() override;
    CDoubleNode balanceRatio() override;
};

}  // namespace GenICam
}  // namespace Vorna
