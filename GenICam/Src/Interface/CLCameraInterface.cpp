/*
 * Reads and configures the frame grabber behind a Camera Link camera. ICLInterface::getInstance
 * finds or makes the object through a mutex-guarded map; the object holds the grabber's record
 * weakly, so the record may be gone by the time of a call. Text getters go through
 * Detail::interfaceText with a slot each, while the set and parameter operations go through
 * passOn, which calls lockTargets and then runs the operation's lambda on the record and the
 * internal camera.
 */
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
    // One call covers both Camera Link maps, the camera information first and then the grabber
    // information. Each map goes with its own mutex, so the two must not be swapped.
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
            // The record is looked up by the internal camera, but the object keeps the public one,
            // which lockTargets later resolves to an internal camera again.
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
    // The strong pointer keeps the record alive until the return. Testing the weak pointer and
    // locking it later would leave a gap in which the record could go.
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
    // The record is checked before the camera, so when both are gone only the missing record is
    // reported. After a false result the outputs must not be used: info may be filled while camera
    // is empty.
    info = m_info.lock();
    if (!info) {
        Detail::reportCameraNotFound(function);
        return false;
    }
    camera = Detail::internalCameraOf(m_camera, function);
    if (!camera) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "getCameraPtr failed.");
        return false;
    }
    return true;
}

template <class Operation>
bool CCLInterface::passOn(const char* function, const char* failure, Operation operation) const
{
    // Both strong pointers live until passOn returns, so neither target can be destroyed while the
    // operation works on it.
    Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
    Memory::TSharedPtr<CInternalCamera> camera;
    if (!lockTargets(function, info, camera))
        return false;
    if (failure == nullptr) {
        // these operations trace their end before the record runs them, and log nothing more
        Detail::traceIn(function, "end!");
        return operation(*info, camera);
    }
    if (!operation(*info, camera)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, function, "%s", failure);
        return false;
    }
    Detail::traceIn(function, "end!");
    return true;
}

bool CCLInterface::setBoardConfig(uint16_t first, uint16_t second, const char* configFile)
{
    Detail::traceIn(__func__, "begin!");
    // Tested before the targets are locked: a null path fails with this error even when the record
    // is gone, and the CString below is not built from null.
    if (configFile == nullptr) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, __func__, "pConfigFile is null.");
        return false;
    }
    return passOn(__func__, "setBoardConfig failed.", [&](CInternalCLInterfaceInfo& info, const CameraPtr& camera) {
        Infra::CString path(configFile);
        return info.setBoardConfig(camera, first, second, path);
    });
}

bool CCLInterface::getParamValue(EParamName parameter, uint32_t& value) const
{
    Detail::traceIn(__func__, "begin!");
    return passOn(__func__, "getParamValue failed.", [&](CInternalCLInterfaceInfo& info, const CameraPtr& camera) {
        // Read into a local first, so that value keeps the caller's content when the record
        // refuses. If value was 5 and the read fails, it is still 5 and passOn logs the warning.
        unsigned int read = 0;
        if (!info.getParamValue(camera, parameter, read))
            return false;
        value = read;
        return true;
    });
}

bool CCLInterface::setParamValue(EParamName parameter, uint32_t value)
{
    Detail::traceIn(__func__, "begin!");
    return passOn(__func__, "setParamValue failed.", [&](CInternalCLInterfaceInfo& info, const CameraPtr& camera) {
        return info.setParamValue(camera, parameter, value);
    });
}

bool CCLInterface::setInterfaceType(EInterfaceType type)
{
    Detail::traceIn(__func__, "begin!");
    return passOn(__func__, nullptr, [type](CInternalCLInterfaceInfo& info, const CameraPtr& camera) {
        return info.setInterfaceType(camera, type);
    });
}

bool CCLInterface::setBoardConfigEx(_InterfaceInfo& boardInfo)
{
    Detail::traceIn(__func__, "begin!");
    return passOn(__func__, "setBoardConfigEx failed.",
                  [&boardInfo](CInternalCLInterfaceInfo& info, const CameraPtr& camera) {
                      return info.setBoardConfigEx(camera, boardInfo);
                  });
}

bool CCLInterface::setEuresysTopology(EEuresysTopology topology)
{
    Detail::traceIn(__func__, "begin!");
    return passOn(__func__, nullptr, [topology](CInternalCLInterfaceInfo& info, const CameraPtr& camera) {
        return info.setEuresysTopology(camera, topology);
    });
}

}  // namespace GenICam
}  // namespace Vorna
