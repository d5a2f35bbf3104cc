/*
 * Reads the named text values of one USB interface through the implementation held by the base
 * class. Each getter supplies a fixed name and its own function and line to get(), which does the
 * check, the lookup and the error report.
 */
#include "GenICam/Src/InternalUsbInterfaceInfo.h"

#include <Infra/PrintLog.h>

#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {

// With no implementation value stays unchanged and the result is false; otherwise getInfo decides
// both. The position passed in is the getter's, so the log shows which value was asked for.
bool CInternalUsbInterfaceInfo::get(const char* name, Infra::CString& value, const char* function, int line) const
{
    if (!impl()) {
        Infra::logFilter(Infra::logLevelError, "DADAD", "GenICam/Src/InternalUsbInterfaceInfo", function, line,
                         "Unknown", "%s", "m_impl is null");
        Detail::recordError(0x10000007, "m_impl is null");
        return false;
    }
    return impl()->getInfo(name, value);
}

bool CInternalUsbInterfaceInfo::getSpeed(Infra::CString& value) const
{
    return get("Speed", value, __func__, __LINE__);
}

bool CInternalUsbInterfaceInfo::getsubRevision(Infra::CString& value) const
{
    return get("Revision", value, __func__, __LINE__);
}

bool CInternalUsbInterfaceInfo::getSubsystemId(Infra::CString& value) const
{
    return get("Subsystem ID", value, __func__, __LINE__);
}

bool CInternalUsbInterfaceInfo::getDeviceId(Infra::CString& value) const
{
    return get("Device ID", value, __func__, __LINE__);
}

bool CInternalUsbInterfaceInfo::getVendorId(Infra::CString& value) const
{
    return get("Vendor ID", value, __func__, __LINE__);
}

bool CInternalUsbInterfaceInfo::getDescription(Infra::CString& value) const
{
    return get("Description", value, __func__, __LINE__);
}

}  // namespace GenICam
}  // namespace Vorna
