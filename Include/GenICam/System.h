// CSystem: the entry object of the public classes: discovery into public cameras, the registries of
// the latest discoveries, lookups, the library version and the factories of a camera's objects.
#pragma once

#include <cstdint>

#include <GenICam/Camera.h>
#include <GenICam/EventSubscribe.h>
#include <GenICam/ParamControl.h>
#include <GenICam/StreamSource.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

class CIntegratedCamera;

// One instance, made on the first getInstance (which also starts the library) and destroyed at exit.
// Every discovery makes new public camera objects, also for cameras found before; earlier objects keep
// working. Discoveries and lookups are serialised by the system mutex; a discovery holds it across
// the whole scan, so lookups wait for a running one. No operation throws or sets the last error.
class DADAD_API CSystem
{
public:
    // Argument of discovery by type.
    enum EInterfaceType : int32_t
    {
        typeGige = 0,
        typeUsb3 = 1,
        typeCL = 2,
        typePCIe = 3,
        typeGenTL = 5,
        typeAll = 255,
    };

    // Handed on unchanged to the camera system.
    enum EDiscoveryMode : int32_t
    {
        eDiscoveryBroadcast = 0,
        eDiscoveryUnicast = 1,
        eDiscoveryExtended = 2,
    };

    // For unicast it begins with the target's dotted IPv4 address ending in a zero byte within the first
    // 16 bytes; the extended mode hands on the first 16 bytes as well. Nothing else of it is read.
    struct _DiscoveryModeInfo
    {
        char data[40];
    };

    class Impl;

    static CSystem& getInstance();

    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

    // list is emptied, then receives one new public camera per camera found, in discovery order. Type 5
    // answers false at once with list untouched.
    bool discovery(Infra::TVector<ICameraPtr>& list, EInterfaceType type);
    // Bit 0 GigE Vision, 1 USB3 Vision, 2 Camera Link, 3 PCIe; 0 all of them.
    bool discoveryByAnyInterfaceType(Infra::TVector<ICameraPtr>& list, int typeMask);
    // GigE Vision only, in the given mode.
    bool discoveryEx(Infra::TVector<ICameraPtr>& list, EDiscoveryMode mode, _DiscoveryModeInfo info);
    bool discoveryByGenTL(Infra::TVector<ICameraPtr>& list, const char* ctiPath);
    // As discoveryByAnyInterfaceType, one integrated camera per public camera found; the integrated
    // cameras of earlier discoveries are let go first.
    bool discovery(Infra::TVector<Memory::TSharedPtr<CIntegratedCamera>>& list, int typeMask);

    // The lookups read the cameras of the latest discoveries, in key order; empty when none matches.
    void getCameraPtrAll(Infra::TVector<ICameraPtr>& list) const;
    ICameraPtr getCameraPtr(const char* cameraKey) const;
    // The GigE Vision camera whose address text equals ipAddress exactly.
    ICameraPtr getCameraPtrByIP(const char* ipAddress) const;
    // By the camera's name, over all cameras but GenTL-producer ones, or over those alone.
    ICameraPtr getCameraPtrByDeviceUserID(const char* deviceUserID) const;
    ICameraPtr getCameraPtrByDeviceUserIDByGenTL(const char* deviceUserID) const;

    // "V2.3.2.194984"; one process-wide buffer, written once.
    const char* getVersion() const;

    // Empty for an empty camera; a camera the system no longer knows gives an object whose operations
    // fail.
    Memory::TSharedPtr<IStreamSource> createStreamSource(const ICameraPtr& camera, uint16_t channelId);
    Memory::TSharedPtr<IEventSubscribe> createEventSubscribe(const ICameraPtr& camera);
    // Never empty; a control over an empty or dead camera fails at its operations.
    Memory::TSharedPtr<IAcquisitionControl> createAcquisitionControl(const ICameraPtr& camera);
    Memory::TSharedPtr<IAnalogControl> createAnalogControl(const ICameraPtr& camera);
    Memory::TSharedPtr<IDeviceControl> createDeviceControl(const ICameraPtr& camera);
    Memory::TSharedPtr<IDigitalIOControl> createDigitalIOControl(const ICameraPtr& camera);
    Memory::TSharedPtr<IImageFormatControl> createImageFormatControl(const ICameraPtr& camera);
    Memory::TSharedPtr<IISPControl> createISPControl(const ICameraPtr& camera);
    Memory::TSharedPtr<ITransportLayerControl> createTransportLayerControl(const ICameraPtr& camera);
    Memory::TSharedPtr<IUserSetControl> createUserSetControl(const ICameraPtr& camera);

private:
    CSystem();
    ~CSystem();

    Impl* m_pImpl;
};

}  // namespace GenICam
}  // namespace Vorna
