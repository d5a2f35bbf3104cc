/*
 * Finds cameras, keeps the public camera objects of the latest discoveries in registries, and
 * makes the streams, event subscriptions and feature controls that work on them. A discovery
 * forgets cached information, then, under the system mutex, empties the registries it is to
 * refill, scans through the internal system, wraps each camera found and rebuilds the total map.
 * Lookups read that total map alone. Public members test m_pImpl before using it, since it becomes
 * null when the singleton is destroyed.
 */
#include <GenICam/System.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <GenICam/GigECamera.h>
#include <GenICam/IntegratedCamera.h>
#include <Infra/Mutex.h>

#include "GenICam/Src/Interface/AcquisitionControl.h"
#include "GenICam/Src/Interface/AnalogControl.h"
#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/Interface/DeviceControl.h"
#include "GenICam/Src/Interface/DigitalIOControl.h"
#include "GenICam/Src/Interface/EventSubscribe.h"
#include "GenICam/Src/Interface/ISPControl.h"
#include "GenICam/Src/Interface/ImageFormatControl.h"
#include "GenICam/Src/Interface/InformationCache.h"
#include "GenICam/Src/Interface/IntegratedCamera.h"
#include "GenICam/Src/Interface/StreamSource.h"
#include "GenICam/Src/Interface/TransportLayerControl.h"
#include "GenICam/Src/Interface/UserSetControl.h"
#include "GenICam/Src/InternalAssistant.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalEventManager.h"
#include "GenICam/Src/InternalStreamSource.h"
#include "GenICam/Src/InternalSystem.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using CameraList = Infra::TVector<ICameraPtr>;
using CameraMap = std::map<std::string, ICameraPtr>;

// The kinds are single bits, so a caller's mask can join several, for example 3 for GigE and USB.
constexpr int kKindGige = 1;
constexpr int kKindUsb = 2;
constexpr int kKindCL = 4;
constexpr int kKindPCIe = 8;
constexpr int kKindGenTL = 0x20;
// As a mask, 0xFF overlaps every kind above, so a discovery of an unknown type empties the GigE
// broadcast and the USB registries alike.
constexpr int kKindUnknown = 0xFF;  // any type value without a kind of its own
// The camera kinds are the numbers compared with getInterfaceType, on a different scale from the
// mask bits above: USB is 1 here but 2 there.
constexpr int kCameraKindGige = 0;
constexpr int kCameraKindUsb = 1;
// The part of the caller's mode record that reaches the camera system.
constexpr size_t kModeInfoHandedOn = 16;
// Room for the version text and its terminating zero; snprintf cuts off what goes beyond 29
// characters.
constexpr size_t kVersionSize = 30;

// Mask 0 takes every kind.
bool includes(int kindMask, int kind)
{
    // With mask 3, kind 2 gives 3 & 2 = 2 and is included, while kind 4 gives 0 and is not.
    return kindMask == 0 || (kindMask & kind) != 0;
}

// Translates the public type into the mask that includes tests. typeAll becomes 0, which stands
// for every kind and not for none.
int kindOfType(CSystem::EInterfaceType type)
{
    switch (type) {
    case CSystem::typeGige:
        return kKindGige;
    case CSystem::typeUsb3:
        return kKindUsb;
    case CSystem::typeCL:
        return kKindCL;
    case CSystem::typePCIe:
        return kKindPCIe;
    case CSystem::typeAll:
        return 0;
    default:
        return kKindUnknown;
    }
}

// The information caches of the kinds a discovery scans, then the register assistants; each under its
// own mutex, before the system mutex is taken.
void forgetCaches(int kindMask)
{
    if (includes(kindMask, kKindGige))
        Detail::forgetGigEInformation();
    if (includes(kindMask, kKindUsb))
        Detail::forgetUsbInformation();
    if (includes(kindMask, kKindCL))
        Detail::forgetCLInformation();
    // The assistants are forgotten whatever the mask holds.
    forgetAssistants();
}

