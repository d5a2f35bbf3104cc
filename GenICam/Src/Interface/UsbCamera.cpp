/*
 * Presents a USB3 Vision camera's information as C strings and flags. getInstance finds or makes
 * the object through a map shared by the whole process and guarded by one mutex. Text getters
 * funnel through text() and capability flags through flag(), each passing a pointer to the
 * matching CInternalUsbCameraInfo reader. isDriverInstalled takes its own path because its reader
 * yields text where the caller wants a bool.
 */
#include "GenICam/Src/Interface/UsbCamera.h"

#include <cstring>

#include <Infra/Mutex.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalUsbCameraInfo.h"

namespace Vorna {
namespace GenICam {
namespace {

Infra::CMutex g_mutexUsbCamera;
Detail::TInformationMap<IUsbCamera> g_usbCameraMap;  // guarded by g_mutexUsbCamera

}  // namespace

namespace Detail {

// The map and mutex are private to this source file, so this function is how forgetUsbInformation
// reaches them when it clears the USB caches.
void forgetUsbCameraInformation()
{
    forgetInformation(g_usbCameraMap, g_mutexUsbCamera);
}

}  // namespace Detail

IUsbCamera::~IUsbCamera() = default;

Memory::TSharedPtr<IUsbCamera> IUsbCamera::getInstance(const ICameraPtr& camera)
{
    // The lambda supplies the one class-specific step, building the object from the internal
    // camera; the lookup, the locking and the typeUsb3 argument go through the shared helper.
    return Detail::findOrMakeInformation(
        g_usbCameraMap, g_mutexUsbCamera, camera, CInternalSystem::typeUsb3,
        [](const Memory::TSharedPtr<CInternalCamera>& internal) { return new CUsbCamera(internal); });
}

// m_info is allocated once here and its pointer is const, so the readers dereference it without a
// null check.
CUsbCamera::CUsbCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_camera(camera)
    , m_info(new CInternalUsbCameraInfo(camera))
{}

CUsbCamera::~CUsbCamera() = default;

// The slot picks the buffer for the text, so a new getter needs its own enumerator before
// slotCount; sharing one would let two getters overwrite each other's text.
const char* CUsbCamera::text(ETextSlot slot, const char* function, const char* name,
                             bool (CInternalUsbCameraInfo::*read)(Infra::CString&) const)
{
    return Detail::informationText(*m_info, m_texts[slot], function, name, read);
}

bool CUsbCamera::flag(const char* function, const char* name, bool (CInternalUsbCameraInfo::*read)(bool&) const) const
{
    // Binding m_info in the lambda leaves the helper a plain callable that fills a bool.
    return Detail::readInformationFlag(function, name, [this, read](bool& value) { return ((*m_info).*read)(value); });
}

const char* CUsbCamera::getConfigurationValid()
{
    return text(slotConfigurationValid, __func__, "getConfigurationValid",
                &CInternalUsbCameraInfo::getConfigurationValid);
}

const char* CUsbCamera::getGenCPVersion()
{
    return text(slotGenCPVersion, __func__, "getGenCPVersion", &CInternalUsbCameraInfo::getGenCPVersion);
}

const char* CUsbCamera::getU3VVersion()
{
    // The logged name is the internal reader's, which differs from the public getter's; getSpeed
    // does the same with getSpeedType.
    return text(slotU3VVersion, __func__, "getProtocolVersion", &CInternalUsbCameraInfo::getProtocolVersion);
}

const char* CUsbCamera::getDeviceGUID()
{
    return text(slotDeviceGuid, __func__, "getDeviceGuid", &CInternalUsbCameraInfo::getDeviceGuid);
}

const char* CUsbCamera::getFamilyName()
{
    return text(slotFamilyName, __func__, "getFamilyName", &CInternalUsbCameraInfo::getFamilyName);
}

const char* CUsbCamera::getU3VSerialNumber()
{
    return text(slotU3VSerialNumber, __func__, "getU3VSerialNumber", &CInternalUsbCameraInfo::getU3VSerialNumber);
}

const char* CUsbCamera::getSpeed()
{
    return text(slotSpeed, __func__, "getSpeedType", &CInternalUsbCameraInfo::getSpeedType);
}

const char* CUsbCamera::getMaxPower()
{
    return text(slotMaxPower, __func__, "getMaxPower", &CInternalUsbCameraInfo::getMaxPower);
}

bool CUsbCamera::isLowSpeedSupported() const
{
    return flag(__func__, "IsLowSpeedSupported", &CInternalUsbCameraInfo::isLowSpeedSupported);
}

bool CUsbCamera::isFullSpeedSupported() const
{
    return flag(__func__, "IsFullSpeedSupported", &CInternalUsbCameraInfo::isFullSpeedSupported);
}

bool CUsbCamera::isHighSpeedSupported() const
{
    return flag(__func__, "IsHighSpeedSupported", &CInternalUsbCameraInfo::isHighSpeedSupported);
}

bool CUsbCamera::isSuperSpeedSupported() const
{
    return flag(__func__, "IsSuperSpeedSupported", &CInternalUsbCameraInfo::isSuperSpeedSupported);
}

bool CUsbCamera::isDriverInstalled() const
{
    Detail::traceIn(__func__, "begin!");
    Infra::CString installed;
    // A failed read also returns false, so only the warning tells it from a driver reported as not
    // installed.
    if (!m_info->getDriverValid(installed)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, __func__, "%s failed.", "getDriverValid");
        return false;
    }
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, __func__, "end:[%s]!", installed.c_str());
    // The match is exact and case-sensitive: "True" gives true, while "true", "1" or an empty text
    // gives false.
    return std::strcmp(installed.c_str(), "True") == 0;
}

}  // namespace GenICam
}  // namespace Vorna
