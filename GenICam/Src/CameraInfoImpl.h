// CCameraInfoImpl: what every camera-information object shares: a weak link to the camera's device
// wrapper and reads of the device description's metas.
#pragma once

#include <cstdint>
#include <string>

#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CTLDeviceWrap;

// Never keeps the wrapper alive between calls and caches nothing: each call locks the weak pointer and
// copies the device's current description. Once the wrapper is gone every call answers false with its
// out-argument untouched, nothing logged and no error code.
class CCameraInfoImpl
{
public:
    // The device's codes, passed through unchanged.
    enum ECameraAccessPermission : uint32_t
    {
        accessPermissionOpen = 0,
        accessPermissionExclusive = 1,
        accessPermissionControl = 2,
        accessPermissionControlWithSwitchover = 3,
        accessPermissionUnreachable = 254,
        accessPermissionUndefined = 255,
    };

    explicit CCameraInfoImpl(const Memory::TWeakPtr<CTLDeviceWrap>& device);
    CCameraInfoImpl(const CCameraInfoImpl&) = delete;
    CCameraInfoImpl& operator=(const CCameraInfoImpl&) = delete;
    ~CCameraInfoImpl();

    // The weak device wrapper of a camera, which must not be empty.
    static Memory::TWeakPtr<CTLDeviceWrap> deviceOf(const Memory::TSharedPtr<CInternalCamera>& camera);

    // The meta's text and true; the empty text and false when the description lacks it (error 2).
    bool getInfo(const std::string& name, Infra::CString& value) const;
    // Appends four entries, for low, full, high and super speed: the speed's word when its meta reads
    // "True", else empty text. True only when all four metas exist.
    bool getSpeedSupportType(Infra::TVector<Infra::CString>& speeds) const;
    // What the device reports; permission keeps its value when nothing is reported.
    bool getAccessPermission(ECameraAccessPermission& permission) const;

private:
    Memory::TWeakPtr<CTLDeviceWrap> m_device;
};

}  // namespace GenICam
}  // namespace Vorna
