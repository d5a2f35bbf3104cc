// CUsbCamera: IUsbCamera over the camera system's USB3 Vision camera information.
#pragma once

#include <GenICam/UsbCamera.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/Interface/InformationCache.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CInternalUsbCameraInfo;

// Each text getter has its own buffer and mutex (Detail::fillInformationText).
class CUsbCamera : public IUsbCamera
{
public:
    // camera must not be empty.
    explicit CUsbCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    CUsbCamera(const CUsbCamera&) = delete;
    CUsbCamera& operator=(const CUsbCamera&) = delete;
    ~CUsbCamera() override;

    const char* getConfigurationValid() override;
    const char* getGenCPVersion() override;
    const char* getU3VVersion() override;
    const char* getDeviceGUID() override;
    const char* getFamilyName() override;
    const char* getU3VSerialNumber() override;
    bool isLowSpeedSupported() const override;
    bool isFullSpeedSupported() const override;
    bool isHighSpeedSupported() const override;
    bool isSuperSpeedSupported() const override;
    const char* getSpeed() override;
    const char* getMaxPower() override;
    bool isDriverInstalled() const override;

private:
    enum ETextSlot
    {
        slotConfigurationValid,
        slotGenCPVersion,
        slotU3VVersion,
        slotDeviceGuid,
        slotFamilyName,
        slotU3VSerialNumber,
        slotSpeed,
        slotMaxPower,
        slotCount,
    };

    // name: the internal reader's, as the warnings give it.
    const char* text(ETextSlot slot, const char* function, const char* name,
                     bool (CInternalUsbCameraInfo::*read)(Infra::CString&) const);
    bool flag(const char* function, const char* name, bool (CInternalUsbCameraInfo::*read)(bool&) const) const;

    const Memory::TWeakPtr<CInternalCamera> m_camera;  // kept; no operation acts on the camera
    const Memory::TSharedPtr<CInternalUsbCameraInfo> m_info;
    Detail::SInformationText m_texts[slotCount];
};

}  // namespace GenICam
}  // namespace Vorna
