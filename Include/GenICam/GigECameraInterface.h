// IGigEInterface: the network card that carries a GigE Vision camera.
#pragma once

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Every getter reads the card's current information: empty when it cannot be read; empty with
// 0x1000000B "The camera could not be found..." when the card's record is gone.
class DADAD_API IGigEInterface
{
public:
    virtual ~IGigEInterface();

    virtual Infra::CString getDescription() const = 0;
    virtual Infra::CString getIpAddress() const = 0;
    virtual Infra::CString getSubnetMask() const = 0;
    virtual Infra::CString getGateway() const = 0;
    virtual Infra::CString getMacAddress() const = 0;

    // As IGigECamera::getInstance; an object is made (and kept) even when the card has no record.
    static Memory::TSharedPtr<IGigEInterface> getInstance(const ICameraPtr& camera);
};

using IGigEInterfacePtr = Memory::TSharedPtr<IGigEInterface>;

}  // namespace GenICam
}  // namespace Vorna