// The text at offset of the record, bounded by the record's end.
std::string textAt(const CSystem::_DiscoveryModeInfo& info, size_t offset)
{
    const char* start = info.data + offset;
    // strnlen stops at the record's end, so text without a terminating zero is still read within
    // bounds. The offset must not exceed the record's size, or the subtraction would wrap.
    return std::string(start, strnlen(start, sizeof(info.data) - offset));
}

// What a discovery files, and under which target.
struct SFiling
{
    // The defaults describe a broadcast with an empty record, which suits the discoveries that
    // take no mode. The mask has to be set by each caller, because 0 would take every kind.
    int kindMask = 0;
    CSystem::EDiscoveryMode mode = CSystem::eDiscoveryBroadcast;
    CSystem::_DiscoveryModeInfo info = {};
};

void traceBoundary(const char* edge, const SFiling& filing)
{
    int32_t extend = 0;
    // memcpy reads the leading number without demanding int32_t alignment of a char array. The
    // trace prints the record both ways, as a number followed by text and as text from its start,
    // whatever the mode.
    std::memcpy(&extend, filing.info.data, sizeof(extend));
    KXLOG_TRACE("*************** discovery %s. Mode:[%d] Extend:[%d] [%s] Unicast:[%s] ***************", edge,
                static_cast<int>(filing.mode), extend, textAt(filing.info, sizeof(extend)).c_str(),
                textAt(filing.info, 0).c_str());
}

// Whether the camera's device user id is id. A public camera of ours is asked for a copy of its own:
// a concurrent getName may rewrite the text getName hands out.
bool hasName(const ICameraPtr& camera, const char* id)
{
    if (const CCamera* own = dynamic_cast<const CCamera*>(camera.get())) {
        std::string name;
        return own->copyName(name) && name == id;
    }
    // Another implementation of ICamera offers only getName; a null name matches no id.
    const char* name = camera->getName();
    return name != nullptr && std::strcmp(name, id) == 0;
}

// A control factory: make() between the two trace lines; nothing once the system has ended (impl null).
template <class Object, class Make>
Memory::TSharedPtr<Object> traced(const void* impl, const char* function, const ICameraPtr& camera, Make make)
{
    if (impl == nullptr) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "m_pImpl is NULL!");
        return Memory::TSharedPtr<Object>();
    }
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "begin! ptr:%p", static_cast<const void*>(camera.get()));
    // The raw pointer from make is owned by the shared pointer from here on, so make must return a
    // new object at each call.
    Memory::TSharedPtr<Object> result(make());
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end!");
    return result;
}

}  // namespace

// Owns the registries of the latest discoveries. Locks: m_mutex, the public system mutex, over every
// registry; under it the camera system's locks, the cameras' text mutexes and the GigE Vision
// information cache (by the IP lookup) are taken. Registry entries are dropped only after it is
// released.
class CSystem::Impl
{
public:
    // The internal system is a singleton that is only pointed to; Impl neither owns nor deletes
    // it.
    Impl()
        : m_internal(&CInternalSystem::getInstance())
    {}

    // The discovery sequence under the system mutex: prepare the registries, scan with
    // scan(CInternalSystem&, CInternalSystem::CameraList&), wrap every camera found into list, file.
    template <class Scan>
    bool discover(CameraList& list, const SFiling& filing, int failCode, Scan scan);

    // The lookups hand out copies of the shared pointers, so a camera given to a caller lives on
    // after a later discovery drops it from the registries.
    CameraList all() const;
    ICameraPtr byKey(const char* key) const;
    ICameraPtr byIp(const char* ip) const;
    ICameraPtr byUserId(const char* id, bool genTL) const;

    CInternalSystem* const m_internal;

private:
    using Dropped = std::vector<CameraMap>;

    // The functions ending in Locked expect the caller to hold m_mutex. These two move discarded
    // maps into dropped instead of destroying them on the spot.
    void prepareLocked(const SFiling& filing, Dropped& dropped);
    void fileLocked(const SFiling& filing, const CameraList& list, Dropped& dropped);
    void traceRegistriesLocked() const;

