// IGenTLCamera: the identification texts and access status of a camera reached through a GenTL producer.
#pragma once

#include <cstdint>

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Every getter reads the device's current description; a text stays valid until the next call of the
// same getter on the same object; null (with a warning) when it cannot be read.
class DADAD_API IGenTLCamera
{
public:
    virtual ~IGenTLCamera();

    virtual const char* getVenderName() = 0;
    virtual const char* getModelName() = 0;
    virtual const char* getManufactureInfo() = 0;
    virtual const char* getVersion() = 0;
    virtual const char* getSerialNum() = 0;
    virtual const char* getDeviceID() = 0;
    virtual const char* getTLType() = 0;
    virtual const char* getDisplayName() = 0;
    // The decimal "Access Status"; 0 (with a warning) when it cannot be read.
    virtual int32_t getAccessStatus() = 0;

    // The object of the camera's key, made on first request and kept until the next discovery by
    // GenTL producer; empty for an empty camera, another type or a camera the system does not know.
    static Memory::TSharedPtr<IGenTLCamera> getInstance(const ICameraPtr& camera);
};

using IGenTLCameraPtr = Memory::TSharedPtr<IGenTLCamera>;

}  // namespace GenICam
}  // namespace Vorna
