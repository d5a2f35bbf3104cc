/*
 * Gives access to image processing parameters as typed nodes. Each accessor asks CParamControlBase
 * for a node by its feature name and keeps nothing itself, so the string and the node type are
 * what must match the camera.
 */
#include "GenICam/Src/Interface/ISPControl.h"

namespace Vorna {
namespace GenICam {

IISPControl::~IISPControl() = default;

CISPControl::CISPControl(const ICameraPtr& camera)
    : CParamControlBase(camera)
{}

CISPControl::~CISPControl() = default;

CIntNode CISPControl::brightness()
{
    return createIntNode("Brightness");
}

CIntNode CISPControl::sharpness()
{
    return createIntNode("Sharpness");
}

CBoolNode CISPControl::sharpnessAuto()
{
    return createBoolNode("SharpnessAuto");
}

// An enumeration node, unlike the boolean sharpnessAuto, and the feature name ends in "Enabled"
// although the method name does not.
CEnumNode CISPControl::sharpnessEnable()
{
    return createEnumNode("SharpnessEnabled");
}

CIntNode CISPControl::contrast()
{
    return createIntNode("Contrast");
}

CIntNode CISPControl::hue()
{
    return createIntNode("Hue");
}

CIntNode CISPControl::saturation()
{
    return createIntNode("Saturation");
}

CIntNode CISPControl::digitalshift()
{
    return createIntNode("DigitalShift");
}

CIntNode CISPControl::denoising()
{
    return createIntNode("Denoising");
}

CEnumNode CISPControl::denoisingMode()
{
    return createEnumNode("DenoisingMode");
}

CEnumNode CISPControl::contrastMode()
{
    return createEnumNode("ContrastMode");
}

CIntNode CISPControl::contrastThreshold()
{
    return createIntNode("ContrastThreshold");
}

}  // namespace GenICam
}  // namespace Vorna