    mutable Infra::CMutex m_mutex;
    CameraMap m_total;                           // guarded by m_mutex; the only map lookups read
    CameraMap m_broadcast;                       // guarded by m_mutex
    // One map for each target, so scanning one address again leaves the results of the others in
    // place.
    std::map<std::string, CameraMap> m_unicast;  // guarded by m_mutex; by target address text
    CameraMap m_usb;                             // guarded by m_mutex
};

template <class Scan>
bool CSystem::Impl::discover(CameraList& list, const SFiling& filing, int failCode, Scan scan)
{
    // declared before the guard: what the registries and the list let go is destroyed after it
    Dropped dropped;
    // The copy holds a second reference to each old camera, so clearing list below destroys none
    // while the mutex is held. Locals are destroyed in reverse order, which releases the guard
    // first.
    const CameraList previous = list;
    CInternalSystem::CameraList found;
    Guard lock(m_mutex);
    prepareLocked(filing, dropped);
    list.clear();
    if (!scan(*m_internal, found)) {
        KXLOG_ERROR("discovery fail, interface:%d!", failCode);
        // The registries emptied by prepareLocked stay empty after a failed scan, but m_total is
        // not rebuilt, so lookups still find the earlier cameras until the next successful
        // discovery.
        return false;
    }
    // Each camera found is wrapped in a new CCamera, so one found again gets a new public object,
    // while the earlier object lives on for whoever still holds it.
    for (const Memory::TSharedPtr<CInternalCamera>& camera : found)
        list.push_back(ICameraPtr(new CCamera(camera)));
    fileLocked(filing, list, dropped);
    return true;
}

// Swaps the registries that the scan will refill for empty ones. The GigE part touches either the
// broadcast map or the map of a single unicast target; in another mode it empties nothing.
void CSystem::Impl::prepareLocked(const SFiling& filing, Dropped& dropped)
{
    traceBoundary("begin", filing);
    traceRegistriesLocked();
    if (includes(filing.kindMask, kKindGige)) {
        if (filing.mode == eDiscoveryBroadcast) {
            dropped.emplace_back();
            dropped.back().swap(m_broadcast);
        } else if (filing.mode == eDiscoveryUnicast) {
            dropped.emplace_back();
            // The index operator creates the target's entry if it is new. fileLocked relies on
            // that entry being present, and erases it if the scan leaves it empty.
            dropped.back().swap(m_unicast[textAt(filing.info, 0)]);
        }
    }
    if (includes(filing.kindMask, kKindUsb)) {
        dropped.emplace_back();
        dropped.back().swap(m_usb);
    }
}

// Files the new cameras by key and then derives m_total afresh from the registries. The order of
// the steps matters, because where a key occurs twice the later write wins.
void CSystem::Impl::fileLocked(const SFiling& filing, const CameraList& list, Dropped& dropped)
{
    const std::string target = textAt(filing.info, 0);
    for (const ICameraPtr& camera : list) {
        if (!camera)
            continue;
        const char* key = camera->getKey();
        // A camera without a key cannot be filed or looked up, but it stays in the caller's list.
        if (key == nullptr)
            continue;
        // The camera's own kind decides here, not the mask. A GenTL discovery, with mask 0x20,
        // empties no registry, so a camera it reports as GigE or USB is added to those already
        // filed, replacing one with the same key. Cameras of other kinds are not filed.
        const int kind = camera->getInterfaceType();
        if (kind == kCameraKindGige && filing.mode == eDiscoveryBroadcast)
            m_broadcast[key] = camera;
        else if (kind == kCameraKindGige && filing.mode == eDiscoveryUnicast && m_unicast.count(target) != 0)
            m_unicast[target][key] = camera;
        else if (kind == kCameraKindUsb)
            m_usb[key] = camera;
    }
    const bool gigePart = includes(filing.kindMask, kKindGige);
    if (gigePart && filing.mode == eDiscoveryUnicast) {
        const auto entry = m_unicast.find(target);
        // An entry that found no camera is removed, so that targets without an answer do not pile
        // up in the map.
        if (entry != m_unicast.end() && entry->second.empty())
            m_unicast.erase(entry);
    }

    dropped.emplace_back();
    // The old total map is swapped out and not overwritten, so cameras that only it still holds
    // are also destroyed after the mutex is released.
    dropped.back().swap(m_total);
    m_total = m_broadcast;
    // Only the first camera of each target, in key order, enters the total: with keys A and B
    // under one target, lookups find A.
    for (const auto& entry : m_unicast)
        if (!entry.second.empty())
            m_total[entry.second.begin()->first] = entry.second.begin()->second;
    for (const auto& entry : m_usb)
        m_total[entry.first] = entry.second;
    // a key several registries hold ends with the object of the registry this discovery filled
    if (gigePart && filing.mode == eDiscoveryBroadcast) {
        // If a key is in both the broadcast and a unicast map, the loop above left the unicast
        // object in the total; this pass puts the newly found broadcast object back.
        for (const auto& entry : m_broadcast)
            m_total[entry.first] = entry.second;
    } else if (gigePart && filing.mode == eDiscoveryUnicast) {
        // The unicast entries go in again over any USB object with the same key. A discovery of
        // USB alone needs no such pass, since USB was written last.
        for (const auto& entry : m_unicast)
            if (!entry.second.empty())
                m_total[entry.second.begin()->first] = entry.second.begin()->second;
    }
    traceRegistriesLocked();
    traceBoundary("end", filing);
}

