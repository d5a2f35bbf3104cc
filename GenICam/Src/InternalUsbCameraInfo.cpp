/*
 * Answers questions about one USB camera by looking up named text values through a CCameraInfoImpl
 * that the constructor builds from the camera's device. Most getters hand a fixed name to text(),
 * which passes the string on as read, while the speed support checks go through flag(), which
 * turns it into a bool. Both helpers test m_impl first and share one failure path, which logs,
 * records an error and returns false. Nothing is cached in this class, so each call asks the
 * implementation again.
 */
#include "GenICam/Src/InternalUsbCameraInfo.h"

#include <Infra/PrintLog.h>

#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {

CInternalUsbCameraInfo::CInternalUsbCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_impl(new CCameraInfoImpl(CCameraInfoImpl::deviceOf(camera)))
{}

CInternalUsbCameraInfo::~CInternalUsbCameraInfo() = default;

// Returns false so that a caller can log and leave in one statement. function and line are those
// of the public getter, passed down so that the log entry points there and not at this helper.
bool CInternalUsbCameraInfo::reportNoImpl(const char* function, int line) const
{
    Infra::logFilter(Infra::logLevelError, "DADAD", "GenICam/Src/InternalUsbCameraInfo", function, line, "Unknown",
                     "%s", "m_impl is null");
    Detail::recordError(0x10000007, "m_impl is null");
    return false;
}

// Without an implementation value is left as the caller had it; otherwise the outcome is whatever
// getInfo reports.
bool CInternalUsbCameraInfo::text(const char* name, Infra::CString& value, const char* function, int line) const
{
    if (!m_impl)
        return reportNoImpl(function, line);
    return m_impl->getInfo(name, value);
}

// The return value says whether the text could be read; the answer itself goes to value. "True"
// gives value true, while "true" or "1" gives value false, and the function returns true in all
// three cases.
bool CInternalUsbCameraInfo::flag(const char* name, bool& value, const char* function, int line) const
{
    if (!m_impl)
        return reportNoImpl(function, line);
    // Read into a local first, so a failed lookup leaves the caller's bool unchanged instead of
    // setting it to false.
    Infra::CString read;
    if (!m_impl->getInfo(name, read))
        return false;
    value = read == "True";
    return true;
}

// __func__ and __LINE__ have to be written in each getter: moved into text(), they would name the
// helper for every failure.
bool CInternalUsbCameraInfo::getU3VSerialNumber(Infra::CString& value) const
{
    return text("U3V Serial Number", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getGuid(Infra::CString& value) const
{
    return text("Device GUID", value, __func__, __LINE__);
}

// Reads the same name as getGuid, so the two give the same answer for the same device.
bool CInternalUsbCameraInfo::getDeviceGuid(Infra::CString& value) const
{
    return text("Device GUID", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getPortId(Infra::CString& value) const
{
    return text("Port ID", value, __func__, __LINE__);
}

// Unlike the speed checks, this hands out the text itself, and the caller has to interpret it.
// getConfigurationValid does likewise.
bool CInternalUsbCameraInfo::getDriverValid(Infra::CString& value) const
{
    return text("Driver Installed", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getMaxPower(Infra::CString& value) const
{
    return text("Max Power", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getSpeedType(Infra::CString& value) const
{
    return text("Speed", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getFamilyName(Infra::CString& value) const
{
    return text("Family Name", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getConfigurationValid(Infra::CString& value) const
{
    return text("Configuration Valid", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getUserDefinedName(Infra::CString& value) const
{
    return text("User Defined Name", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getProtocolVersion(Infra::CString& value) const
{
    return text("U3V Version", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getGenCPVersion(Infra::CString& value) const
{
    return text("GenCP Version", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getSerialNum(Infra::CString& value) const
{
    return text("Serial Number", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getVersion(Infra::CString& value) const
{
    return text("Version", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getManufactureInfo(Infra::CString& value) const
{
    return text("Manufacture Info", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getModelName(Infra::CString& value) const
{
    return text("Model", value, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::getVenderName(Infra::CString& value) const
{
    return text("Vendor", value, __func__, __LINE__);
}

// A false return means the value couldn't be read, not that the speed is unsupported; supported is
// meaningful only after true.
bool CInternalUsbCameraInfo::isSuperSpeedSupported(bool& supported) const
{
    return flag("Super Speed Support", supported, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::isHighSpeedSupported(bool& supported) const
{
    return flag("High Speed Support", supported, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::isFullSpeedSupported(bool& supported) const
{
    return flag("Full Speed Support", supported, __func__, __LINE__);
}

bool CInternalUsbCameraInfo::isLowSpeedSupported(bool& supported) const
{
    return flag("Low Speed Support", supported, __func__, __LINE__);
}

// Tests m_impl itself because text() and flag() each deliver a single value, whereas this one
// fills a list.
bool CInternalUsbCameraInfo::getSpeedSupportType(Infra::TVector<Infra::CString>& speeds) const
{
    if (!m_impl)
        return reportNoImpl(__func__, __LINE__);
    return m_impl->getSpeedSupportType(speeds);
}

}  // namespace GenICam
}  // namespace Vorna
