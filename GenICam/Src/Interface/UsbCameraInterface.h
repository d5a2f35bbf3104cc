// CUsbInterface: IUsbInterface over the camera system's record of a USB host controller.
#pragma once

#include <GenICam/UsbCameraInterface.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/Interface/InformationCache.h"

namespace Vorna {
namespace GenICam {

class CInternalUsbInterfaceInfo;

// Holds the controller's record weakly: the camera system owns it until a discovery replaces it.
class CUsbInterface : public IUsbInterface
{
public:
    explicit CUsbInterface(const Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info);
    CUsbInterface(const CUsbInterface&) = delete;
    CUsbInterface& operator=(const CUsbInterface&) = delete;
    ~CUsbInterface() override;

    const char* getDescription() override;
    const char* getVendorID() override;
    const char* getDeviceID() override;
    const char* getSubsystemID() override;
    const char* getRevision() override;
    const char* getSpeed() override;

private:
    enum ETextSlot
    {
        slotDescription,
        slotVendorId,
        slotDeviceId,
        slotSubsystemId,
        slotRevision,
        slotSpeed,
        slotCount,
    };

    const char* text(ETextSlot slot, const char* function, const char* name,
                     bool (CInternalUsbInterfaceInfo::*read)(Infra::CString&) const);

    const Memory::TWeakPtr<CInternalUsbInterfaceInfo> m_info;
    Detail::SInformationText m_texts[slotCount];
};

}  // namespace GenICam
}  // namespace Vorna
