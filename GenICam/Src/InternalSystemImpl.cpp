/*
 * Keeps the registries of cameras, devices and host interfaces and decides which camera a key
 * names. A registry has a current map with the last finished result and a next map that a scan
 * fills. Around a scan, discoveryBegin prepares the maps of a unicast target, addDevice files what
 * is found, saveConnectedCamera carries over open cameras that were missed, and discoveryFinish
 * finishes the registries and rebuilds the total maps behind getCamera and getCameraPtrAll.
 * Objects that lose their place are parked in m_dropped, which takeDropped hands to the caller to
 * destroy later.
 */
#include "GenICam/Src/InternalSystemImpl.h"

#include <Infra/PrintLog.h>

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

// Installed as the log printer by the constructor; it swallows the line.
void discardPrintLine(const char* /*line*/)
{}

// The bit number is the interface type, so mask 3 selects types 0 and 1. Mask 0 selects nothing
// here; callers that read 0 as a default set test for it themselves.
bool selects(int kindMask, int bit)
{
    return (kindMask & (1 << bit)) != 0;
}

// The unicast target a mode record names, read without passing its 40 bytes.
std::string targetOf(const CInternalSystem::_DiscoveryModeInfo& info)
{
    size_t length = 0;
    while (length < sizeof(info.data) && info.data[length] != '\0')
        ++length;
    // Built from the counted length, as a target that fills the whole array has no terminator to
    // stop at.
    return std::string(info.data, length);
}

// The camera or the device registry of a scan: one for broadcast, one per unicast target (none for a
// target never scanned) and one for USB3 Vision; none for other scans.
template <class TRegistry>
TRegistry* scanRegistry(int interfaceType, CInternalSystem::EDiscoveryMode mode,
                        const CInternalSystem::_DiscoveryModeInfo& info, TRegistry& broadcast,
                        std::map<std::string, TRegistry>& unicast, TRegistry& usb)
{
    if (interfaceType == CInternalSystem::typeGige && mode == CInternalSystem::eDiscoveryBroadcast)
        return &broadcast;
    if (interfaceType == CInternalSystem::typeGige && mode == CInternalSystem::eDiscoveryUnicast) {
        // Uses find and not the index operator, so a lookup does not create a registry;
        // discoveryBegin does that. The pointer returned points into the map and holds until
        // discoveryFinish erases the target.
        const auto found = unicast.find(targetOf(info));
        return found == unicast.end() ? nullptr : &found->second;
    }
    if (interfaceType == CInternalSystem::typeUsb3)
        return &usb;
    // Camera Link, PCIe and GenTL end here, as does an unknown mode for GigE Vision.
    // registriesAndKey turns the null into a refusal, so a scan of those types files no camera.
    return nullptr;
}

std::string metaOrEmpty(const QXGenTL::CTLInfo& record, const char* name)
{
    std::string value;
    record.getMetaValue(name, value);
    return value;
}

// First insertion wins.
template <class TMap>
void insertAll(TMap& into, const TMap& from)
{
    for (const auto& entry : from)
        into.insert(entry);
}

// The counterpart of insertAll: an entry of from replaces what into holds under the same key.
template <class TMap>
void overwriteAll(TMap& into, const TMap& from)
{
    for (const auto& entry : from)
        into[entry.first] = entry.second;
}

// The camera's wrapper when this host holds the device open; empty otherwise, nothing logged.
Memory::TSharedPtr<CTLDeviceWrap> openWrapper(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    if (!camera)
        return Memory::TSharedPtr<CTLDeviceWrap>();
    // The camera holds its wrapper weakly, so lock gives an empty pointer once the wrapper is
    // gone; such a camera counts as not open.
    Memory::TSharedPtr<CTLDeviceWrap> wrapper = camera->getImpl()->getTLDeviceWrapWptr().lock();
    return wrapper && wrapper->isConnected(false) ? wrapper : Memory::TSharedPtr<CTLDeviceWrap>();
}

}  // namespace

