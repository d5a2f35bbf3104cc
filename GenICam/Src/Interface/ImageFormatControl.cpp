/*
 * Gives access to image size, position, pixel layout and mirroring as typed nodes. Each call
 * builds its node anew through CParamControlBase from a fixed feature name; no node is stored
 * here.
 */
#include "GenICam/Src/Interface/ImageFormatControl.h"

namespace Vorna {
namespace GenICam {

IImageFormatControl::~IImageFormatControl() = default;

CImageFormatControl::CImageFormatControl(const ICameraPtr& camera)
    : CParamControlBase(camera)
{}

CImageFormatControl::~CImageFormatControl() = default;

CIntNode CImageFormatControl::height()
{
    return createIntNode("Height");
}

CIntNode CImageFormatControl::width()
{
    return createIntNode("Width");
}

CIntNode CImageFormatControl::offsetX()
{
    return createIntNode("OffsetX");
}

CIntNode CImageFormatControl::offsetY()
{
    return createIntNode("OffsetY");
}

CEnumNode CImageFormatControl::pixelFormat()
{
    return createEnumNode("PixelFormat");
}

// The capital first letter comes from the interface method it overrides, so it cannot be changed
// here alone.
CEnumNode CImageFormatControl::PixelSize()
{
    return createEnumNode("PixelSize");
}

CBoolNode CImageFormatControl::reverseX()
{
    return createBoolNode("ReverseX");
}

CBoolNode CImageFormatControl::reverseY()
{
    return createBoolNode("ReverseY");
}

}  // namespace GenICam
}  // namespace Vorna
