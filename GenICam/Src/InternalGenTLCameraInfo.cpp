#include "GenICam/Src/InternalGenTLCameraInfo.h"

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

CInternalGenTLCameraInfo::CInternalGenTLCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_impl(new CCameraInfoImpl(CCameraInfoImpl::deviceOf(camera)))
{}

CInternalGenTLCameraInfo::~CInternalGenTLCameraInfo() = default;

bool CInternalGenTLCameraInfo::text(const char* name, Infra::CString& value) const
{
    if (!m_impl)
        return reportNoImpl();
    return m_impl->getInfo(name, value);
}

bool CInternalGenTLCameraInfo::getSerialNum(Infra::CString& value) const
{
    return text("Serial Number", value);
}

bool CInternalGenTLCameraInfo::getVersion(Infra::CString& value) const
{
    return text("Version", value);
}

bool CInternalGenTLCameraInfo::getManufactureInfo(Infra::CString& value) const
{
    return text("Manufacture Info", value);
}

bool CInternalGenTLCameraInfo::getModelName(Infra::CString& value) const
{
    return text("Model", value);
}

bool CInternalGenTLCameraInfo::getVenderName(Infra::CString& value) const
{
    return text("Vendor", value);
}

bool CInternalGenTLCameraInfo::getDisplayName(Infra::CString& value) const
{
    return text("Display Name", value);
}

bool CInternalGenTLCameraInfo::getTLType(Infra::CString& value) const
{
    return text("TL Type", value);
}

bool CInternalGenTLCameraInfo::getDeviceID(Infra::CString& value) const
{
    return text("Device ID", value);
}

bool CInternalGenTLCameraInfo::getAccessStatus(int& value) const
{
    if (!m_impl)
        return reportNoImpl();
    Infra::CString read;
    if (!m_impl->getInfo("Access Status", read))
        return false;
    value = std::atoi(read.c_str());
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
