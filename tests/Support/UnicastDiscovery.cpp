/*
 * Runs a unicast discovery aimed at one IP address and returns the first listed camera whose own
 * address is exactly that text, or an empty pointer when none matches.
 */
#include "UnicastDiscovery.h"

#include <cstdio>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalSystem.h"

namespace Dadad::Test {

Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> findByUnicast(const std::string& ip)
{
    using Vorna::GenICam::CInternalSystem;
    CInternalSystem::_DiscoveryModeInfo target{};
    // A text longer than the field is cut and still ends in a zero.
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

}  // namespace Dadad::Test
