/*
 * Serves the identity texts of a Camera Link camera and keeps the serving objects in one map.
 * ICLCamera::getInstance finds or makes an object through that map and its mutex; each text getter
 * then hands Detail::informationText the CInternalCLCameraInfo made in the constructor and a text
 * slot of its own. forgetCLCameraInformation passes the same map and mutex on when the information
 * is to be dropped.
 */
#include "GenICam/Src/Interface/CLCamera.h"

#include <Infra/Mutex.h>

#include "GenICam/Src/InternalCLCameraInfo.h"
#include "GenICam/Src/InternalCamera.h"

namespace Vorna {
namespace GenICam {
namespace {

Infra::CMutex g_mutexCLCamera;
Detail::TInformationMap<ICLCamera> g_CLCameraMap;  // guarded by g_mutexCLCamera

}  // namespace

namespace Detail {

void forgetCLCameraInformation()
{
    forgetInformation(g_CLCameraMap, g_mutexCLCamera);
}

}  // namespace Detail

ICLCamera::~ICLCamera() = default;

Memory::TSharedPtr<ICLCamera> ICLCamera::getInstance(const ICameraPtr& camera)
{
    // The lambda supplies the new object when one has to be made; the map, its mutex and the
    // camera type are all the shared helper needs from this class.
    return Detail::findOrMakeInformation(
        g_CLCameraMap, g_mutexCLCamera, camera, CInternalSystem::typeCL,
        [](const Memory::TSharedPtr<CInternalCamera>& internal) { return new CCLCamera(internal); });
}

CCLCamera::CCLCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_camera(camera)
    , m_info(new CInternalCLCameraInfo(camera))
{}

CCLCamera::~CCLCamera() = default;

const char* CCLCamera::getVenderName()
{
    // The member pointer picks the text to read. Each getter names a different slot, because with
    // a shared one a call for the model could replace the vendor text.
    return Detail::informationText(*m_info, m_texts[slotVendor], __func__, __func__,
                                   &CInternalCLCameraInfo::getVenderName);
}

const char* CCLCamera::getModelName()
{
    return Detail::informationText(*m_info, m_texts[slotModel], __func__, __func__,
                                   &CInternalCLCameraInfo::getModelName);
}

const char* CCLCamera::getManufactureInfo()
{
    return Detail::informationText(*m_info, m_texts[slotManufactureInfo], __func__, __func__,
                                   &CInternalCLCameraInfo::getManufactureInfo);
}

const char* CCLCamera::getVersion()
{
    return Detail::informationText(*m_info, m_texts[slotVersion], __func__, __func__,
                                   &CInternalCLCameraInfo::getVersion);
}

const char* CCLCamera::getSerialNum()
{
    return Detail::informationText(*m_info, m_texts[slotSerialNumber], __func__, __func__,
                                   &CInternalCLCameraInfo::getSerialNum);
}

}  // namespace GenICam
}  // namespace Vorna