void CSystem::Impl::traceRegistriesLocked() const
{
    // Testing the level once spares the walk through all the maps when tracing is off.
    if (!::KXlog4cpp::CKxLog::Logger_dadad().isLevelEnabled(::KXlog4cpp::PRIORITY_TRACE))
        return;
    const auto traceKeys = [](const char* title, const CameraMap& map) {
        KXLOG_TRACE("%s", title);
        for (const auto& entry : map)
            KXLOG_TRACE("[%s]", entry.first.c_str());
    };
    traceKeys("Total:", m_total);
    traceKeys("Broadcast:", m_broadcast);
    KXLOG_TRACE("Unicast:");
    for (const auto& target : m_unicast)
        for (const auto& entry : target.second)
            KXLOG_TRACE("[%s] [%s]", target.first.c_str(), entry.first.c_str());
    traceKeys("Usb:", m_usb);
}

CameraList CSystem::Impl::all() const
{
    CameraList list;
    Guard lock(m_mutex);
    for (const auto& entry : m_total)
        list.push_back(entry.second);
    return list;
}

// The key must not be null, because the map search builds a std::string from it; getCameraPtr
// tests for that.
ICameraPtr CSystem::Impl::byKey(const char* key) const
{
    Guard lock(m_mutex);
    const auto found = m_total.find(key);
    return found == m_total.end() ? ICameraPtr() : found->second;
}

// Walks the GigE cameras in key order and compares address texts character by character, so the
// same address written another way, such as with leading zeros, is not found.
ICameraPtr CSystem::Impl::byIp(const char* ip) const
{
    Guard lock(m_mutex);
    for (const auto& entry : m_total) {
        const ICameraPtr& camera = entry.second;
        if (camera->getType() != CInternalSystem::typeGige)
            continue;
        const Memory::TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
        if (gige && std::strcmp(gige->getIpAddress().c_str(), ip) == 0)
            return camera;
    }
    return ICameraPtr();
}

// The flag splits the cameras in two groups: false skips the GenTL cameras and true considers no
// others. If several cameras share an id, the first in key order is returned.
ICameraPtr CSystem::Impl::byUserId(const char* id, bool genTL) const
{
    Guard lock(m_mutex);
    for (const auto& entry : m_total) {
        const ICameraPtr& camera = entry.second;
        if ((camera->getType() == CInternalSystem::typeGenTL) != genTL)
            continue;
        if (hasName(camera, id))
            return camera;
    }
    return ICameraPtr();
}

CSystem& CSystem::getInstance()
{
    // Constructed on the first call, which C++11 makes safe against concurrent first calls, and
    // destroyed at program exit.
    static CSystem system;
    return system;
}

CSystem::CSystem()
    : m_pImpl(new Impl)
{}

