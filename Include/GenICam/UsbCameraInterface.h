// IUsbInterface: the USB host controller that carries a USB3 Vision camera.
#pragma once

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Texts as IUsbCamera's; null with 0x1000000B "The camera could not be found..." once the controller's
// record is gone.
class DADAD_API IUsbInterface
{
public:
    virtual ~IUsbInterface();

    virtual const char* getDescription() = 0;
    virtual const char* getVendorID() = 0;
    virtual const char* getDeviceID() = 0;
    virtual const char* getSubsystemID() = 0;
    virtual const char* getRevision() = 0;
    virtual const char* getSpeed() = 0;

    // As IUsbCamera::getInstance; an object is made (and kept) even when the controller has no record.
    static Memory::TSharedPtr<IUsbInterface> getInstance(const ICameraPtr& camera);
};

using IUsbInterfacePtr = Memory::TSharedPtr<IUsbInterface>;

}  // namespace GenICam
}  // namespace Vorna
