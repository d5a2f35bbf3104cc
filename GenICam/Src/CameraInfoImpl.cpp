/*
 * Looks up named texts in a device's description and turns them into strings and flags. A caller
 * gets the weak wrapper from deviceOf, builds the object with it, then queries in any order, since
 * no query depends on an earlier one. The shared pointer locked at the start of a query holds the
 * wrapper until that query returns.
 */
#include "GenICam/Src/CameraInfoImpl.h"

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenTL/TLInfo.h"

namespace Vorna {
namespace GenICam {

CCameraInfoImpl::CCameraInfoImpl(const Memory::TWeakPtr<CTLDeviceWrap>& device)
    : m_device(device)
{}

CCameraInfoImpl::~CCameraInfoImpl() = default;

Memory::TWeakPtr<CTLDeviceWrap> CCameraInfoImpl::deviceOf(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    return camera->getImpl()->getTLDeviceWrapWptr();
}

bool CCameraInfoImpl::getInfo(const std::string& name, Infra::CString& value) const
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device)
        return false;
    QXGenTL::CTLInfo info;
    device->getInformation(info);
    std::string text;
    const bool found = info.getMetaValue(name, text);
    // A missing meta and one with empty text both store empty text; only the return value tells
    // them apart.
    value = found ? Infra::CString(text.c_str(), text.size()) : Infra::CString();
    return found;
}

bool CCameraInfoImpl::getSpeedSupportType(Infra::TVector<Infra::CString>& speeds) const
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device)
        return false;
    QXGenTL::CTLInfo info;
    device->getInformation(info);
    static const char* const kMetas[4][2] = {{"Low Speed Support", "Low"},
                                             {"Full Speed Support", "Full"},
                                             {"High Speed Support", "High"},
                                             {"Super Speed Support", "Super"}};
    bool all = true;
    // No early exit on a missing meta, so positions keep their meaning: three "True" metas and no
    // super speed meta append "Low", "Full", "High" and an empty text, and return false.
    for (const auto& row : kMetas) {
        std::string text;
        const bool found = info.getMetaValue(row[0], text);
        all = all && found;
        // The match is exact: "true" or "1" gives empty text, yet still counts as found.
        speeds.push_back(found && text == "True" ? Infra::CString(row[1]) : Infra::CString());
    }
    return all;
}

bool CCameraInfoImpl::getAccessPermission(ECameraAccessPermission& permission) const
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device)
        return false;
    // Starts from the caller's value, so the copy back below, done even on failure, restores it
    // when the device reports nothing.
    auto answer = static_cast<CTLDeviceWrap::ECameraAccessPermission>(permission);
    const bool result = device->getAccessPermission(answer);
    permission = static_cast<ECameraAccessPermission>(answer);
    return result;
}

}  // namespace GenICam
}  // namespace Vorna