// Orders records by their values, position by position; the first pair that differs decides, and
// the field names play no part. Values compare as text, so "10" comes before "9". Counting only to
// the shorter record's length keeps getMeta from being asked for an index that one of them lacks.
bool CTLInfoCompare::operator()(const QXGenTL::CTLInfo& a, const QXGenTL::CTLInfo& b) const
{
    const uint16_t count = a.getMetaCount() < b.getMetaCount() ? a.getMetaCount() : b.getMetaCount();
    for (uint16_t i = 0; i < count; ++i) {
        std::string name;
        std::string aValue;
        std::string bValue;
        a.getMeta(i, name, aValue);
        b.getMeta(i, name, bValue);
        if (aValue != bValue)
            return aValue < bValue;
    }
    return false;
}

// With an empty pointer info stays as the caller passed it.
void GetInfoInterface::operator()(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
                                  QXGenTL::CTLInfo& info) const
{
    if (tlInterface)
        tlInterface->getInformation(info);
}

CInternalSystem::Impl::Impl()
{
    // the foundation's print log has no reader inside the library
    Infra::setLogPrinter(Infra::TFunction1<void, const char*>(&discardPrintLine));
}

// Gathers what the registries hold into one local bag and releases it at the end, so that objects
// are not destroyed one by one while the maps are being walked. The next maps are included because
// entries filed since the last finish are still there. Objects parked earlier in m_dropped go
// last.
CInternalSystem::Impl::~Impl()
{
    Detail::CDropped dropped;
    dropped.takeAll(m_gigeInterfaces.current());
    dropped.takeAll(m_gigeInterfaces.next());
    dropped.takeAll(m_usbInterfaces.current());
    dropped.takeAll(m_usbInterfaces.next());
    dropped.takeAll(m_clInterfaces.current());
    dropped.takeAll(m_clInterfaces.next());
    dropped.takeAll(m_gentlInterfaces.current());
    dropped.takeAll(m_gentlInterfaces.next());
    dropped.takeAll(m_totalCameras);
    dropped.takeAll(m_totalDevices);
    for (auto& [key, filed] : m_filed) {
        dropped.keep(filed.camera);
        dropped.keep(filed.wrapper);
    }
    m_filed.clear();
    dropped.takeAll(m_broadcastCameras.current());
    dropped.takeAll(m_broadcastCameras.next());
    dropped.takeAll(m_broadcastDevices.current());
    dropped.takeAll(m_broadcastDevices.next());
    for (auto& [target, registry] : m_unicastCameras)
        dropped.takeAll(registry.current());
    for (auto& [target, registry] : m_unicastCameras)
        dropped.takeAll(registry.next());
    for (auto& [target, registry] : m_unicastDevices)
        dropped.takeAll(registry.current());
    for (auto& [target, registry] : m_unicastDevices)
        dropped.takeAll(registry.next());
    dropped.takeAll(m_usbCameras.current());
    dropped.takeAll(m_usbCameras.next());
    dropped.takeAll(m_usbDevices.current());
    dropped.takeAll(m_usbDevices.next());
    dropped.takeAll(m_pcieInterfaces.current());
    dropped.takeAll(m_pcieInterfaces.next());
    dropped.release();
    m_dropped.release();
}

// Moves the parked objects out and puts a fresh bag in place, since a moved-from object should not
// be relied on to be empty. The caller decides when they die by how long it keeps the result,
// which lets it leave the mutex first.
Detail::CDropped CInternalSystem::Impl::takeDropped()
{
    Detail::CDropped taken(std::move(m_dropped));
    m_dropped = Detail::CDropped();
    return taken;
}

// Joins vendor and serial number with a colon: "V" and "S1" give "V:S1". GenTL adds the
// interface's device ID, as in "V:S1:if0", or just a trailing colon when that field is absent. An
// empty result means that vendor or serial number is missing, and callers treat it as a refusal.
std::string CInternalSystem::Impl::generateKey(const QXGenTL::CTLInfo& device, int interfaceType)
{
    std::string vendor;
    if (!device.getMetaValue("Vendor", vendor)) {
        KXLOG_ERROR("Get vendor info failed!");
        return "";
    }
    std::string serial;
    if (!device.getMetaValue("Serial Number", serial)) {
        KXLOG_ERROR("Get serial num failed!");
        return "";
    }
    std::string key = vendor + ":" + serial;
    if (interfaceType == typeGenTL)
        key += ":" + metaOrEmpty(device, "Interface Device ID");
    return key;
}

