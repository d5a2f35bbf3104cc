// CInternalSystem: the process-wide camera system: start-up of logging and of the transports,
// discovery on every host interface, and lookups of cameras and host interfaces.
#pragma once

#include <cstdint>

#include <HostFs/HostRoot.h>
#include <Infra/ScopedPtr.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenTL/DiscoveryMode.h"
#include "GenTL/TLInfo.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CInternalGigEInterfaceInfo;
class CInternalUsbInterfaceInfo;
class CInternalCLInterfaceInfo;
class CInternalPCIeInterfaceInfo;
class CInternalGenTLInterfaceInfo;

// Made on the first getInstance (thread-safe one-time construction), destroyed at exit, which shuts
// the transports down before their factories go. Every operation but getInstance, getVersion and
// discoveryByGenTL runs under the implementation's mutex, so discoveries are serial and lookups wait
// for a running one; a discovery, with all its network and USB traffic, runs on the caller's thread.
// The discovery calls empty the register-assistant map under its own mutex first, never holding both.
// Objects the registries drop are destroyed after the mutex is released.
// EDiscoveryMode and _DiscoveryModeInfo come from CInternalSystemDiscovery, where the transports find
// them: 0 broadcast, 1 unicast to the dotted address at the start of the record.
class CInternalSystem : public CInternalSystemDiscovery
{
public:
    // The interface types of the whole library; 255 only as the argument of discovery by type.
    enum EInterfaceType : int32_t
    {
        typeGige = 0,
        typeUsb3 = 1,
        typeCL = 2,
        typePCIe = 3,
        typeGenTL = 5,
        typeAll = 255,  // GigE Vision, then USB3 Vision
    };

    using CameraList = Infra::TVector<Memory::TSharedPtr<CInternalCamera>>;

    // Discovery engine and registries; defined in InternalSystemImpl.h.
    class Impl;

    static CInternalSystem& getInstance();

    CInternalSystem(const CInternalSystem&) = delete;
    CInternalSystem& operator=(const CInternalSystem&) = delete;

    // "V2.3.2.194984".
    Infra::CString getVersion() const;

    // Every discovery appends to cameras (never emptying it first): the cameras found, interface by
    // interface, then still-connected cameras the scan missed. By type: 0, 1 or 255; 2 and 3 scan
    // nothing and give false; other values log "Invalid interface type(%d)!" and give false.
    bool discovery(CameraList& cameras, EInterfaceType type);
    // By kind mask: bit n selects interface type n; 0 selects GigE Vision, USB3 Vision, Camera Link and
    // PCIe. True when GigE Vision or USB3 Vision was scanned.
    bool discovery(CameraList& cameras, int kindMask);
    // GigE Vision only, in the given mode; always true.
    bool discoveryEx(CameraList& cameras, EDiscoveryMode mode, _DiscoveryModeInfo info);
    // No GenTL producers are loaded: always false, cameras untouched.
    bool discoveryByGenTL(CameraList& cameras, const char* ctiPath);

    // Empty when no camera is registered under the key.
    Memory::TSharedPtr<CInternalCamera> getCameraPtr(const Infra::CString& key) const;
    // Empties cameras, then lists every registered camera in key order.
    void getCameraPtrAll(CameraList& cameras) const;

    // Append the information objects of the last discovery that scanned that kind; always true.
    bool getGigEInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalGigEInterfaceInfo>>& list) const;
    bool getUsbInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalUsbInterfaceInfo>>& list) const;
    bool getCLInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalCLInterfaceInfo>>& list) const;
    bool getPCIeInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalPCIeInterfaceInfo>>& list) const;
    bool getGenTLInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalGenTLInterfaceInfo>>& list) const;

    // The information object of the host interface that carries the camera; empty when none.
    Memory::TSharedPtr<CInternalGigEInterfaceInfo>
    getGigEInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    Memory::TSharedPtr<CInternalUsbInterfaceInfo>
    getUsbInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    Memory::TSharedPtr<CInternalCLInterfaceInfo>
    getCLInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    Memory::TSharedPtr<CInternalPCIeInterfaceInfo>
    getPCIeInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    Memory::TSharedPtr<CInternalGenTLInterfaceInfo>
    getGenTLInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera);

    // Appends every registered camera reached through that interface; true when cameras is not empty
    // afterwards.
    bool getCameraListByInterface(const Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info, CameraList& cameras);
    bool getCameraListByInterface(const Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info, CameraList& cameras);
    bool getCameraListByInterface(const Memory::TSharedPtr<CInternalPCIeInterfaceInfo>& info, CameraList& cameras);

    // For tests, which lay out a fixture tree (a USB tree this machine lacks): host enumeration and the
    // USB3 Vision transport read below root from the next discovery on. The library never calls it; not
    // exported.
    void setHostRoot(const HostFs::CHostRoot& root);
    // For tests, for cameras no scan finds here (Camera Link, GenTL, a GigE Vision camera without a
    // network): files a camera of device on the host interface of record host, made by the type's
    // registered factories, with its device wrapper and interface information, as a scan would. It is
    // found by getCameraPtr and kept through scans until removeCamera. Empty when the interface or the
    // key cannot be made or the key is taken. The interface object runs its discovery as in a scan:
    // with the real GigE Vision factory standing that is a broadcast on the card, so GigE Vision cameras
    // are filed only over a fake transport. Not exported.
    Memory::TSharedPtr<CInternalCamera> fileCamera(EInterfaceType type, const QXGenTL::CTLInfo& host,
                                                   const QXGenTL::CTLInfo& device);
    // Takes a filed camera out; false when the key was not filed.
    bool removeCamera(const Infra::CString& key);

private:
    CInternalSystem();
    ~CInternalSystem();

    Memory::TScopedPtr<Impl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
