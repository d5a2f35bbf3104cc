/*
 * Runs the library's one system object: it sets up logging and the transports, performs discovery
 * and answers queries about cameras and interfaces. Registry work is delegated to m_impl under its
 * mutex, which each public operation that touches m_impl takes for its whole call. Operations that
 * may drop cameras collect them with takeDropped while locked and let them be destroyed after
 * unlocking. A discovery goes through fixed stages: forget the assistants, scan, save connected
 * cameras, finish, take what was dropped. Construction and destruction depend on order, since
 * transports need their registered factories and streams need the devices.
 */
#include "GenICam/Src/InternalSystem.h"

#include <cstdio>
#include <string>

#include <Infra/Component/Component.h>
#include <Infra/Mutex.h>

#include "GenICam/Src/InternalAssistant.h"
#include "GenICam/Src/InternalSystemImpl.h"
#include "GenICam/Src/LibraryEnd.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/SystemImplLinux.h"
#include "GenICam/Src/Tools.h"
#include "GenTL/TLSystem.h"
#include "GigEStack/Src/GigeSystem.h"
#include "Log/KxLog.h"
#include "U3VStack/Src/U3VComponent.h"
#include "U3VStack/Src/U3VSettings.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Given without a directory, so where it is looked for is up to LoadConfig; a failed load leads to
// the default configuration.
const char* const kLogConfigFile = "SDKLOG_default.properties";
const char* const kVersionText = "V2.3.2";
constexpr int kBuildNumber = 194984;
// The interface types whose transport-layer system objects start and stop with the system.
const int kTransportTypes[] = {CInternalSystem::typeGige, CInternalSystem::typeUsb3, CInternalSystem::typeCL,
                               CInternalSystem::typePCIe, CInternalSystem::typeGenTL};

// Starts or stops the system object of the type's transport; types without one are skipped.
void runTransportSystem(int interfaceType, bool start)
{
    // The transport is found by the class id of the interface type, so its component library must
    // have been registered before this runs.
    const Component::TComPtr<QXGenTL::ITLSystem> system =
        Component::getComponentInstance<QXGenTL::ITLSystem>(CTools::getClassId(interfaceType), Infra::CString());
    if (!system)
        return;
    // The client has to be the current user before the transport is started or stopped, so this
    // precedes both calls.
    Component::Detail::CComponentHelper::setAsCurrentUser(system.getClient());
    if (start)
        system->initSystem();
    else
        system->unInitSystem();
}

// Every discovery first forgets the register assistants, under their own mutex alone.
void clearAssistants()
{
    forgetAssistants();
}

// Adds to the end of the target and leaves the entries already there in place.
void append(CInternalSystem::CameraList& to, const CInternalSystem::CameraList& from)
{
    for (const auto& camera : from)
        to.push_back(camera);
}

}  // namespace

// The local static is built on the first call, and the language makes concurrent first calls wait
// for that one construction. It is destroyed during normal program exit.
CInternalSystem& CInternalSystem::getInstance()
{
    static CInternalSystem s_system;
    return s_system;
}

CInternalSystem::CInternalSystem()
    : m_impl(new CSystemImplLinux())
{
    // Logging is configured first because the banner and the steps below it write to the log.
    const bool configured = KXlog4cpp::CKxLog::LoadConfig(kLogConfigFile);
    if (!configured)
        KXlog4cpp::CKxLog::LoadDefault();
    const std::string edge(75, '#');
    KXLOG_DETAIL("%s", edge.c_str());
    KXLOG_DETAIL("%s", "#                                 GenICamAPI                              #");
    KXLOG_DETAIL("%s", edge.c_str());
    if (configured)
        KXLOG_DETAIL("use log configuration file");
    else
        KXLOG_DETAIL("use default log configuration");
    // Calling a member here is possible before construction is complete because getVersion uses
    // constants only, no member data.
    KXLOG_DETAIL("DADAD initializes on linux, DADAD verison:[%s]", getVersion().c_str());

    // Both libraries register before the loop below, which looks the transports up by class id and
    // silently skips a type it cannot find. Started earlier, a transport would simply stay off.
    initGigeVisionComponentLibrary();
    initUSB3VisionComponentLibrary();
    for (int type : kTransportTypes)
        runTransportSystem(type, true);
}

