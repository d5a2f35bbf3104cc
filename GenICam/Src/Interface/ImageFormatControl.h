// CImageFormatControl: IImageFormatControl over a weakly held public camera.
#pragma once

#include <GenICam/ParamControl.h>

#include "GenICam/Src/Interface/ParamControlBase.h"

namespace Vorna {
namespace GenICam {

// Combines the public IImageFormatControl interface with the node creation of CParamControlBase.
// It has no data members of its own, and the accessors return integer, enumeration or boolean
// nodes by value.
class DADAD_API CImageFormatControl : public IImageFormatControl, public CParamControlBase
{
public:
    explicit CImageFormatControl(const ICameraPtr& camera);
    ~CImageFormatControl() override;

    CIntNode height() override;
    CIntNode width() override;
    CIntNode offsetX() override;
    CIntNode offsetY() override;
    CEnumNode pixelFormat() override;
    CEnumNode PixelSize() override;
    CBoolNode reverseX() override;
    CBoolNode reverseY() override;
};

}  // namespace GenICam
}  // namespace Vorna
