/*
 * Serves GenTL camera information through one map of IGenTLCamera objects guarded by one mutex.
 * getInstance leaves lookup and creation to the shared helper, and a new object builds its own
 * CInternalGenTLCameraInfo from the internal camera. The text getters pass that information
 * object, a text slot of their own and a member function to Detail::informationText, while the
 * access status is read and stored here under a separate mutex.
 */
#include "GenICam/Src/Interface/GenTLCamera.h"

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalGenTLCameraInfo.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

Infra::CMutex g_mutexGenTLCamera;
Detail::TInformationMap<IGenTLCamera> g_GenTLCameraMap;  // guarded by g_mutexGenTLCamera

}  // namespace

namespace Detail {

// Must name the same mutex as getInstance, since both work on the same map.
void forgetGenTLCameraInformation()
{
    forgetInformation(g_GenTLCameraMap, g_mutexGenTLCamera);
}

}  // namespace Detail

IGenTLCamera::~IGenTLCamera() = default;

Memory::TSharedPtr<IGenTLCamera> IGenTLCamera::getInstance(const ICameraPtr& camera)
{
    // The lambda returns a raw new object, so ownership passes to the helper. typeGenTL is the
    // camera type given for this map.
    return Detail::findOrMakeInformation(
        g_GenTLCameraMap, g_mutexGenTLCamera, camera, CInternalSystem::typeGenTL,
        [](const Memory::TSharedPtr<CInternalCamera>& internal) { return new CGenTLCamera(internal); });
}

CGenTLCamera::CGenTLCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_camera(camera)
    , m_info(new CInternalGenTLCameraInfo(camera))
{}

CGenTLCamera::~CGenTLCamera() = default;

const char* CGenTLCamera::getVenderName()
{
    // Each getter must use its own slot; two getters sharing one would overwrite each other's
    // text.
    return Detail::informationText(*m_info, m_texts[slotVendor], __func__, __func__,
                                   &CInternalGenTLCameraInfo::getVenderName);
}

const char* CGenTLCamera::getModelName()
{
    return Detail::informationText(*m_info, m_texts[slotModel], __func__, __func__,
                                   &CInternalGenTLCameraInfo::getModelName);
}

const char* CGenTLCamera::getManufactureInfo()
{
    return Detail::informationText(*m_info, m_texts[slotManufactureInfo], __func__, __func__,
                                   &CInternalGenTLCameraInfo::getManufactureInfo);
}

const char* CGenTLCamera::getVersion()
{
    return Detail::informationText(*m_info, m_texts[slotVersion], __func__, __func__,
                                   &CInternalGenTLCameraInfo::getVersion);
}

const char* CGenTLCamera::getSerialNum()
{
    return Detail::informationText(*m_info, m_texts[slotSerialNumber], __func__, __func__,
                                   &CInternalGenTLCameraInfo::getSerialNum);
}

const char* CGenTLCamera::getDeviceID()
{
    return Detail::informationText(*m_info, m_texts[slotDeviceId], __func__, __func__,
                                   &CInternalGenTLCameraInfo::getDeviceID);
}

const char* CGenTLCamera::getTLType()
{
    return Detail::informationText(*m_info, m_texts[slotTLType], __func__, __func__,
                                   &CInternalGenTLCameraInfo::getTLType);
}

const char* CGenTLCamera::getDisplayName()
{
    return Detail::informationText(*m_info, m_texts[slotDisplayName], __func__, __func__,
                                   &CInternalGenTLCameraInfo::getDisplayName);
}

int32_t CGenTLCamera::getAccessStatus()
{
    Detail::traceIn(__func__, "begin!");
    // Held across the query, so concurrent callers take turns and the stored status is that of the
    // latest query.
    Guard lock(m_accessStatusMutex);
    // Cleared before the query so that the early return leaves 0: after a status of 3 and then a
    // failure, the field holds 0 and not 3. A returned 0 can thus mean either a failure or a
    // status that was read as 0.
    m_accessStatus = 0;
    int status = 0;
    if (!m_info->getAccessStatus(status)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, __func__, "getAccessStatus failed.");
        return 0;
    }
    m_accessStatus = status;
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, __func__, "end:[%d]!", status);
    return status;
}

}  // namespace GenICam
}  // namespace Vorna