// Each step ends the users of what the next one takes down, so the steps cannot be reordered. The
// transports stop in the same sequence in which they were started, not in reverse.
CInternalSystem::~CInternalSystem()
{
    // the interfaces' threads above stop while the cameras and streams they use still stand
    LibraryEnd::run();
    // the stream registry, made at load, outlives this object: its streams stop and let go of their
    // devices while the registries below still hold them
    CStreamSourceManager::getInstance().closeAll();
    // the transports stop while their factories, registered during construction, still stand; the
    // registries and what they hold go with m_impl afterwards
    for (int type : kTransportTypes)
        runTransportSystem(type, false);
}

Infra::CString CInternalSystem::getVersion() const
{
    // a buffer of the call's own: callers on several threads would race on a shared one
    char version[24] = {};
    // The result is "V2.3.2.194984", 13 characters plus the terminator, which fits the 24 bytes. A
    // longer text would be cut off by snprintf but still terminated.
    std::snprintf(version, sizeof(version), "%s.%d", kVersionText, kBuildNumber);
    return Infra::CString(version);
}

// Scans by interface type. The result tells whether a scan reported success, except for typeAll,
// which answers true whatever its two scans say. The mask passed to the finishing stages is chosen
// along with the scan.
bool CInternalSystem::discovery(CameraList& cameras, EInterfaceType type)
{
    // Done before the lock below is taken, so this method does not hold the assistants' mutex and
    // the system mutex together.
    clearAssistants();
    Detail::CDropped dropped;  // destroyed after the mutex is left
    // Must stay declared after dropped: locals are destroyed in reverse order, so swapping the two
    // lines would destroy the dropped cameras while the mutex is still held.
    Guard lock(m_impl->getMutex());
    const _DiscoveryModeInfo none{};
    bool result = false;
    int kindMask = 1 << typeCL;
    switch (type) {
    case typeGige:
        result = m_impl->discovery(typeGige, cameras, eDiscoveryBroadcast, none);
        kindMask = 1 << typeGige;
        break;
    case typeUsb3:
        result = m_impl->discovery(typeUsb3, cameras, eDiscoveryBroadcast, none);
        kindMask = 1 << typeUsb3;
        break;
    case typeAll:
        // Both scans write into the caller's list directly, and a failure of the first does not
        // prevent the second.
        m_impl->discovery(typeGige, cameras, eDiscoveryBroadcast, none);
        m_impl->discovery(typeUsb3, cameras, eDiscoveryBroadcast, none);
        result = true;
        // A mask of 0 stands for all kinds, as the mask overload of this method also reads it.
        kindMask = 0;
        break;
    // Camera Link and PCIe have no scan in this switch: result stays false, yet the finishing
    // stages still run for the chosen kind.
    case typeCL:
        kindMask = 1 << typeCL;
        break;
    case typePCIe:
        kindMask = 1 << typePCIe;
        break;
    default:
        // nothing scanned; the finishing steps then touch only the Camera Link registry
        KXLOG_ERROR("Invalid interface type(%d)!", static_cast<int>(type));
        break;
    }
    m_impl->saveConnectedCamera(kindMask, cameras, eDiscoveryBroadcast, none);
    m_impl->discoveryFinish(kindMask, eDiscoveryBroadcast, none);
    // Taken after the save and finish stages, so that anything they dropped is included, and while
    // the lock still protects m_impl.
    dropped = m_impl->takeDropped();
    return result;
}

