// IGigECamera: a GigE Vision camera as a network device: addresses, configuration, access, and the
// two operations that act on it.
#pragma once

#include <cstdint>

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Every getter reads the device's current information; a text that cannot be read is empty.
class DADAD_API IGigECamera
{
public:
    virtual ~IGigECamera();

    virtual Infra::CString getIpAddress() const = 0;
    virtual Infra::CString getSubnetMask() const = 0;
    virtual Infra::CString getGateway() const = 0;
    virtual Infra::CString getMacAddress() const = 0;
    // False with 0x10000002 "camera offline" once the camera is gone.
    virtual bool forceIpAddress(const char* ipAddress, const char* subnetMask, const char* gateway) = 0;
    // 254 when it cannot be read.
    virtual ICamera::ECameraAccessPermission getAccessPermission() const = 0;
    virtual Infra::CString getProtocolVersion() const = 0;
    // "Valid" or "Invalid On This Interface".
    virtual Infra::CString getIPConfiguration() const = 0;
    // False with 0x10000002 "camera offline" once the camera is gone.
    virtual bool setAnswerTimeout(uint16_t timeoutMs) = 0;
    // 0 when they cannot be read.
    virtual uint32_t getIpConfigOptions() const = 0;
    virtual uint32_t getIpConfigCurrent() const = 0;

    // The object of the camera's key, made on first request and kept until the next discovery that
    // scans GigE Vision; empty for an empty camera, another type or a camera the system does not know.
    static Memory::TSharedPtr<IGigECamera> getInstance(const ICameraPtr& camera);
};

using IGigECameraPtr = Memory::TSharedPtr<IGigECamera>;

}  // namespace GenICam
}  // namespace Vorna
