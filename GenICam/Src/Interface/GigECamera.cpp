/*
 * Answers queries about a GigE Vision camera and carries out two operations on it. getInstance
 * hands out one shared object per camera key from a cache guarded by a mutex. The text and numeric
 * getters pass a small reader lambda to text or number, which run it on m_info and turn a failed
 * read into an empty string or 0. The two operations go through lockCamera instead, because they
 * need the internal camera to be still alive.
 */
#include "GenICam/Src/Interface/GigECamera.h"

#include <Infra/Mutex.h>

#include "GenICam/Src/Interface/InformationCache.h"
#include "GenICam/Src/Interface/InterfaceLog.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {
namespace {

// Recorded by lockCamera when the weak reference to the internal camera has expired.
constexpr int kCameraOffline = 0x10000002;

Infra::CMutex g_mutexGigeCamera;
Detail::TInformationMap<IGigECamera> g_gigeCameraMap;  // guarded by g_mutexGigeCamera

}  // namespace

namespace Detail {

// Objects that callers still hold stay alive, but the next getInstance for the same key makes a
// new one.
void forgetGigECameraInformation()
{
    forgetInformation(g_gigeCameraMap, g_mutexGigeCamera);
}

}  // namespace Detail

IGigECamera::~IGigECamera() = default;

// The result can be empty, for example for a camera of another transport type, so callers must
// test it before use.
Memory::TSharedPtr<IGigECamera> IGigECamera::getInstance(const ICameraPtr& camera)
{
    // The lambda runs with g_mutexGigeCamera held and gets a non-empty internal camera, as the
    // constructor requires.
    return Detail::findOrMakeInformation(
        g_gigeCameraMap, g_mutexGigeCamera, camera, CInternalSystem::typeGige,
        [](const Memory::TSharedPtr<CInternalCamera>& internal) { return new CGigECamera(internal); });
}

CGigECamera::CGigECamera(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_camera(camera)
    , m_info(new CInternalGigECameraInfo(camera))
{}

CGigECamera::~CGigECamera() = default;

// A failed read and a value that really is empty look the same to the caller. In the trace they
// differ: a failed read leaves a "begin!" without its "end".
template <class Read>
Infra::CString CGigECamera::text(const char* function, Read read) const
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "begin!");
    Infra::CString value;
    if (!read(*m_info, value))
        return Infra::CString();
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end:[%s]!", value.c_str());
    return value;
}

// Works like text for numeric values; 0 stands for a failed read as well as for a real 0.
template <class Read>
uint32_t CGigECamera::number(const char* function, Read read) const
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "begin!");
    unsigned int value = 0;
    if (!read(*m_info, value))
        return 0;
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end:[%d]!", static_cast<int>(value));
    return value;
}

Memory::TSharedPtr<CInternalCamera> CGigECamera::lockCamera(const char* function) const
{
    // Locked once and then tested, so the camera cannot go away between the test and its use by
    // the caller.
    Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    if (!camera) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "%s", "camera offline");
        // Recorded in addition to the log line, so that the failure leaves an error code and not
        // just a false result.
        Detail::recordError(kCameraOffline, "camera offline");
    }
    return camera;
}

Infra::CString CGigECamera::getIpAddress() const
{
    // __func__ is taken here and not inside text, so the trace carries the name of the public
    // getter.
    return text(__func__, [](const CInternalGigECameraInfo& info, Infra::CString& v) { return info.getIpAddress(v); });
}

Infra::CString CGigECamera::getSubnetMask() const
{
    return text(__func__, [](const CInternalGigECameraInfo& info, Infra::CString& v) { return info.getSubnetMask(v); });
}

Infra::CString CGigECamera::getGateway() const
{
    return text(__func__, [](const CInternalGigECameraInfo& info, Infra::CString& v) { return info.getGateway(v); });
}

Infra::CString CGigECamera::getMacAddress() const
{
    return text(__func__, [](const CInternalGigECameraInfo& info, Infra::CString& v) { return info.getMacAddress(v); });
}

Infra::CString CGigECamera::getProtocolVersion() const
{
    return text(__func__,
                [](const CInternalGigECameraInfo& info, Infra::CString& v) { return info.getProtocolVersion(v); });
}

Infra::CString CGigECamera::getIPConfiguration() const
{
    return text(__func__, [](const CInternalGigECameraInfo& info, Infra::CString& v) { return info.getIpconfig(v); });
}

uint32_t CGigECamera::getIpConfigOptions() const
{
    return number(__func__,
                  [](const CInternalGigECameraInfo& info, unsigned int& v) { return info.getIpConfigOptions(v); });
}

uint32_t CGigECamera::getIpConfigCurrent() const
{
    return number(__func__,
                  [](const CInternalGigECameraInfo& info, unsigned int& v) { return info.getIpConfigCurrent(v); });
}

// Written out instead of using number because the value is an enumeration and a failed read must
// answer "unreachable", not 0.
ICamera::ECameraAccessPermission CGigECamera::getAccessPermission() const
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, __func__, "begin!");
    CInternalGigECameraInfo::ECameraAccessPermission permission = CCameraInfoImpl::accessPermissionUnreachable;
    if (!m_info->getAccessPermission(permission))
        return ICamera::accessPermissionUnreachable;
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, __func__, "end:[%d]!", static_cast<int>(permission));
    // both enumerations carry the values of the one permission code
    return static_cast<ICamera::ECameraAccessPermission>(permission);
}

bool CGigECamera::forceIpAddress(const char* ipAddress, const char* subnetMask, const char* gateway)
{
    // The local shared pointer keeps the internal camera alive until the call on it has returned.
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    // False means either that the camera is gone, which lockCamera has already recorded, or that
    // the camera refused the call.
    return camera && camera->forceIpAddress(ipAddress, subnetMask, gateway);
}

bool CGigECamera::setAnswerTimeout(uint16_t timeoutMs)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera && camera->setAnswerTimeout(timeoutMs);
}

}  // namespace GenICam
}  // namespace Vorna
