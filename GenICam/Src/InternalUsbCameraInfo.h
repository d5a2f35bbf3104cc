// CInternalUsbCameraInfo: the description of one USB3 Vision camera, read from its device.
#pragma once

#include <Infra/ScopedPtr.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/CameraInfoImpl.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// As CInternalGigECameraInfo, except that a missing implementation is written to the print log. The
// speed flags are true exactly when the meta reads "True" (case-sensitive).
class CInternalUsbCameraInfo
{
public:
    // camera must not be empty; only its device wrapper is kept, weakly.
    explicit CInternalUsbCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera);
    CInternalUsbCameraInfo(const CInternalUsbCameraInfo&) = delete;
    CInternalUsbCameraInfo& operator=(const CInternalUsbCameraInfo&) = delete;
    ~CInternalUsbCameraInfo();

    bool getU3VSerialNumber(Infra::CString& value) const;     // "U3V Serial Number"
    bool getGuid(Infra::CString& value) const;                // "Device GUID"
    bool getDeviceGuid(Infra::CString& value) const;          // "Device GUID"
    bool getPortId(Infra::CString& value) const;              // "Port ID"
    bool getDriverValid(Infra::CString& value) const;         // "Driver Installed"
    bool getMaxPower(Infra::CString& value) const;            // "Max Power"
    bool getSpeedType(Infra::CString& value) const;           // "Speed"
    bool getFamilyName(Infra::CString& value) const;          // "Family Name"
    bool getConfigurationValid(Infra::CString& value) const;  // "Configuration Valid"
    bool getUserDefinedName(Infra::CString& value) const;     // "User Defined Name"
    bool getProtocolVersion(Infra::CString& value) const;     // "U3V Version"
    bool getGenCPVersion(Infra::CString& value) const;        // "GenCP Version"
    bool getSerialNum(Infra::CString& value) const;           // "Serial Number"
    bool getVersion(Infra::CString& value) const;             // "Version"
    bool getManufactureInfo(Infra::CString& value) const;     // "Manufacture Info"
    bool getModelName(Infra::CString& value) const;           // "Model"
    bool getVenderName(Infra::CString& value) const;          // "Vendor"
    bool isSuperSpeedSupported(bool& supported) const;        // "Super Speed Support"
    bool isHighSpeedSupported(bool& supported) const;         // "High Speed Support"
    bool isFullSpeedSupported(bool& supported) const;         // "Full Speed Support"
    bool isLowSpeedSupported(bool& supported) const;          // "Low Speed Support"
    // Appends four entries (see CCameraInfoImpl::getSpeedSupportType); the list is never cleared.
    bool getSpeedSupportType(Infra::TVector<Infra::CString>& speeds) const;

private:
    bool text(const char* name, Infra::CString& value, const char* function, int line) const;
    bool flag(const char* name, bool& value, const char* function, int line) const;
    bool reportNoImpl(const char* function, int line) const;

    Memory::TScopedPtr<CCameraInfoImpl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
