// Sample: what a camera application sees on this host. It starts the library, discovers the GigE Vision
// cameras on every network card and prints each one's key, model, IP address and the card it was found
// on. Opening and grabbing follow with the camera core.
//
// Until the library's public classes exist, the sample reaches the camera system directly and links
// the library's objects statically.
#include <cstdio>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/InternalSystem.h"

using Vorna::GenICam::CInternalGigECameraInfo;
using Vorna::GenICam::CInternalGigEInterfaceInfo;
using Vorna::GenICam::CInternalSystem;
using Vorna::Infra::CString;

int main()
{
    CInternalSystem& system = CInternalSystem::getInstance();
    std::printf("library version %s\n", system.getVersion().c_str());

    CInternalSystem::CameraList cameras;
    system.discovery(cameras, CInternalSystem::typeGige);
    std::printf("%zu camera(s) found\n", cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
        const CInternalGigECameraInfo info(cameras[i]);
        CString model;
        CString ip;
        info.getModelName(model);
        info.getIpAddress(ip);
        CString cardIp;
        CString cardMac;
        const Vorna::Memory::TSharedPtr<CInternalGigEInterfaceInfo> card =
            system.getGigEInterfaceInfoByCamera(cameras[i]);
        if (card) {
            card->getIpAddress(cardIp);
            card->getMacAddress(cardMac);
        }
        const auto tlInterface = cameras[i]->getImpl()->getTlInterfacePtr();
        const std::string interfaceName = tlInterface ? tlInterface->getName() : std::string("-");
        std::printf("camera %zu: key %s, model %s, ip %s\n", i, cameras[i]->getKey().c_str(), model.c_str(),
                    ip.c_str());
        std::printf("          interface %s (card %s, %s)\n", interfaceName.c_str(), cardMac.c_str(), cardIp.c_str());
    }
    return cameras.empty() ? 1 : 0;
}
