// CInternalGigECameraInfo: the description of one GigE Vision camera, read from its device.
#pragma once

#include <cstdint>

#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/CameraInfoImpl.h"
#include "GenICam/Src/InternalCameraInfoBase.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// Every getter reads the device's current description (CCameraInfoImpl). A text getter gives the
// meta's text and true, the empty text and false when the meta is missing; a number getter converts
// and stores only on success. Once the device wrapper is gone: false, out-argument untouched, no
// error code. Without an implementation: false, "m_impl is null" logged (priority 300), 0x10000007.
// The serial number, version, manufacture info, model and vendor getters come from the base.
class CInternalGigECameraInfo : public CInternalCameraInfoBase
{
public:
    using ECameraAccessPermission = CCameraInfoImpl::ECameraAccessPermission;

    // camera must not be empty; only its device wrapper is kept, weakly.
    explicit CInternalGigECameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera)
        : CInternalCameraInfoBase(camera)
    {}

    bool getIpAddress(Infra::CString& value) const;        // "IP Address"
    bool getSubnetMask(Infra::CString& value) const;       // "Subnet Mask"
    bool getGateway(Infra::CString& value) const;          // "Default Gateway"
    bool getMacAddress(Infra::CString& value) const;       // "MAC"
    bool getIpconfig(Infra::CString& value) const;         // "IP Configuration"
    bool getProtocolVersion(Infra::CString& value) const;  // "Protocal Version"
    // The decimal text of "IP Config Current" / "IP Config Options", low three bits kept.
    bool getIpConfigCurrent(unsigned int& value) const;
    bool getIpConfigOptions(unsigned int& value) const;
    bool getAccessPermission(ECameraAccessPermission& permission) const;
    // GigE Vision devices have no GenCP version: false at once, value untouched, no error code.
    bool getGenCPVersion(Infra::CString& value) const;

private:
    bool ipConfig(const char* name, unsigned int& value) const;
};

}  // namespace GenICam
}  // namespace Vorna