CSystem::~CSystem()
{
    // The member is cleared before the Impl is deleted, so a call that arrives while the
    // registries let go of their cameras meets null and not a half-destroyed object.
    Impl* const impl = m_pImpl;
    // a static destroyed after this one may still call in, and every member checks for null; the store is
    // volatile, since the compiler drops a plain store in a destructor as dead
    *static_cast<Impl* volatile*>(&m_pImpl) = nullptr;
    delete impl;
}

bool CSystem::discovery(CameraList& list, EInterfaceType type)
{
    // A GenTL discovery needs a path, which only discoveryByGenTL takes. The refusal comes before
    // a cache or the caller's list is touched.
    if (type == typeGenTL)
        return false;
    if (type == typeGige || type == typeAll)
        Detail::forgetGigEInformation();
    if (type == typeUsb3 || type == typeAll)
        Detail::forgetUsbInformation();
    if (type == typeCL || type == typeAll)
        Detail::forgetCLInformation();
    forgetAssistants();
    if (m_pImpl == nullptr)
        return false;
    SFiling filing;
    filing.kindMask = kindOfType(type);
    // The type is passed once more as the failure code, which discover only logs. The cast in the
    // lambda goes by number, so both type enumerations must agree.
    return m_pImpl->discover(list, filing, type, [type](CInternalSystem& system, CInternalSystem::CameraList& found) {
        return system.discovery(found, static_cast<CInternalSystem::EInterfaceType>(type));
    });
}

bool CSystem::discoveryByAnyInterfaceType(CameraList& list, int typeMask)
{
    if (m_pImpl == nullptr) {
        KXLOG_ERROR("m_pImpl is NULL!");
        return false;
    }
    forgetCaches(typeMask);
    SFiling filing;
    filing.kindMask = typeMask;
    // The one mask picks the registries to empty, selects what the internal system scans, and
    // appears in the log if the scan fails.
    return m_pImpl->discover(list, filing, typeMask,
                             [typeMask](CInternalSystem& system, CInternalSystem::CameraList& found) {
                                 return system.discovery(found, typeMask);
                             });
}

bool CSystem::discoveryEx(CameraList& list, EDiscoveryMode mode, _DiscoveryModeInfo info)
{
    if (m_pImpl == nullptr) {
        KXLOG_ERROR("m_pImpl is NULL!");
        return false;
    }
    Detail::forgetGigEInformation();
    forgetAssistants();
    SFiling filing;
    filing.kindMask = kKindGige;
    filing.mode = mode;
    // In the other modes the record stays zeroed, so neither the scan nor the trace sees the
    // caller's bytes. For unicast the cut to 16 bytes applies to the scan and to the registry's
    // target text alike, which keeps the two in step.
    if (mode == eDiscoveryUnicast || mode == eDiscoveryExtended)
        std::memcpy(filing.info.data, info.data, kModeInfoHandedOn);
    return m_pImpl->discover(
        list, filing, kKindGige, [&filing](CInternalSystem& system, CInternalSystem::CameraList& found) {
            CInternalSystem::_DiscoveryModeInfo handed = {};
            // The internal record is a type of its own and sets the number of bytes copied, so it
            // must not be larger than the public one.
            std::memcpy(handed.data, filing.info.data, sizeof(handed.data));
            return system.discoveryEx(found, static_cast<CInternalSystem::EDiscoveryMode>(filing.mode), handed);
        });
}

bool CSystem::discoveryByGenTL(CameraList& list, const char* ctiPath)
{
    Detail::forgetGenTLInformation();
    forgetAssistants();
    if (m_pImpl == nullptr)
        return false;
    SFiling filing;
    filing.kindMask = kKindGenTL;
    // The scan runs before discover returns, so capturing the bare path pointer is enough; the
    // caller's text need only last for this call.
    return m_pImpl->discover(list, filing, kKindGenTL,
                             [ctiPath](CInternalSystem& system, CInternalSystem::CameraList& found) {
                                 return system.discoveryByGenTL(found, ctiPath);
                             });
}

