// ICamera: the public camera, handed out as ICameraPtr; every object holds its camera weakly.
#pragma once

#include <cstddef>
#include <cstdint>

#include <Infra/Export.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Once the library's camera behind the object is gone every operation logs and records 0x10000002
// "camera offline" and answers the value given at its declaration. Text results stay valid until the
// next call of the same getter on the same object; any thread may call.
class DADAD_API ICamera
{
public:
    // The access asked for at connect, handed on unchanged; the transport decides what it requests.
    enum ECameraAccessPermission : uint32_t
    {
        accessPermissionOpen = 0,
        accessPermissionExclusive = 1,
        accessPermissionControl = 2,
        accessPermissionControlWithSwitchover = 3,
        accessPermissionUnreachable = 254,
        accessPermissionUndefined = 255,
    };

    virtual ~ICamera();

    // 0 GigE Vision, 1 USB3 Vision, 2 Camera Link, 3 PCIe, 5 GenTL producer.
    virtual int getType() const = 0;                               // 255
    virtual const char* getName() = 0;                             // null
    virtual const char* getKey() = 0;                              // null
    virtual bool connect(ECameraAccessPermission permission) = 0;  // false
    virtual bool disConnect() = 0;                                 // false
    // Also false once the open camera stops answering, before anyone disconnects it.
    virtual bool isConnected() = 0;              // false
    virtual const char* getInterfaceName() = 0;  // null
    // 0 also for GigE Vision: the last error tells a dead camera apart.
    virtual int getInterfaceType() const = 0;                                    // 0
    virtual bool downLoadGenICamXML(const char* fileName) = 0;                   // false
    virtual size_t readUserPrivateData(void* buffer, size_t length) = 0;         // 0
    virtual size_t writeUserPrivateData(const void* buffer, size_t length) = 0;  // 0
    virtual const char* getVendorName() = 0;                                     // null
    virtual const char* getModelName() = 0;                                      // null
    virtual const char* getSerialNumber() = 0;                                   // null
    virtual const char* getDeviceVersion() = 0;                                  // null
    virtual size_t writeUARTData(const void* buffer, size_t length) = 0;         // 0
    virtual size_t readUARTData(void* buffer, size_t length) = 0;                // 0
    virtual const char* getManufactureInfo() = 0;                                // null
    // The device configuration file's statuses (0 success); 0x10000002 once the camera is gone.
    virtual int saveDeviceCfg(const char* fileName) = 0;
    // failed receives the features that could not be set.
    virtual int loadDeviceCfg(const char* fileName, Infra::TVector<Infra::CString>& failed) = 0;
};

using ICameraPtr = Memory::TSharedPtr<ICamera>;

}  // namespace GenICam
}  // namespace Vorna
