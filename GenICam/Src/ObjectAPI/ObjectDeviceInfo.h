// The device records of the object C interface's enumerations, filled from public cameras.
#pragma once

#include <GenICam/Camera.h>
#include <GenICam/ObjectApi.h>

namespace Vorna {
namespace GenICam {
namespace Detail {

// The values of an empty record: cameraType 255, the five 32-bit fields of the USB3 Vision part all
// ones, every text empty; nothing else is written.
void clearLastCamInfo(DeviceInfo& record);
// Fills an empty record from the camera: the common part, and the transport part of a GigE Vision or
// USB3 Vision camera that has its information object. Calls out to the camera; takes no lock.
void getDevicesInfo(const ICameraPtr& camera, DeviceInfo& record);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