bool CSystem::discovery(Infra::TVector<Memory::TSharedPtr<CIntegratedCamera>>& list, int typeMask)
{
    if (m_pImpl == nullptr) {
        KXLOG_ERROR("m_pImpl is NULL!");
        return false;
    }
    forgetCaches(typeMask);
    Detail::forgetIntegratedCameras();
    // Keeps the old integrated cameras alive past the clear, so they are destroyed on return, when
    // the system mutex is no longer held by this call.
    const Infra::TVector<Memory::TSharedPtr<CIntegratedCamera>> previous = list;
    list.clear();
    CameraList cameras;
    SFiling filing;
    filing.kindMask = typeMask;
    // the integrated cameras are made outside the system mutex: their construction calls back into it
    if (!m_pImpl->discover(cameras, filing, typeMask,
                           [typeMask](CInternalSystem& system, CInternalSystem::CameraList& found) {
                               return system.discovery(found, typeMask);
                           }))
        return false;
    // Runs after discover has released the mutex. The result of getInstance is pushed untested, so
    // the list has one entry for each camera, in scan order.
    for (const ICameraPtr& camera : cameras)
        list.push_back(CIntegratedCamera::getInstance(camera));
    return true;
}

void CSystem::getCameraPtrAll(CameraList& list) const
{
    const CameraList previous = list;
    list.clear();
    if (m_pImpl == nullptr)
        return;
    // all returns a copy made under the mutex, so the caller's list is filled after the lock is
    // released.
    for (const ICameraPtr& camera : m_pImpl->all())
        list.push_back(camera);
}

ICameraPtr CSystem::getCameraPtr(const char* cameraKey) const
{
    if (cameraKey == nullptr) {
        KXLOG_WARN("input cameraKey is invalid!");
        return ICameraPtr();
    }
    // An ended system and an unknown key give the same empty pointer.
    return m_pImpl == nullptr ? ICameraPtr() : m_pImpl->byKey(cameraKey);
}

ICameraPtr CSystem::getCameraPtrByIP(const char* ipAddress) const
{
    if (ipAddress == nullptr) {
        KXLOG_WARN("input pIPAddress is invalid!");
        return ICameraPtr();
    }
    return m_pImpl == nullptr ? ICameraPtr() : m_pImpl->byIp(ipAddress);
}

ICameraPtr CSystem::getCameraPtrByDeviceUserID(const char* deviceUserID) const
{
    if (deviceUserID == nullptr) {
        KXLOG_WARN("input pDeviceUserID is invalid!");
        return ICameraPtr();
    }
    return m_pImpl == nullptr ? ICameraPtr() : m_pImpl->byUserId(deviceUserID, false);
}

ICameraPtr CSystem::getCameraPtrByDeviceUserIDByGenTL(const char* deviceUserID) const
{
    if (deviceUserID == nullptr) {
        KXLOG_WARN("input pDeviceUserID is invalid!");
        return ICameraPtr();
    }
    return m_pImpl == nullptr ? ICameraPtr() : m_pImpl->byUserId(deviceUserID, true);
}

const char* CSystem::getVersion() const
{
    if (m_pImpl == nullptr)
        return nullptr;
    // written once: the pointer is handed out, and a rewrite would race with readers on other threads
    struct SVersion
    {
        char text[kVersionSize] = {};
    };
    // The lambda runs once, on the first call that gets this far; concurrent callers wait for it.
    // It uses m_pImpl, which is why the null test has to come first.
    static const SVersion version = [this] {
        SVersion made;
        std::snprintf(made.text, sizeof(made.text), "%s", m_pImpl->m_internal->getVersion().c_str());
        return made;
    }();
    return version.text;
}

Memory::TSharedPtr<IStreamSource> CSystem::createStreamSource(const ICameraPtr& camera, uint16_t channelId)
{
    if (m_pImpl == nullptr) {
        KXLOG_ERROR("m_pImpl is NULL!");
        return Memory::TSharedPtr<IStreamSource>();
    }
    if (!camera) {
        KXLOG_ERROR("input param cameraPtr is NULL.");
        return Memory::TSharedPtr<IStreamSource>();
    }
    KXLOG_TRACE("begin! ptr:%p, channelID:%d", static_cast<const void*>(camera.get()), static_cast<int>(channelId));
    // The key serves only as a test here: a camera that cannot give one is refused before a stream
    // source is made.
    const char* key = camera->getKey();
    if (key == nullptr) {
        KXLOG_ERROR("get Camera key fail.");
        return Memory::TSharedPtr<IStreamSource>();
    }
    // The stream works on the internal camera behind the public one. The shared pointer made here
    // is what CStreamSource requires to be non-null.
    const Memory::TSharedPtr<CInternalStreamSource> source(
        new CInternalStreamSource(Detail::internalCameraOf(camera, __func__), channelId));
    Memory::TSharedPtr<IStreamSource> result(new CStreamSource(source));
    KXLOG_TRACE("end!");
    return result;
}

