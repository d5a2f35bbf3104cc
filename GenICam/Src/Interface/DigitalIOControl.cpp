/*
 * Hands out nodes for the camera's line and user-output features. Each accessor passes the weakly
 * held camera, a feature name and its own function name to Detail::directNode, with the node type
 * as template argument. No node is kept here, so every call makes a new request.
 */
#include "GenICam/Src/Interface/DigitalIOControl.h"

namespace Vorna {
namespace GenICam {

IDigitalIOControl::~IDigitalIOControl() = default;

CDigitalIOControl::CDigitalIOControl(const ICameraPtr& camera)
    : m_camera(camera)
{}

CDigitalIOControl::~CDigitalIOControl() = default;

CEnumNode CDigitalIOControl::lineSelector()
{
    return Detail::directNode<CEnumNode>(m_camera, "LineSelector", __func__);
}

CDoubleNode CDigitalIOControl::lineDebouncerTimeAbs()
{
    return Detail::directNode<CDoubleNode>(m_camera, "LineDebouncerTimeAbs", __func__);
}

CEnumNode CDigitalIOControl::LineSource()
{
    return Detail::directNode<CEnumNode>(m_camera, "LineSource", __func__);
}

CEnumNode CDigitalIOControl::userOutputSelector()
{
    return Detail::directNode<CEnumNode>(m_camera, "UserOutputSelector", __func__);
}

CBoolNode CDigitalIOControl::userOutputValue()
{
    return Detail::directNode<CBoolNode>(m_camera, "UserOutputValue", __func__);
}

}  // namespace GenICam
}  // namespace Vorna
