/*
 * Answers text queries about a camera by passing fixed meta names through text() to an
 * implementation that the constructor builds from the camera's device. A missing implementation is
 * logged, recorded as an error and returned as false.
 */
#include "GenICam/Src/InternalPCIeCameraInfo.h"

#include "GenICam/Src/RecordError.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Does both the logging and the error recording, so that text() can return its result directly.
bool reportNoImpl()
{
    KXLOG_ERROR("%s", "m_impl is null");
    Detail::recordError(0x10000007, "m_impl is null");
    return false;
}

}  // namespace

CInternalPCIeCameraInfo::CInternalPCIeCameraInfo(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_impl(new CCameraInfoImpl(CCameraInfoImpl::deviceOf(camera)))
{}

CInternalPCIeCameraInfo::~CInternalPCIeCameraInfo() = default;

bool CInternalPCIeCameraInfo::text(const char* name, Infra::CString& value) const
{
    if (!m_impl)
        return reportNoImpl();
    // The implementation's result is passed on as it is; a failed lookup adds no log or error code
    // here.
    return m_impl->getInfo(name, value);
}

bool CInternalPCIeCameraInfo::getSerialNum(Infra::CString& value) const
{
    return text("Serial Number", value);
}

bool CInternalPCIeCameraInfo::getVersion(Infra::CString& value) const
{
    return text("Version", value);
}

bool CInternalPCIeCameraInfo::getManufactureInfo(Infra::CString& value) const
{
    return text("Manufacture Info", value);
}

bool CInternalPCIeCameraInfo::getModelName(Infra::CString& value) const
{
    return text("Model", value);
}

bool CInternalPCIeCameraInfo::getVenderName(Infra::CString& value) const
{
    return text("Vendor", value);
}

}  // namespace GenICam
}  // namespace Vorna
