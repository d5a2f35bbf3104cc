/*
 * Reads a camera's network description by fixed meta names, mostly as plain text through the
 * base's text(). The two IP configuration numbers share one conversion, and the access permission
 * comes straight from the implementation.
 */
#include "GenICam/Src/InternalGigECameraInfo.h"

#include <cstdlib>

#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {

bool CInternalGigECameraInfo::ipConfig(const char* name, unsigned int& value) const
{
    Infra::CString read;
    if (!text(name, read))
        return false;
    // Keeps bits 0 to 2: "6" gives 6, while "13" (binary 1101) gives 5.
    value = static_cast<unsigned int>(std::atol(read.c_str())) & 7U;
    return true;
}

bool CInternalGigECameraInfo::getIpAddress(Infra::CString& value) const
{
    return text("IP Address", value);
}

bool CInternalGigECameraInfo::getSubnetMask(Infra::CString& value) const
{
    return text("Subnet Mask", value);
}

bool CInternalGigECameraInfo::getGateway(Infra::CString& value) const
{
    return text("Default Gateway", value);
}

bool CInternalGigECameraInfo::getMacAddress(Infra::CString& value) const
{
    return text("MAC", value);
}

bool CInternalGigECameraInfo::getIpconfig(Infra::CString& value) const
{
    return text("IP Configuration", value);
}

bool CInternalGigECameraInfo::getProtocolVersion(Infra::CString& value) const
{
    // The spelling is part of the lookup key, so changing it here alone would look up a different
    // meta.
    return text("Protocal Version", value);
}

bool CInternalGigECameraInfo::getIpConfigCurrent(unsigned int& value) const
{
    return ipConfig("IP Config Current", value);
}

bool CInternalGigECameraInfo::getIpConfigOptions(unsigned int& value) const
{
    return ipConfig("IP Config Options", value);
}

bool CInternalGigECameraInfo::getAccessPermission(ECameraAccessPermission& permission) const
{
    // This getter does not go through text(), so it must test the implementation itself before
    // using it.
    if (!impl())
        return Detail::reportNoImpl();
    return impl()->getAccessPermission(permission);
}

bool CInternalGigECameraInfo::getGenCPVersion(Infra::CString& /*value*/) const
{
    return false;
}

}  // namespace GenICam
}  // namespace Vorna
