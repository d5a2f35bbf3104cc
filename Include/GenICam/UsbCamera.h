// IUsbCamera: a USB3 Vision camera as a USB device: versions, identity, speeds, power and driver.
#pragma once

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Every getter reads the device's current information. A text stays valid until the next call of the
// same getter on the same object; null (with a warning) when it cannot be read; no getter sets the
// last error.
class DADAD_API IUsbCamera
{
public:
    virtual ~IUsbCamera();

    virtual const char* getConfigurationValid() = 0;
    virtual const char* getGenCPVersion() = 0;
    virtual const char* getU3VVersion() = 0;
    virtual const char* getDeviceGUID() = 0;
    virtual const char* getFamilyName() = 0;
    virtual const char* getU3VSerialNumber() = 0;
    // True exactly when the meta reads "True".
    virtual bool isLowSpeedSupported() const = 0;
    virtual bool isFullSpeedSupported() const = 0;
    virtual bool isHighSpeedSupported() const = 0;
    virtual bool isSuperSpeedSupported() const = 0;
    virtual const char* getSpeed() = 0;
    virtual const char* getMaxPower() = 0;
    virtual bool isDriverInstalled() const = 0;

    // The object of the camera's key, made on first request and kept until the next discovery that
    // scans USB3 Vision; empty for an empty camera, another type or a camera the system does not know.
    static Memory::TSharedPtr<IUsbCamera> getInstance(const ICameraPtr& camera);
};

using IUsbCameraPtr = Memory::TSharedPtr<IUsbCamera>;

}  // namespace GenICam
}  // namespace Vorna