CInternalSystem::Impl::CameraRegistry* CInternalSystem::Impl::cameraRegistry(int interfaceType, EDiscoveryMode mode,
                                                                             const _DiscoveryModeInfo& info)
{
    return scanRegistry(interfaceType, mode, info, m_broadcastCameras, m_unicastCameras, m_usbCameras);
}

CInternalSystem::Impl::DeviceRegistry* CInternalSystem::Impl::deviceRegistry(int interfaceType, EDiscoveryMode mode,
                                                                             const _DiscoveryModeInfo& info)
{
    return scanRegistry(interfaceType, mode, info, m_broadcastDevices, m_unicastDevices, m_usbDevices);
}

// The common entry check of queryDevice and addDevice: both registries must exist and the record
// must give a key. The out pointers are set even when the result is false, so they may be used
// only after true.
bool CInternalSystem::Impl::registriesAndKey(const QXGenTL::CTLInfo& device, int interfaceType, EDiscoveryMode mode,
                                             const _DiscoveryModeInfo& info, CameraRegistry*& cameras,
                                             DeviceRegistry*& devices, std::string& key)
{
    cameras = cameraRegistry(interfaceType, mode, info);
    devices = deviceRegistry(interfaceType, mode, info);
    if (cameras == nullptr || devices == nullptr) {
        KXLOG_ERROR("map pointer is null");
        return false;
    }
    key = generateKey(device, interfaceType);
    if (key.empty()) {
        KXLOG_ERROR("Generate camera key failed!");
        return false;
    }
    return true;
}

// Files camera and wrapper under one key in the next maps of the scan. The first path to a camera
// stays, except that a GigE Vision path with a "Valid" IP configuration replaces one without. The
// replaced camera is returned in superseded, so that discovery can take it out of the caller's
// list too. The camera must not be empty, as its type is read.
bool CInternalSystem::Impl::addDevice(const QXGenTL::CTLInfo& device, const CameraPtr& camera, CameraPtr& superseded,
                                      const DevicePtr& wrapper, int interfaceType, EDiscoveryMode mode,
                                      const _DiscoveryModeInfo& info)
{
    CameraRegistry* cameras = nullptr;
    DeviceRegistry* devices = nullptr;
    std::string key;
    if (!registriesAndKey(device, interfaceType, mode, info, cameras, devices, key))
        return false;
    const bool gige = camera->getType() == typeGige;
    bool replaced = false;
    DeviceMap& nextDevices = devices->next();
    const auto registeredDevice = nextDevices.find(key);
    if (registeredDevice != nextDevices.end()) {
        QXGenTL::CTLInfo registered;
        registeredDevice->second->getInformation(registered);
        // Which record wins depends on both: "Valid" after another state replaces it, while
        // "Valid" after "Valid", or another state after anything, is refused.
        if (!gige || !deviceIPConfigurationCompare(registered, device)) {
            KXLOG_TRACE("Add TLDevice failed, already exist! CameraKey[%s]", key.c_str());
            return false;
        }
        // Parked before the erase, which could otherwise drop the last reference and destroy the
        // wrapper on the spot.
        m_dropped.keep(registeredDevice->second);
        nextDevices.erase(registeredDevice);
        replaced = true;
    }
    CameraMap& nextCameras = cameras->next();
    const auto registeredCamera = nextCameras.find(key);
    if (registeredCamera != nextCameras.end()) {
        // A camera may be replaced only together with its wrapper. If the wrapper was not replaced
        // just above, the entry found here belongs to another pair and the new one is refused.
        if (!(gige && replaced)) {
            KXLOG_TRACE("Add camera failed, already exist! CameraKey[%s]", key.c_str());
            return false;
        }
        superseded = registeredCamera->second;
        m_dropped.keep(registeredCamera->second);
        nextCameras.erase(registeredCamera);
    }
    nextDevices[key] = wrapper;
    nextCameras[key] = camera;
    return true;
}

// True only when the candidate is "Valid" and the registered record is not; a missing field counts
// as not valid. Two equal states give false, so the first path found stays.
bool CInternalSystem::Impl::deviceIPConfigurationCompare(const QXGenTL::CTLInfo& registered,
                                                         const QXGenTL::CTLInfo& candidate)
{
    std::string candidateConfig;
    if (!candidate.getMetaValue("IP Configuration", candidateConfig) || candidateConfig != "Valid")
        return false;
    std::string registeredConfig;
    return !registered.getMetaValue("IP Configuration", registeredConfig) || registeredConfig != "Valid";
}

