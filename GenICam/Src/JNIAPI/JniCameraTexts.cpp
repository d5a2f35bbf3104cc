/*
 * Reads one text of a camera from the internal object behind the public one and leaves it in the
 * caller's own string. jniCameraText resolves that object, textOf chooses the getter, and the
 * value is cut to the length the public getters allow.
 */
#include "GenICam/Src/JNIAPI/JniCameraTexts.h"

#include <algorithm>
#include <cstring>

#include <Infra/String.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"

namespace Vorna {
namespace GenICam {
namespace {

Infra::CString textOf(const CInternalCamera& camera, EJniCameraText which)
{
    switch (which) {
    case EJniCameraText::kName:
        return camera.getName();
    case EJniCameraText::kKey:
        return camera.getKey();
    case EJniCameraText::kInterfaceName:
        return camera.getInterfaceName();
    case EJniCameraText::kVendorName:
        return camera.getVendorName();
    case EJniCameraText::kModelName:
        return camera.getModelName();
    case EJniCameraText::kSerialNumber:
        return camera.getSerialNumber();
    case EJniCameraText::kDeviceVersion:
        return camera.getDeviceVersion();
    case EJniCameraText::kManufactureInfo:
    // Also the answer for a value outside the enumeration.
    default:
        return camera.getManufactureInfo();
    }
}

}  // namespace

bool jniCameraText(const ICameraPtr& camera, EJniCameraText which, std::string& text, const char* function)
{
    const Memory::TSharedPtr<CInternalCamera> internal = Detail::internalCameraOf(camera, function);
    if (!internal)
        return false;
    // Kept in a named variable so that c_str() stays valid during the copy. A value of 300
    // characters is cut to 255.
    const Infra::CString value = textOf(*internal, which);
    // as a reader of the getter's buffer sees it: up to the first zero, at most 255 characters
    text.assign(value.c_str(), strnlen(value.c_str(), std::min<size_t>(value.length(), CCamera::kTextBufferSize - 1)));
    // An empty text counts as success too.
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
