// CCLCamera: ICLCamera over the camera system's Camera Link camera information.
#pragma once

#include <GenICam/CLCamera.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/Interface/InformationCache.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CInternalCLCameraInfo;

class CCLCamera : public ICLCamera
{
public:
    // camera must not be empty.
    explicit CCLCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    CCLCamera(const CCLCamera&) = delete;
    CCLCamera& operator=(const CCLCamera&) = delete;
    ~CCLCamera() override;

    const char* getVenderName() override;
    const char* getModelName() override;
    const char* getManufactureInfo() override;
    const char* getVersion() override;
    const char* getSerialNum() override;

private:
    enum ETextSlot
    {
        slotVendor,
        slotModel,
        slotManufactureInfo,
        slotVersion,
        slotSerialNumber,
        slotCount,
    };

    const Memory::TWeakPtr<CInternalCamera> m_camera;  // kept; the getters do not use it
    const Memory::TSharedPtr<CInternalCLCameraInfo> m_info;
    Detail::SInformationText m_texts[slotCount];
};

}  // namespace GenICam
}  // namespace Vorna