// Picks the registries that the mask and mode scanned and carries their open cameras over. It has
// to run after the scan and before discoveryFinish, because it compares the current maps with the
// next ones while both still stand.
void CInternalSystem::Impl::saveConnectedCamera(int kindMask, CameraList& cameras, EDiscoveryMode mode,
                                                const _DiscoveryModeInfo& info)
{
    if (kindMask == 0 || selects(kindMask, typeGige)) {
        CameraRegistry* gigeCameras = nullptr;
        DeviceRegistry* gigeDevices = nullptr;
        if (mode == eDiscoveryBroadcast || mode == eDiscoveryUnicast) {
            gigeCameras = cameraRegistry(typeGige, mode, info);
            gigeDevices = deviceRegistry(typeGige, mode, info);
        }
        if (gigeCameras == nullptr || gigeDevices == nullptr)
            KXLOG_ERROR("map pointer is null");
        else
            saveConnectedCamera(cameras, gigeCameras->current(), gigeCameras->next(), gigeDevices->current(),
                                gigeDevices->next());
    }
    if (kindMask == 0 || selects(kindMask, typeUsb3))
        saveConnectedCamera(cameras, m_usbCameras.current(), m_usbCameras.next(), m_usbDevices.current(),
                            m_usbDevices.next());
}

// A camera held open may not answer a scan, yet finishing would drop it, since only what is in the
// next maps survives. Each connected camera missing there is copied over with its wrapper and
// appended to the caller's list.
void CInternalSystem::Impl::saveConnectedCamera(CameraList& cameras, CameraMap& currentCameras, CameraMap& nextCameras,
                                                DeviceMap& currentDevices, DeviceMap& nextDevices)
{
    for (const auto& [registeredKey, camera] : currentCameras) {
        if (!camera || !camera->isConnected(false))
            continue;
        const Infra::CString keyText = camera->getKey();
        const std::string key(keyText.c_str(), keyText.length());
        // a camera the scan registered again, or replaced by another object, was not missed
        if (nextCameras.count(key) != 0)
            continue;
        nextCameras[key] = camera;
        // The wrapper has to move along with its camera: the camera refers to it only weakly, and
        // getCamera needs the key in the device map as well.
        const auto device = currentDevices.find(key);
        if (device != currentDevices.end())
            nextDevices.insert(*device);
        else
            KXLOG_ERROR("Not find releated TLDevice with camera, CameraKey[%s]", key.c_str());
        // Compares objects and not keys, because the caller's list may have come in with this same
        // camera already in it.
        bool listed = false;
        for (const CameraPtr& listedCamera : cameras)
            listed = listed || listedCamera == camera;
        if (!listed)
            cameras.push_back(camera);
    }
}

// Only unicast needs preparing, as the broadcast and USB3 Vision registries are members that exist
// from the start. Without the entries made here registriesAndKey would find no registry and refuse
// every device of the target.
void CInternalSystem::Impl::discoveryBegin(EDiscoveryMode mode, const _DiscoveryModeInfo& info)
{
    if (mode != eDiscoveryUnicast)
        return;
    const std::string target = targetOf(info);
    if (m_unicastCameras.count(target) != 0 || m_unicastDevices.count(target) != 0)
        return;
    m_unicastCameras.try_emplace(target);
    m_unicastDevices.try_emplace(target);
}