// Takes a bit mask, one bit per interface type: (1 << typeGige) | (1 << typeUsb3) scans both, and
// so does 0, while 1 << typeCL alone scans neither and returns false. True means that a scan was
// run, not that it succeeded or found a camera. An interface type converted to int would land here
// and be misread as a mask.
bool CInternalSystem::discovery(CameraList& cameras, int kindMask)
{
    clearAssistants();
    Detail::CDropped dropped;
    Guard lock(m_impl->getMutex());
    const _DiscoveryModeInfo none{};
    bool result = false;
    if (kindMask == 0 || (kindMask & (1 << typeGige)) != 0) {
        // Each scan fills a list of its own that is then appended, so whatever the scan does to
        // its list, the caller's earlier entries stay.
        CameraList found;
        m_impl->discovery(typeGige, found, eDiscoveryBroadcast, none);
        append(cameras, found);
        result = true;
    }
    if (kindMask == 0 || (kindMask & (1 << typeUsb3)) != 0) {
        CameraList found;
        m_impl->discovery(typeUsb3, found, eDiscoveryBroadcast, none);
        append(cameras, found);
        result = true;
    }
    m_impl->saveConnectedCamera(kindMask, cameras, eDiscoveryBroadcast, none);
    m_impl->discoveryFinish(kindMask, eDiscoveryBroadcast, none);
    dropped = m_impl->takeDropped();
    return result;
}

// Scans GigE only, with the caller's mode and info handed to each stage in place of the plain
// broadcast. It returns true even if the scan found nothing.
bool CInternalSystem::discoveryEx(CameraList& cameras, EDiscoveryMode mode, _DiscoveryModeInfo info)
{
    clearAssistants();
    Detail::CDropped dropped;
    Guard lock(m_impl->getMutex());
    // The only discovery here with a begin stage; it runs under the same lock as the scan, so no
    // other locked operation can come between them.
    m_impl->discoveryBegin(mode, info);
    CameraList found;
    m_impl->discovery(typeGige, found, mode, info);
    append(cameras, found);
    m_impl->saveConnectedCamera(1 << typeGige, cameras, mode, info);
    m_impl->discoveryFinish(1 << typeGige, mode, info);
    dropped = m_impl->takeDropped();
    return true;
}

bool CInternalSystem::discoveryByGenTL(CameraList& /*cameras*/, const char* ctiPath)
{
    // A null path is replaced by an empty string because formatting a null pointer with %s is
    // undefined.
    KXLOG_TRACE("CtiPath:%s", ctiPath != nullptr ? ctiPath : "");
    return false;
}

void CInternalSystem::setHostRoot(const HostFs::CHostRoot& root)
{
    // Held until both roots are set, so a discovery through this class cannot run between the two
    // changes.
    Guard lock(m_impl->getMutex());
    m_impl->setHostRoot(root);
    // a controller's "DriverKey" and the USB3 Vision scan below it read the same tree
    QXGenTL::CU3VSettings::setHostRoot(root);
}

Memory::TSharedPtr<CInternalCamera> CInternalSystem::fileCamera(EInterfaceType type, const QXGenTL::CTLInfo& host,
                                                                const QXGenTL::CTLInfo& device)
{
    Detail::CDropped dropped;  // destroyed after the mutex is left
    Guard lock(m_impl->getMutex());
    // Starts empty and is returned as fileCamera left it, so the caller must test the pointer.
    Memory::TSharedPtr<CInternalCamera> camera;
    m_impl->fileCamera(type, host, device, camera);
    dropped = m_impl->takeDropped();
    return camera;
}

bool CInternalSystem::removeCamera(const Infra::CString& key)
{
    Detail::CDropped dropped;
    Guard lock(m_impl->getMutex());
    // Built from pointer and length, so the key is copied whole even if it contains a zero byte.
    // Lookup in getCameraPtr converts its key in the same way.
    const bool removed = m_impl->unfileCamera(std::string(key.data(), key.length()));
    dropped = m_impl->takeDropped();
    return removed;
}

// The returned pointer shares ownership, so the camera stays alive after the lock is released even
// if it is removed from the registry meanwhile. An empty result means that getCamera supplied
// none.
Memory::TSharedPtr<CInternalCamera> CInternalSystem::getCameraPtr(const Infra::CString& key) const
{
    Guard lock(m_impl->getMutex());
    Memory::TSharedPtr<CInternalCamera> camera;
    m_impl->getCamera(std::string(key.data(), key.length()), camera);
    return camera;
}

