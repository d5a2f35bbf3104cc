#include "GenICam/Src/Interface/CLCameraInterface.h"

#include <Infra/Mutex.h>
#include <Infra/String.h>

#include "GenICam/Src/InternalCLInterfaceInfo.h"
#include "GenICam/Src/InternalCamera.h"

namespace Vorna {
namespace GenICam {
namespace {

Infra::CMutex g_mutexCLInterface;
Detail::TInformationMap<ICLInterface> g_CLInterfaceMap;  // guarded by g_mutexCLInterface

}  // namespace

namespace Detail {

void forgetCLInformation()
{
    forgetCLCameraInformation();
    forgetInformation(g_CLInterfaceMap, g_mutexCLInterface);
}

}  // namespace Detail

ICLInterface::~ICLInterface() = default;

Memory::TSharedPtr<ICLInterface> ICLInterface::getInstance(const ICameraPtr& camera)
{
    return Detail::findOrMakeInformation(
        g_CLInterfaceMap, g_mutexCLInterface, camera, CInternalSystem::typeCL,
        [&camera](const Memory::TSharedPtr<CInternalCamera>& internal) {
            return new CCLInterface(CInternalSystem::getInstance().getCLInterfaceInfoByCamera(internal), camera);
        });
}

CCLInterface::CCLInterface(const Memory::TSharedPtr<CInternalCLInterfaceInfo>& info, const ICameraPtr& camera)
    : m_info(info)
    , m_camera(camera)
{}

CCLInterface::~CCLInterface() = default;

const char* CCLInterface::getDescription()
{
    return Detail::interfaceText(m_info, m_texts[slotDescription], __func__, "getDescription",
                                 &CInternalCLInterfaceInfo::getDescription);
}

const char* CCLInterface::getVendorName()
{
    return Detail::interfaceText(m_info, m_texts[slotVendorName], __func__, "getVendorName",
                                 &CInternalCLInterfaceInfo::getVendorName);
}

const char* CCLInterface::getPortId()
{
    return Detail::interfaceText(m_info, m_texts[slotPortId], __func__, "getPortId",
                                 &CInternalCLInterfaceInfo::getPortId);
}

ICLInterface::EInterfaceType CCLInterface::getInterfaceType() const
{
    Detail::traceIn(__func__, "begin!");
    const Memory::TSharedPtr<CInternalCLInterfaceInfo> info = m_info.lock();
    if (!info) {
        Detail::reportCameraNotFound(__func__);
        return boardTypeNone;
    }
    return info->getInterfaceType();
}

bool CCLInterface::lockTargets(const char* function, Memory::TSharedPtr<CInternalCLInterfaceInfo>& info,
                               Memory::TSharedPtr<CInternalCamera>& camera) const
{
    info = m_info.lock();
    if (!info) {
        Detail::reportCameraNotFound(function);
        return false;
    }
    const char* key = m_camera ? m_camera->getKey() : nullptr;
    if (key != nullptr)
        camera = CInternalSystem::getInstance().getCameraPtr(key);
    if (!camera) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "getCameraPtr failed.");
        return false;
    }
    return true;
}

bool CCLInterface::setBoardConfig(uint16_t first, uint16_t second, const char* configFile)
{
    Detail::traceIn(__func__, "begin!");
    if (configFile == nullptr) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, __func__, "pConfigFile is null.");
        return false;
    }
    Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
    Memory::TSharedPtr<CInternalCamera> camera;
    if (!lockTargets(__func__, info, camera))
        return false;
    Infra::CString path(configFile);
    if (!info->setBoardConfig(camera, first, second, path)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, __func__, "setBoardConfig failed.");
        return false;
    }
    Detail::traceIn(__func__, "end!");
    return true;
}

bool CCLInterface::getParamValue(EParamName parameter, uint32_t& value) const
{
    Detail::traceIn(__func__, "begin!");
    Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
    Memory::TSharedPtr<CInternalCamera> camera;
    if (!lockTargets(__func__, info, camera))
        return false;
    unsigned int read = 0;
    if (!info->getParamValue(camera, parameter, read)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, __func__, "getParamValue failed.");
        return false;
    }
    value = read;
    Detail::traceIn(__func__, "end!");
    return true;
}

bool CCLInterface::setParamValue(EParamName parameter, uint32_t value)
{
    Detail::traceIn(__func__, "begin!");
    Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
    Memory::TSharedPtr<CInternalCamera> camera;
    if (!lockTargets(__func__, info, camera))
        return false;
    if (!info->setParamValue(camera, parameter, value)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, __func__, "setParamValue failed.");
        return false;
    }
    Detail::traceIn(__func__, "end!");
    return true;
}

bool CCLInterface::setInterfaceType(EInterfaceType type)
{
    Detail::traceIn(__func__, "begin!");
    Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
    Memory::TSharedPtr<CInternalCamera> camera;
    if (!lockTargets(__func__, info, camera))
        return false;
    Detail::traceIn(__func__, "end!");
    return info->setInterfaceType(camera, type);
}

bool CCLInterface::setBoardConfigEx(_InterfaceInfo& boardInfo)
{
    Detail::traceIn(__func__, "begin!");
    Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
    Memory::TSharedPtr<CInternalCamera> camera;
    if (!lockTargets(__func__, info, camera))
        return false;
    if (!info->setBoardConfigEx(camera, boardInfo)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, __func__, "setBoardConfigEx failed.");
        return false;
    }
    Detail::traceIn(__func__, "end!");
    return true;
}

bool CCLInterface::setEuresysTopology(EEuresysTopology topology)
{
    Detail::traceIn(__func__, "begin!");
    Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
    Memory::TSharedPtr<CInternalCamera> camera;
    if (!lockTargets(__func__, info, camera))
        return false;
    Detail::traceIn(__func__, "end!");
    return info->setEuresysTopology(camera, topology);
}

}  // namespace GenICam
}  // namespace Vorna