// Ends a scan in a fixed order: filed interfaces join the next maps, the scanned kinds are
// finished, and the total maps are rebuilt from the registries. Kinds outside the mask keep their
// last result: mask 2 finishes USB3 Vision and leaves the GigE Vision cameras as they were, but
// these still take part in the rebuild.
void CInternalSystem::Impl::discoveryFinish(int kindMask, EDiscoveryMode mode, const _DiscoveryModeInfo& info)
{
    refileInterfaces(kindMask);
    const bool gige = kindMask == 0 || selects(kindMask, typeGige);
    const bool usb = kindMask == 0 || selects(kindMask, typeUsb3);
    if (gige)
        m_gigeInterfaces.finish(m_dropped);
    if (usb)
        m_usbInterfaces.finish(m_dropped);
    if (kindMask == 0 || selects(kindMask, typeCL))
        m_clInterfaces.finish(m_dropped);
    if (kindMask == 0 || selects(kindMask, typePCIe))
        m_pcieInterfaces.finish(m_dropped);
    // Unlike the other kinds, GenTL needs its own bit (mask 32); mask 0 does not reach it.
    if (selects(kindMask, typeGenTL))
        m_gentlInterfaces.finish(m_dropped);

    if (gige && mode == eDiscoveryBroadcast) {
        m_broadcastCameras.finish(m_dropped);
        m_broadcastDevices.finish(m_dropped);
    } else if (gige && mode == eDiscoveryUnicast) {
        const std::string target = targetOf(info);
        const auto targetCameras = m_unicastCameras.find(target);
        if (targetCameras != m_unicastCameras.end()) {
            targetCameras->second.finish(m_dropped);
            // a target at which no camera answered is forgotten
            if (targetCameras->second.current().empty())
                m_unicastCameras.erase(targetCameras);
        }
        // Searched afresh and erased on its own, because cameras and devices are two separate maps
        // with the target as key.
        const auto targetDevices = m_unicastDevices.find(target);
        if (targetDevices != m_unicastDevices.end()) {
            targetDevices->second.finish(m_dropped);
            if (targetDevices->second.current().empty())
                m_unicastDevices.erase(targetDevices);
        }
    }
    if (usb) {
        m_usbCameras.finish(m_dropped);
        m_usbDevices.finish(m_dropped);
    }

    // The old total maps are parked, not just cleared, so that a camera no registry holds any
    // longer outlives this method. The rebuild then starts from nothing, and the order of the
    // inserts sets the precedence: broadcast, unicast, USB3 Vision, then filed cameras.
    m_dropped.takeAll(m_totalCameras);
    m_dropped.takeAll(m_totalDevices);
    insertAll(m_totalCameras, m_broadcastCameras.current());
    for (const auto& [target, registry] : m_unicastCameras) {
        // A target adds one camera, the first in its registry, and the same holds for its device
        // below.
        if (!registry.current().empty())
            m_totalCameras.insert(*registry.current().begin());
    }
    insertAll(m_totalCameras, m_usbCameras.current());
    insertAll(m_totalDevices, m_broadcastDevices.current());
    for (const auto& [target, registry] : m_unicastDevices) {
        if (!registry.current().empty())
            m_totalDevices.insert(*registry.current().begin());
    }
    insertAll(m_totalDevices, m_usbDevices.current());
    refileCameras();
    // The mode just scanned has the last word. Broadcast entries went in first above, so after a
    // unicast scan its cameras must be written over them; a key found under two targets goes to
    // the later target in map order.
    if (gige && mode == eDiscoveryBroadcast) {
        overwriteAll(m_totalCameras, m_broadcastCameras.current());
        overwriteAll(m_totalDevices, m_broadcastDevices.current());
    } else if (gige && mode == eDiscoveryUnicast) {
        for (const auto& [target, registry] : m_unicastCameras) {
            if (!registry.current().empty())
                m_totalCameras[registry.current().begin()->first] = registry.current().begin()->second;
        }
        for (const auto& [target, registry] : m_unicastDevices) {
            if (!registry.current().empty())
                m_totalDevices[registry.current().begin()->first] = registry.current().begin()->second;
        }
    }
    // whichever registry came last, a key never names an unconnected twin of a camera held open
    preferOpenCameras();

    // The level is tested once, so that the maps are not walked for lines nobody would see.
    if (KXlog4cpp::CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_TRACE)) {
        KXLOG_TRACE("Total:");
        for (const auto& [key, camera] : m_totalCameras) {
            if (camera)
                KXLOG_TRACE("[%s]", key.c_str());
        }
        KXLOG_TRACE("Broadcast:");
        for (const auto& [key, camera] : m_broadcastCameras.current())
            KXLOG_TRACE("[%s]", key.c_str());
        KXLOG_TRACE("Unicast:");
        for (const auto& [target, registry] : m_unicastCameras) {
            for (const auto& [key, camera] : registry.current())
                KXLOG_TRACE("[%s] [%s]", target.c_str(), key.c_str());
        }
        KXLOG_TRACE("Usb:");
        for (const auto& [key, camera] : m_usbCameras.current())
            KXLOG_TRACE("[%s]", key.c_str());
    }
}

