// CCLInterface: ICLInterface over the camera system's record of a Camera Link frame grabber.
#pragma once

#include <GenICam/CLCameraInterface.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/Interface/InformationCache.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CInternalCLInterfaceInfo;

// Holds the grabber's record weakly and its public camera strongly: the camera's key selects the
// internal camera that the set and parameter operations hand the record.
class CCLInterface : public ICLInterface
{
public:
    CCLInterface(const Memory::TSharedPtr<CInternalCLInterfaceInfo>& info, const ICameraPtr& camera);
    CCLInterface(const CCLInterface&) = delete;
    CCLInterface& operator=(const CCLInterface&) = delete;
    ~CCLInterface() override;

    const char* getDescription() override;
    const char* getVendorName() override;
    const char* getPortId() override;
    EInterfaceType getInterfaceType() const override;
    bool setBoardConfig(uint16_t first, uint16_t second, const char* configFile) override;
    bool getParamValue(EParamName parameter, uint32_t& value) const override;
    bool setParamValue(EParamName parameter, uint32_t value) override;
    bool setInterfaceType(EInterfaceType type) override;
    bool setBoardConfigEx(_InterfaceInfo& info) override;
    bool setEuresysTopology(EEuresysTopology topology) override;

private:
    enum ETextSlot
    {
        slotDescription,
        slotVendorName,
        slotPortId,
        slotCount,
    };

    using CameraPtr = Memory::TSharedPtr<CInternalCamera>;

    // The record and the internal camera for a set or parameter operation; false (logged, recorded
    // for a gone record) when either is missing.
    bool lockTargets(const char* function, Memory::TSharedPtr<CInternalCLInterfaceInfo>& info, CameraPtr& camera) const;
    // operation(record, camera) over the locked targets; a false result logs the warning failure
    // (null: nothing logged, the end traced before the record runs).
    template <class Operation>
    bool passOn(const char* function, const char* failure, Operation operation) const;

    const Memory::TWeakPtr<CInternalCLInterfaceInfo> m_info;
    Detail::SInformationText m_texts[slotCount];
    const ICameraPtr m_camera;
};

}  // namespace GenICam
}  // namespace Vorna