Memory::TSharedPtr<IEventSubscribe> CSystem::createEventSubscribe(const ICameraPtr& camera)
{
    if (m_pImpl == nullptr) {
        KXLOG_ERROR("m_pImpl is NULL!");
        return Memory::TSharedPtr<IEventSubscribe>();
    }
    if (!camera) {
        KXLOG_ERROR("input param cameraPtr is NULL.");
        return Memory::TSharedPtr<IEventSubscribe>();
    }
    KXLOG_TRACE("begin! ptr:%p", static_cast<const void*>(camera.get()));
    const char* key = camera->getKey();
    if (key == nullptr) {
        KXLOG_ERROR("get Camera key fail.");
        return Memory::TSharedPtr<IEventSubscribe>();
    }
    // The same two layers as in createStreamSource: an internal manager on the internal camera,
    // held by the public subscription object through a shared pointer.
    const Memory::TSharedPtr<CInternalEventManager> manager(
        new CInternalEventManager(Detail::internalCameraOf(camera, __func__)));
    Memory::TSharedPtr<IEventSubscribe> result(new CEventSubscribe(manager));
    KXLOG_TRACE("end!");
    return result;
}

Memory::TSharedPtr<IAcquisitionControl> CSystem::createAcquisitionControl(const ICameraPtr& camera)
{
    // Unlike the stream and event factories, the control factories test neither the camera nor its
    // key; the pointer goes to the control as it is, even when empty.
    return traced<IAcquisitionControl>(m_pImpl, __func__, camera,
                                       [&camera] { return new CAcquisitionControl(camera); });
}

Memory::TSharedPtr<IAnalogControl> CSystem::createAnalogControl(const ICameraPtr& camera)
{
    return traced<IAnalogControl>(m_pImpl, __func__, camera, [&camera] { return new CAnalogControl(camera); });
}

Memory::TSharedPtr<IDeviceControl> CSystem::createDeviceControl(const ICameraPtr& camera)
{
    return traced<IDeviceControl>(m_pImpl, __func__, camera, [&camera] { return new CDeviceControl(camera); });
}

Memory::TSharedPtr<IDigitalIOControl> CSystem::createDigitalIOControl(const ICameraPtr& camera)
{
    return traced<IDigitalIOControl>(m_pImpl, __func__, camera, [&camera] { return new CDigitalIOControl(camera); });
}

Memory::TSharedPtr<IImageFormatControl> CSystem::createImageFormatControl(const ICameraPtr& camera)
{
    return traced<IImageFormatControl>(m_pImpl, __func__, camera,
                                       [&camera] { return new CImageFormatControl(camera); });
}

Memory::TSharedPtr<IISPControl> CSystem::createISPControl(const ICameraPtr& camera)
{
    return traced<IISPControl>(m_pImpl, __func__, camera, [&camera] { return new CISPControl(camera); });
}

Memory::TSharedPtr<ITransportLayerControl> CSystem::createTransportLayerControl(const ICameraPtr& camera)
{
    return traced<ITransportLayerControl>(m_pImpl, __func__, camera,
                                          [&camera] { return new CTransportLayerControl(camera); });
}

Memory::TSharedPtr<IUserSetControl> CSystem::createUserSetControl(const ICameraPtr& camera)
{
    // As in the other control factories, traced runs the lambda before it returns, so the captured
    // reference never outlives the camera argument.
    return traced<IUserSetControl>(m_pImpl, __func__, camera, [&camera] { return new CUserSetControl(camera); });
}

}  // namespace GenICam
}  // namespace Vorna