// The list reflects the registry at the time of the call; later discoveries or removals do not
// update it.
void CInternalSystem::getCameraPtrAll(CameraList& cameras) const
{
    Guard lock(m_impl->getMutex());
    m_impl->getCameraPtrAll(cameras);
}

bool CInternalSystem::getGigEInterfaceInfoList(
    Infra::TVector<Memory::TSharedPtr<CInternalGigEInterfaceInfo>>& list) const
{
    Guard lock(m_impl->getMutex());
    return m_impl->getGigEInterfaceInfoList(list);
}

bool CInternalSystem::getUsbInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalUsbInterfaceInfo>>& list) const
{
    Guard lock(m_impl->getMutex());
    return m_impl->getUsbInterfaceInfoList(list);
}

bool CInternalSystem::getCLInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalCLInterfaceInfo>>& list) const
{
    Guard lock(m_impl->getMutex());
    return m_impl->getCLInterfaceInfoList(list);
}

bool CInternalSystem::getPCIeInterfaceInfoList(
    Infra::TVector<Memory::TSharedPtr<CInternalPCIeInterfaceInfo>>& list) const
{
    Guard lock(m_impl->getMutex());
    return m_impl->getPCIeInterfaceInfoList(list);
}

bool CInternalSystem::getGenTLInterfaceInfoList(
    Infra::TVector<Memory::TSharedPtr<CInternalGenTLInterfaceInfo>>& list) const
{
    Guard lock(m_impl->getMutex());
    return m_impl->getGenTLInterfaceInfoList(list);
}

Memory::TSharedPtr<CInternalGigEInterfaceInfo>
CInternalSystem::getGigEInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    Guard lock(m_impl->getMutex());
    // The return value is formed before the guard is destroyed, so the lookup and the taking of
    // the shared pointer both happen under the lock. The other lookups by camera rely on the same
    // order.
    return m_impl->getGigEInterfaceInfoByCamera(camera);
}

Memory::TSharedPtr<CInternalUsbInterfaceInfo>
CInternalSystem::getUsbInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    Guard lock(m_impl->getMutex());
    return m_impl->getUsbInterfaceInfoByCamera(camera);
}

Memory::TSharedPtr<CInternalCLInterfaceInfo>
CInternalSystem::getCLInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    Guard lock(m_impl->getMutex());
    return m_impl->getCLInterfaceInfoByCamera(camera);
}

Memory::TSharedPtr<CInternalPCIeInterfaceInfo>
CInternalSystem::getPCIeInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    Guard lock(m_impl->getMutex());
    return m_impl->getPCIeInterfaceInfoByCamera(camera);
}

Memory::TSharedPtr<CInternalGenTLInterfaceInfo>
CInternalSystem::getGenTLInterfaceInfoByCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    Guard lock(m_impl->getMutex());
    return m_impl->getGenTLInterfaceInfoByCamera(camera);
}

// The pointer type of info selects the overload, and with it the matching one in m_impl; the USB
// and PCIe versions below differ in nothing else.
bool CInternalSystem::getCameraListByInterface(const Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info,
                                               CameraList& cameras)
{
    Guard lock(m_impl->getMutex());
    return m_impl->getCameraListByInterface(info, cameras);
}

bool CInternalSystem::getCameraListByInterface(const Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info,
                                               CameraList& cameras)
{
    Guard lock(m_impl->getMutex());
    return m_impl->getCameraListByInterface(info, cameras);
}

bool CInternalSystem::getCameraListByInterface(const Memory::TSharedPtr<CInternalPCIeInterfaceInfo>& info,
                                               CameraList& cameras)
{
    Guard lock(m_impl->getMutex());
    return m_impl->getCameraListByInterface(info, cameras);
}

}  // namespace GenICam
}  // namespace Vorna
