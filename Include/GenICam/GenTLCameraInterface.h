// IGenTLInterface: the GenTL producer's interface that carries a camera.
#pragma once

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Texts as IGenTLCamera's; null with 0x1000000B "The camera could not be found..." once the
// interface's record is gone.
class DADAD_API IGenTLInterface
{
public:
    virtual ~IGenTLInterface();

    virtual const char* getDescription() = 0;
    virtual const char* getVendorName() = 0;
    virtual const char* getInterfaceID() = 0;

    // As IGenTLCamera::getInstance; an object is made (and kept) even when the interface has no
    // record; it keeps the camera alive.
    static Memory::TSharedPtr<IGenTLInterface> getInstance(const ICameraPtr& camera);
};

using IGenTLInterfacePtr = Memory::TSharedPtr<IGenTLInterface>;

}  // namespace GenICam
}  // namespace Vorna
