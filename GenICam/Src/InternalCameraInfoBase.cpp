/*
 * Answers a camera's descriptive texts by name. Each public getter passes one fixed key to text(),
 * which asks the description implementation built in the constructor and hands its result back
 * unchanged. That implementation is made from what deviceOf takes from the camera.
 */
#include "GenICam/Src/InternalCameraInfoBase.h"

#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {

CInternalCameraInfoBase::CInternalCameraInfoBase(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_impl(new CCameraInfoImpl(CCameraInfoImpl::deviceOf(camera)))
{}

CInternalCameraInfoBase::~CInternalCameraInfoBase() = default;

bool CInternalCameraInfoBase::text(const char* name, Infra::CString& value) const
{
    // Without an implementation nothing is looked up, and value keeps what the caller passed in.
    if (!m_impl)
        return Detail::reportNoImpl();
    return m_impl->getInfo(name, value);
}

bool CInternalCameraInfoBase::getSerialNum(Infra::CString& value) const
{
    return text("Serial Number", value);
}

bool CInternalCameraInfoBase::getVersion(Infra::CString& value) const
{
    return text("Version", value);
}

bool CInternalCameraInfoBase::getManufactureInfo(Infra::CString& value) const
{
    return text("Manufacture Info", value);
}

bool CInternalCameraInfoBase::getModelName(Infra::CString& value) const
{
    return text("Model", value);
}

bool CInternalCameraInfoBase::getVenderName(Infra::CString& value) const
{
    return text("Vendor", value);
}

}  // namespace GenICam
}  // namespace Vorna
