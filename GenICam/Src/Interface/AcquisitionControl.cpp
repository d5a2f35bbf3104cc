/*
 * Gives access to a camera's acquisition, exposure and trigger features as typed nodes. Each
 * getter passes the weakly held camera, a fixed feature name and its own function name to
 * Detail::directNode, whose template argument picks the node type. The class keeps nothing but the
 * camera reference, so its getters can be called in any order.
 */
#include "GenICam/Src/Interface/AcquisitionControl.h"

namespace Vorna {
namespace GenICam {

IAcquisitionControl::~IAcquisitionControl() = default;

CAcquisitionControl::CAcquisitionControl(const ICameraPtr& camera)
    : m_camera(camera)
{}

CAcquisitionControl::~CAcquisitionControl() = default;

CIntNode CAcquisitionControl::acquisitionFrameCount()
{
    // The string is the feature's name on the camera and must match it exactly, case included.
    // __func__ has to be written in the getter itself: inside a shared helper it would give the
    // helper's name.
    return Detail::directNode<CIntNode>(m_camera, "AcquisitionFrameCount", __func__);
}

CDoubleNode CAcquisitionControl::acquisitionFrameRate()
{
    return Detail::directNode<CDoubleNode>(m_camera, "AcquisitionFrameRate", __func__);
}

CEnumNode CAcquisitionControl::acquisitionMode()
{
    return Detail::directNode<CEnumNode>(m_camera, "AcquisitionMode", __func__);
}

CEnumNode CAcquisitionControl::exposureAuto()
{
    return Detail::directNode<CEnumNode>(m_camera, "ExposureAuto", __func__);
}

CEnumNode CAcquisitionControl::exposureMode()
{
    return Detail::directNode<CEnumNode>(m_camera, "ExposureMode", __func__);
}

CDoubleNode CAcquisitionControl::exposureTime()
{
    return Detail::directNode<CDoubleNode>(m_camera, "ExposureTime", __func__);
}

CEnumNode CAcquisitionControl::triggerActivation()
{
    return Detail::directNode<CEnumNode>(m_camera, "TriggerActivation", __func__);
}

CDoubleNode CAcquisitionControl::triggerDelay()
{
    return Detail::directNode<CDoubleNode>(m_camera, "TriggerDelay", __func__);
}

CEnumNode CAcquisitionControl::triggerMode()
{
    return Detail::directNode<CEnumNode>(m_camera, "TriggerMode", __func__);
}

CEnumNode CAcquisitionControl::triggerSelector()
{
    return Detail::directNode<CEnumNode>(m_camera, "TriggerSelector", __func__);
}

CEnumNode CAcquisitionControl::triggerSource()
{
    return Detail::directNode<CEnumNode>(m_camera, "TriggerSource", __func__);
}

CCmdNode CAcquisitionControl::triggerSoftware()
{
    // The only command node of this class; the other getters return integer, floating-point,
    // boolean or enumeration nodes.
    return Detail::directNode<CCmdNode>(m_camera, "TriggerSoftware", __func__);
}

CBoolNode CAcquisitionControl::acquisitionFrameRateEnable()
{
    return Detail::directNode<CBoolNode>(m_camera, "AcquisitionFrameRateEnable", __func__);
}

CDoubleNode CAcquisitionControl::acquisitionLineRate()
{
    return Detail::directNode<CDoubleNode>(m_camera, "AcquisitionLineRate", __func__);
}

CBoolNode CAcquisitionControl::acquisitionLineRateEnable()
{
    return Detail::directNode<CBoolNode>(m_camera, "AcquisitionLineRateEnable", __func__);
}

}  // namespace GenICam
}  // namespace Vorna
