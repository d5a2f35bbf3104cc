// CGenTLCamera: IGenTLCamera over the camera system's GenTL-producer camera information.
#pragma once

#include <cstdint>

#include <GenICam/GenTLCamera.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/Interface/InformationCache.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CInternalGenTLCameraInfo;

class CGenTLCamera : public IGenTLCamera
{
public:
    // camera must not be empty.
    explicit CGenTLCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    CGenTLCamera(const CGenTLCamera&) = delete;
    CGenTLCamera& operator=(const CGenTLCamera&) = delete;
    ~CGenTLCamera() override;

    const char* getVenderName() override;
    const char* getModelName() override;
    const char* getManufactureInfo() override;
    const char* getVersion() override;
    const char* getSerialNum() override;
    const char* getDeviceID() override;
    const char* getTLType() override;
    const char* getDisplayName() override;
    int32_t getAccessStatus() override;

private:
    enum ETextSlot
    {
        slotVendor,
        slotModel,
        slotManufactureInfo,
        slotVersion,
        slotSerialNumber,
        slotDeviceId,
        slotTLType,
        slotDisplayName,
        slotCount,
    };

    const Memory::TWeakPtr<CInternalCamera> m_camera;  // kept; the getters do not use it
    const Memory::TSharedPtr<CInternalGenTLCameraInfo> m_info;
    Detail::SInformationText m_texts[slotCount];
    int32_t m_accessStatus = 0;  // guarded by m_accessStatusMutex; the last value read, 0 after a failure
    Infra::CMutex m_accessStatusMutex;
};

}  // namespace GenICam
}  // namespace Vorna
