/*
 * Makes string nodes for two device features by passing each feature name to the inherited
 * createStringNode; the camera itself is handled by the base class.
 */
#include "GenICam/Src/Interface/DeviceControl.h"

namespace Vorna {
namespace GenICam {

IDeviceControl::~IDeviceControl() = default;

CDeviceControl::CDeviceControl(const ICameraPtr& camera)
    : CParamControlBase(camera)
{}

CDeviceControl::~CDeviceControl() = default;

CStringNode CDeviceControl::deviceUserID()
{
    return createStringNode("DeviceUserID");
}

CStringNode CDeviceControl::DeviceVersion()
{
    return createStringNode("DeviceVersion");
}

}  // namespace GenICam
}  // namespace Vorna
