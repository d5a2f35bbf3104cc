// The filed cameras of CInternalSystem::Impl: cameras tests put in the registries without a scan.
#include "GenICam/Src/InternalSystemImpl.h"

#include <utility>

#include "GenICam/Src/InternalCLInterfaceInfo.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGenTLInterfaceInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/InternalPCIeInterfaceInfo.h"
#include "GenICam/Src/InternalUsbInterfaceInfo.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// As discoveryFinish decides: a mask of 0 finishes every type's interfaces but GenTL's.
bool finishesType(int kindMask, int interfaceType)
{
    const bool selected = (kindMask & (1 << interfaceType)) != 0;
    // The bits are the enum values: mask 1 gives GigE Vision, mask 32 (1 << 5) gives GenTL, and
    // mask 0 gives types 0 to 3 but not 5.
    return interfaceType == CInternalSystem::typeGenTL ? selected : kindMask == 0 || selected;
}

// The host record of an interface-registry entry: GigE Vision keeps it beside the object.
template <class TInfo>
const QXGenTL::CTLInfo& recordOf(const std::pair<const std::string, std::pair<QXGenTL::CTLInfo, TInfo>>& entry)
{
    return entry.second.first;
}

// Here the record is itself the key; overload resolution lets unfileCamera treat both kinds of
// entry alike.
template <class TInfo>
const QXGenTL::CTLInfo& recordOf(const std::pair<const QXGenTL::CTLInfo, TInfo>& entry)
{
    return entry.first;
}

// Erases the key when it maps to that object; what the map held stays alive in the caller's parked copy.
template <class TMap, class TValue>
void eraseIfSame(TMap& map, const std::string& key, const TValue& object)
{
    // The key may by now name another object, such as a scanned camera, and that entry must stay.
    const auto found = map.find(key);
    if (found != map.end() && found->second == object)
        map.erase(found);
}

}  // namespace

// The registries have different types, so visit has to be a generic callable. An unknown type
// calls nothing.
template <class TVisit>
void CInternalSystem::Impl::visitInterfaceRegistry(int interfaceType, TVisit&& visit)
{
    switch (interfaceType) {
    case typeGige:
        visit(m_gigeInterfaces);
        break;
    case typeUsb3:
        visit(m_usbInterfaces);
        break;
    case typeCL:
        visit(m_clInterfaces);
        break;
    case typePCIe:
        visit(m_pcieInterfaces);
        break;
    case typeGenTL:
        visit(m_gentlInterfaces);
        break;
    default:
        break;
    }
}

// The key must be new to the total maps and to m_filed. Both checks that can fail come before the
// first change to a registry, so false leaves the registries as they were.
bool CInternalSystem::Impl::fileCamera(int interfaceType, const QXGenTL::CTLInfo& host, const QXGenTL::CTLInfo& device,
                                       CameraPtr& camera)
{
    const std::string key = generateKey(device, interfaceType);
    if (key.empty() || m_totalCameras.count(key) != 0 || m_totalDevices.count(key) != 0 || m_filed.count(key) != 0) {
        KXLOG_ERROR("File camera failed, no key or already exist! CameraKey[%s]", key.c_str());
        return false;
    }
    Component::TComPtr<QXGenTL::ITLInterface> tlInterface;
    if (!createTLInterface(interfaceType, host, tlInterface, eDiscoveryBroadcast, _DiscoveryModeInfo{}))
        return false;
    DevicePtr wrapper;
    makeCamera(device, interfaceType, tlInterface, camera, wrapper);
    // one finish of that type's interfaces that keeps every entry and adds this host's
    visitInterfaceRegistry(interfaceType, [&](auto& registry) {
        // Finishing puts the next map in place of the current one, so without this copy filing one
        // camera would drop the other interfaces of its type.
        for (const auto& entry : registry.current())
            registry.next().insert(entry);
        updateInterfaceInfoList(interfaceType, host, tlInterface);
        registry.finish(m_dropped);
    });
    m_filed[key] = SFiled{interfaceType, host, camera, wrapper};
    // Both total maps need the key, because getCamera refuses a camera without its wrapper.
    m_totalCameras[key] = camera;
    m_totalDevices[key] = wrapper;
    return true;
}

bool CInternalSystem::Impl::unfileCamera(const std::string& key)
{
    const auto found = m_filed.find(key);
    if (found == m_filed.end())
        return false;
    const SFiled filed = std::move(found->second);
    m_filed.erase(found);
    // Parked before the maps let go, so that the last reference is not lost here.
    m_dropped.keep(filed.camera);
    m_dropped.keep(filed.wrapper);
    eraseIfSame(m_totalCameras, key, filed.camera);
    eraseIfSame(m_totalDevices, key, filed.wrapper);
    // Another filed camera on the same host still needs the interface entry, which then stays.
    for (const auto& [otherKey, other] : m_filed) {
        if (other.interfaceType == filed.interfaceType && other.host == filed.host)
            return true;
    }
    visitInterfaceRegistry(filed.interfaceType, [&](auto& registry) {
        for (const auto& entry : registry.current()) {
            if (!(recordOf(entry) == filed.host))
                registry.next().insert(entry);
        }
        registry.finish(m_dropped);
    });
    return true;
}

// Runs before the registries are finished: a scan fills the next maps with what it found, and a
// filed host missing there would vanish. Types that are not finished this time are left out, as
// their current maps stay.
void CInternalSystem::Impl::refileInterfaces(int kindMask)
{
    for (const auto& [key, filed] : m_filed) {
        if (finishesType(kindMask, filed.interfaceType))
            updateInterfaceInfoList(filed.interfaceType, filed.host, filed.camera->getImpl()->getTlInterfacePtr());
    }
}

// Called once the total maps have been rebuilt from the scans. emplace leaves a key alone that a
// scanned camera already holds.
void CInternalSystem::Impl::refileCameras()
{
    for (const auto& [key, filed] : m_filed) {
        m_totalCameras.emplace(key, filed.camera);
        m_totalDevices.emplace(key, filed.wrapper);
    }
}

}  // namespace GenICam
}  // namespace Vorna
