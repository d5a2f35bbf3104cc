/*
 * Unicast discovery through the system singleton turns an address into a camera object, and a
 * connect followed by the XML download makes a device usable to a test.
 */
#include "SystemCameras.h"

#include <cstdio>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/TLDeviceWrap.h"

namespace Dadad::Test {

Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> findByUnicast(const std::string& ip)
{
    using Vorna::GenICam::CInternalSystem;
    CInternalSystem::_DiscoveryModeInfo target{};
    // snprintf ends the text with a null and cuts an address longer than the field.
    std::snprintf(target.data, sizeof(target.data), "%s", ip.c_str());
    CInternalSystem::CameraList cameras;
    CInternalSystem::getInstance().discoveryEx(cameras, CInternalSystem::eDiscoveryUnicast, target);
    for (const auto& camera : cameras) {
        Vorna::Infra::CString address;
        if (Vorna::GenICam::CInternalGigECameraInfo(camera).getIpAddress(address) && ip == address.c_str())
            return camera;
    }
    return {};
}

bool openDevice(Vorna::GenICam::CTLDeviceWrap& device, uint32_t* xmlLength)
{
    uint8_t* xml = nullptr;
    uint32_t length = 0;
    Vorna::Infra::CString name;
    // The download is tried only after a successful connect; on either failure xmlLength keeps the
    // caller's value.
    if (!device.connect() || !device.downLoadXML(&xml, length, name))
        return false;
    if (xmlLength != nullptr)
        *xmlLength = length;
    return true;
}

}  // namespace Dadad::Test
