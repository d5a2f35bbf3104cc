// CGenTLInterface: IGenTLInterface over the camera system's record of a GenTL-producer interface.
#pragma once

#include <GenICam/GenTLCameraInterface.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/Interface/InformationCache.h"

namespace Vorna {
namespace GenICam {

class CInternalGenTLInterfaceInfo;

// Holds the interface's record weakly and its public camera strongly.
class CGenTLInterface : public IGenTLInterface
{
public:
    CGenTLInterface(const Memory::TSharedPtr<CInternalGenTLInterfaceInfo>& info, const ICameraPtr& camera);
    CGenTLInterface(const CGenTLInterface&) = delete;
    CGenTLInterface& operator=(const CGenTLInterface&) = delete;
    ~CGenTLInterface() override;

    const char* getDescription() override;
    const char* getVendorName() override;
    const char* getInterfaceID() override;

private:
    enum ETextSlot
    {
        slotDescription,
        slotVendorName,
        slotInterfaceId,
        slotCount,
    };

    const Memory::TWeakPtr<CInternalGenTLInterfaceInfo> m_info;
    Detail::SInformationText m_texts[slotCount];
    const ICameraPtr m_camera;  // kept alive with the object
};

}  // namespace GenICam
}  // namespace Vorna
