// ICLCamera: the identification texts of a Camera Link camera.
#pragma once

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Every getter reads the device's current description; a text stays valid until the next call of the
// same getter on the same object; null (with a warning) when it cannot be read.
class DADAD_API ICLCamera
{
public:
    virtual ~ICLCamera();

    virtual const char* getVenderName() = 0;
    virtual const char* getModelName() = 0;
    virtual const char* getManufactureInfo() = 0;
    virtual const char* getVersion() = 0;
    virtual const char* getSerialNum() = 0;

    // The object of the camera's key, made on first request and kept until the next discovery that
    // scans Camera Link; empty for an empty camera, another type or a camera the system does not know.
    static Memory::TSharedPtr<ICLCamera> getInstance(const ICameraPtr& camera);
};

using ICLCameraPtr = Memory::TSharedPtr<ICLCamera>;

}  // namespace GenICam
}  // namespace Vorna
