/*
 * Hands out the nodes for a camera's black level, gain, gamma and white balance. The camera goes
 * to CParamControlBase at construction, and each getter only supplies a feature name to the base's
 * create function for the wanted type.
 */
#include "GenICam/Src/Interface/AnalogControl.h"

namespace Vorna {
namespace GenICam {

IAnalogControl::~IAnalogControl() = default;

CAnalogControl::CAnalogControl(const ICameraPtr& camera)
    : CParamControlBase(camera)
{}

CAnalogControl::~CAnalogControl() = default;

CEnumNode CAnalogControl::blackLevelSelector()
{
    return createEnumNode("BlackLevelSelector");
}

CEnumNode CAnalogControl::blackLevelAuto()
{
    return createEnumNode("BlackLevelAuto");
}

CIntNode CAnalogControl::blackLevel()
{
    return createIntNode("BlackLevel");
}

CEnumNode CAnalogControl::gainAuto()
{
    return createEnumNode("GainAuto");
}

CDoubleNode CAnalogControl::gainRaw()
{
    // The create function must agree with the getter's return type: gainRaw is a floating-point
    // node, while blackLevel is an integer one.
    return createDoubleNode("GainRaw");
}

CDoubleNode CAnalogControl::gamma()
{
    return createDoubleNode("Gamma");
}

CEnumNode CAnalogControl::balanceRatioSelector()
{
    return createEnumNode("BalanceRatioSelector");
}

CEnumNode CAnalogControl::balanceWhiteAuto()
{
    return createEnumNode("BalanceWhiteAuto");
}

CDoubleNode CAnalogControl::balanceRatio()
{
    return createDoubleNode("BalanceRatio");
}

}  // namespace GenICam
}  // namespace Vorna
