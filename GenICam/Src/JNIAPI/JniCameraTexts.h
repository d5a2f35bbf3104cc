// The camera texts the Java natives read, copied from the camera a public camera object stands for: the
// object's own text buffers are shared by every caller of one getter, and natives on several threads are
// such callers.
#pragma once

#include <string>

#include <GenICam/Camera.h>

namespace Vorna {
namespace GenICam {

enum class EJniCameraText
{
    kName,
    kKey,
    kInterfaceName,
    kVendorName,
    kModelName,
    kSerialNumber,
    kDeviceVersion,
    kManufactureInfo,
};

// The text which the camera's getter would give (cut to the same 255 characters) in the caller's copy;
// false where that getter gives null: the camera is gone ("camera offline" logged under function and
// recorded), or camera is empty.
bool jniCameraText(const ICameraPtr& camera, EJniCameraText which, std::string& text, const char* function);

}  // namespace GenICam
}  // namespace Vorna
