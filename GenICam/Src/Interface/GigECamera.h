// CGigECamera: IGigECamera over the camera system's GigE Vision camera information.
#pragma once

#include <GenICam/GigECamera.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CInternalGigECameraInfo;

// Holds the camera weakly (for the two operations that act on it) and its information object.
class CGigECamera : public IGigECamera
{
public:
    // camera must not be empty.
    explicit CGigECamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    CGigECamera(const CGigECamera&) = delete;
    CGigECamera& operator=(const CGigECamera&) = delete;
    ~CGigECamera() override;

    Infra::CString getIpAddress() const override;
    Infra::CString getSubnetMask() const override;
    Infra::CString getGateway() const override;
    Infra::CString getMacAddress() const override;
    bool forceIpAddress(const char* ipAddress, const char* subnetMask, const char* gateway) override;
    ICamera::ECameraAccessPermission getAccessPermission() const override;
    Infra::CString getProtocolVersion() const override;
    Infra::CString getIPConfiguration() const override;
    bool setAnswerTimeout(uint16_t timeoutMs) override;
    uint32_t getIpConfigOptions() const override;
    uint32_t getIpConfigCurrent() const override;

private:
    template <class Read>
    Infra::CString text(const char* function, Read read) const;
    template <class Read>
    uint32_t number(const char* function, Read read) const;
    Memory::TSharedPtr<CInternalCamera> lockCamera(const char* function) const;

    const Memory::TWeakPtr<CInternalCamera> m_camera;
    const Memory::TSharedPtr<CInternalGigECameraInfo> m_info;
};

}  // namespace GenICam
}  // namespace Vorna
