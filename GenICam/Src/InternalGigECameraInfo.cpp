#include "GenICam/Src/InternalGigECameraInfo.h"

#include <cstdlib>

#include "GenICam/Src/RecordError.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

bool reportNoImpl()
{
    KXLOG_ERROR("%s", "m_impl is null");
    Detail::recordError(0x10000007, "m_impl is null");
    return false;
}

}  // namespace

CInternalGigECameraInfo::CInternalGigECameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_impl(new CCameraInfoImpl(CCameraInfoImpl::deviceOf(camera)))
{}

CInternalGigECameraInfo::~CInternalGigECameraInfo() = default;

bool CInternalGigECameraInfo::text(const char* name, Infra::CString& value) const
{
    if (!m_impl)
        return reportNoImpl();
    return m_impl->getInfo(name, value);
}

bool CInternalGigECameraInfo::ipConfig(const char* name, unsigned int& value) const
{
    if (!m_impl)
        return reportNoImpl();
    Infra::CString read;
    if (!m_impl->getInfo(name, read))
        return false;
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
    return text("Protocal Version", value);
}

bool CInternalGigECameraInfo::getSerialNum(Infra::CString& value) const
{
    return text("Serial Number", value);
}

bool CInternalGigECameraInfo::getVersion(Infra::CString& value) const
{
    return text("Version", value);
}

bool CInternalGigECameraInfo::getManufactureInfo(Infra::CString& value) const
{
    return text("Manufacture Info", value);
}

bool CInternalGigECameraInfo::getModelName(Infra::CString& value) const
{
    return text("Model", value);
}

bool CInternalGigECameraInfo::getVenderName(Infra::CString& value) const
{
    return text("Vendor", value);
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
    if (!m_impl)
        return reportNoImpl();
    return m_impl->getAccessPermission(permission);
}

bool CInternalGigECameraInfo::getGenCPVersion(Infra::CString& /*value*/) const
{
    return false;
}

}  // namespace GenICam
}  // namespace Vorna