// Searches the total map first and then the registries for a camera of this key and type that is
// held open. Camera and wrapper are written only when one is found, so after false the caller's
// values are unchanged.
bool CInternalSystem::Impl::openCamera(const std::string& key, int interfaceType, CameraPtr& camera,
                                       DevicePtr& wrapper) const
{
    const auto openIn = [&](const CameraMap& map) {
        const auto found = map.find(key);
        // The type must match too, since a key is only vendor and serial number: a USB3 Vision
        // camera could carry the same one as a GigE Vision camera.
        if (found == map.end() || !found->second || found->second->getType() != interfaceType)
            return false;
        DevicePtr own = openWrapper(found->second);
        if (!own)
            return false;
        camera = found->second;
        wrapper = own;
        return true;
    };
    if (openIn(m_totalCameras) || openIn(m_broadcastCameras.current()) || openIn(m_usbCameras.current()))
        return true;
    for (const auto& [target, registry] : m_unicastCameras) {
        if (openIn(registry.current()))
            return true;
    }
    return false;
}

// For each total entry that is not open, looks for an open camera of the same key and type in the
// registries and swaps it in together with its wrapper. An example is a camera opened after a
// broadcast scan whose key a later unicast scan gave to a new object.
void CInternalSystem::Impl::preferOpenCameras()
{
    for (auto& [key, camera] : m_totalCameras) {
        if (!camera || openWrapper(camera))
            continue;
        CameraPtr open;
        DevicePtr wrapper;
        if (!openCamera(key, camera->getType(), open, wrapper))
            continue;
        m_dropped.keep(camera);
        // The index operator makes an empty entry when the key has no wrapper yet; the assignment
        // below fills it. Changing this map is allowed here because the loop walks the other one.
        m_dropped.keep(m_totalDevices[key]);
        camera = open;
        m_totalDevices[key] = wrapper;
    }
}

// Gives a camera only when both total maps know the key, so a camera whose wrapper is gone counts
// as not registered. On false the caller's pointer is left as it was.
bool CInternalSystem::Impl::getCamera(const std::string& key, CameraPtr& camera)
{
    if (m_totalDevices.count(key) == 0) {
        KXLOG_DETAIL("Get camera failed, TLDevice already not exist! CameraKey[%s]", key.c_str());
        return false;
    }
    const auto found = m_totalCameras.find(key);
    if (found == m_totalCameras.end()) {
        KXLOG_DETAIL("Get camera failed, camera already not exist! CameraKey[%s]", key.c_str());
        return false;
    }
    camera = found->second;
    return true;
}

void CInternalSystem::Impl::getCameraPtrAll(CameraList& cameras)
{
    cameras.clear();
    for (const auto& [key, camera] : m_totalCameras)
        cameras.push_back(camera);
}

// The cast from a void pointer is unchecked, so kind must be the one given when the object was
// made, in makeCamera or makeInterfaceInfo. A wrong kind would run the wrong destructor.
void CInternalSystem::Impl::destroyObject(void* object, EObjectType kind)
{
    switch (kind) {
    case objectCamera:
        delete static_cast<CInternalCamera*>(object);
        break;
    case objectGigEInterfaceInfo:
        delete static_cast<CInternalGigEInterfaceInfo*>(object);
        break;
    case objectUsbInterfaceInfo:
        delete static_cast<CInternalUsbInterfaceInfo*>(object);
        break;
    case objectCLInterfaceInfo:
        delete static_cast<CInternalCLInterfaceInfo*>(object);
        break;
    case objectPCIeInterfaceInfo:
        delete static_cast<CInternalPCIeInterfaceInfo*>(object);
        break;
    case objectGenTLInterfaceInfo:
        delete static_cast<CInternalGenTLInterfaceInfo*>(object);
        break;
    }
}

// The deleter behind the shared pointers to cameras and information objects. Without an owner it
// leaves the object alone.
void CameraDestory::operator()(void* object) const
{
    if (owner != nullptr)
        CInternalSystem::Impl::destroyObject(object, kind);
}

}  // namespace GenICam
}  // namespace Vorna
