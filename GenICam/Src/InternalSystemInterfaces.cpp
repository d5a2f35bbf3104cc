// The interface-information registries of CInternalSystem::Impl.
#include "GenICam/Src/InternalSystemImpl.h"

#include "GenICam/Src/InternalCLInterfaceInfo.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGenTLInterfaceInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/InternalPCIeInterfaceInfo.h"
#include "GenICam/Src/InternalUsbInterfaceInfo.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Looks the whole record up as the map key. On a miss info is left untouched, which lets the
// ByCamera getters below ignore the returned bool: their pointer starts empty and stays empty.
template <class TMap, class TInfo>
bool queryByRecord(const TMap& map, const QXGenTL::CTLInfo& record, Memory::TSharedPtr<TInfo>& info)
{
    // One find serves both the test and the read, so the map is searched once and, being const,
    // can't gain an entry through a lookup.
    const auto found = map.find(record);
    if (found == map.end())
        return false;
    info = found->second;
    return true;
}

// emplace never overwrites: if the key is already present, the first object stays registered, the
// new one is not stored, and the result is false.
template <class TMap, class TInfo>
bool addByRecord(TMap& map, const QXGenTL::CTLInfo& record, const Memory::TSharedPtr<TInfo>& info)
{
    return map.emplace(record, info).second;
}

// Appends in map order without clearing, so entries the caller already had in the list stay in
// front. Objects are shared with the registry, not cloned.
template <class TMap, class TInfo>
void listAll(const TMap& map, Infra::TVector<Memory::TSharedPtr<TInfo>>& list)
{
    for (const auto& entry : map)
        list.push_back(entry.second);
}

// Builds the lookup key for a camera from its transport layer interface. An empty camera yields a
// default-constructed record instead of a dereference of null.
QXGenTL::CTLInfo interfaceRecordOf(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    QXGenTL::CTLInfo record;
    if (camera)
        GetInfoInterface()(camera->getImpl()->getTlInterfacePtr(), record);
    return record;
}

}  // namespace

// Works in two stages: a find by the text key made of MAC and IP, then a comparison of the full
// record stored beside the object. info is written only when both succeed.
bool CInternalSystem::Impl::queryGigEInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                   Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info)
{
    // Both values are needed to form the key, so a record lacking either one is refused with its
    // own log line before the map is touched.
    std::string mac;
    if (!record.getMetaValue("MAC", mac)) {
        KXLOG_ERROR("Get mac addr failed, can't query gige interface info!");
        return false;
    }
    std::string ip;
    if (!record.getMetaValue("IP Address", ip)) {
        KXLOG_ERROR("Get ip addr failed, can't query gige interface info!");
        return false;
    }
    // The key must be composed exactly as in addGigEInterfaceInfo: MAC "M1" with IP "I1" gives
    // "M1&I1" in both places. Changing the order or the separator in one of them would make every
    // lookup miss.
    const auto found = m_gigeInterfaces.current().find(mac + "&" + ip);
    if (found == m_gigeInterfaces.current().end())
        return false;
    // MAC and IP agree here, but another part of the record may differ from what was registered.
    // Such an entry counts as not found, so the caller doesn't get an object that describes
    // different settings.
    if (!(found->second.first == record)) {
        KXLOG_DETAIL("Run here meaning network card info modified by someone!");
        return false;
    }
    info = found->second.second;
    return true;
}

bool CInternalSystem::Impl::queryUsbInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                  Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info)
{
    return queryByRecord(m_usbInterfaces.current(), record, info);
}

// Scans linearly instead of using find, because a key lookup would have no way to leave one meta
// value out. The first stored record that matches, in map order, wins.
bool CInternalSystem::Impl::queryCLInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                 Memory::TSharedPtr<CInternalCLInterfaceInfo>& info)
{
    for (const auto& [stored, object] : m_clInterfaces.current()) {
        bool same = true;
        // the board selection rewrites "board type", so it takes no part in the match
        for (const std::string& name : stored.getMetaNames()) {
            if (name == "board type")
                continue;
            // Declared inside the loop so that both start empty for each name and no value carries
            // over from the previous one. The return values of getMetaValue are not consulted; the
            // comparison rests on the strings alone.
            std::string storedValue;
            std::string givenValue;
            stored.getMetaValue(name, storedValue);
            record.getMetaValue(name, givenValue);
            if (storedValue != givenValue) {
                // One differing value settles this entry. With stored values A, B and given values
                // A, C, the second name clears the flag and the scan moves on to the next entry.
                same = false;
                break;
            }
        }
        if (same) {
            info = object;
            return true;
        }
    }
    return false;
}

bool CInternalSystem::Impl::queryPCIeInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                   Memory::TSharedPtr<CInternalPCIeInterfaceInfo>& info)
{
    return queryByRecord(m_pcieInterfaces.current(), record, info);
}

bool CInternalSystem::Impl::queryGenTLInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                    Memory::TSharedPtr<CInternalGenTLInterfaceInfo>& info)
{
    return queryByRecord(m_gentlInterfaces.current(), record, info);
}

// Registers into next(), whereas the query and list methods read current(). A change here has to
// keep that split, as do the other add methods.
bool CInternalSystem::Impl::addGigEInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                 const Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info)
{
    std::string mac;
    if (!record.getMetaValue("MAC", mac)) {
        KXLOG_ERROR("Get mac addr failed, can't add gige interface info!");
        return false;
    }
    std::string ip;
    if (!record.getMetaValue("IP Address", ip)) {
        KXLOG_ERROR("Get ip addr failed, can't add gige interface info!");
        return false;
    }
    // The record is stored along with the object because the text key holds just two of its
    // values, and queryGigEInterfaceInfo needs the rest for its second check. A second record with
    // the same MAC and IP is refused even if its other values differ.
    if (!m_gigeInterfaces.next().emplace(mac + "&" + ip, std::make_pair(record, info)).second) {
        KXLOG_ERROR("Add gige interface info failed, already exist! MAC[%s] IP[%s]", mac.c_str(), ip.c_str());
        return false;
    }
    return true;
}

// The record itself is the key, so no meta value has to be read first and the one failure is a
// duplicate, which leaves the earlier object in place.
bool CInternalSystem::Impl::addUsbInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                const Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info)
{
    if (!addByRecord(m_usbInterfaces.next(), record, info)) {
        KXLOG_ERROR("Add usb interface info failed, already exist!");
        return false;
    }
    return true;
}

// A duplicate is logged as a warning here, not as an error as for GigE, USB and PCIe, but the
// caller still gets false.
bool CInternalSystem::Impl::addCLInterfaceInfo(const QXGenTL::CTLInfo& record,
                                               const Memory::TSharedPtr<CInternalCLInterfaceInfo>& info)
{
    if (!addByRecord(m_clInterfaces.next(), record, info)) {
        KXLOG_WARN("Add cameralink interface info failed, already exist!");
        return false;
    }
    return true;
}

bool CInternalSystem::Impl::addPCIeInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                 const Memory::TSharedPtr<CInternalPCIeInterfaceInfo>& info)
{
    if (!addByRecord(m_pcieInterfaces.next(), record, info)) {
        KXLOG_ERROR("Add PCIe interface info failed, already exist!");
        return false;
    }
    return true;
}

// Shares the Camera Link handling of duplicates: a warning in the log, false to the caller, and
// the first object kept.
bool CInternalSystem::Impl::addGenTLInterfaceInfo(const QXGenTL::CTLInfo& record,
                                                  const Memory::TSharedPtr<CInternalGenTLInterfaceInfo>& info)
{
    if (!addByRecord(m_gentlInterfaces.next(), record, info)) {
        KXLOG_WARN("Add GenTL interface info failed, already exist!");
        return false;
    }
    return true;
}

// Can't go through listAll, since each value in this map is a pair of record and object and only
// the object belongs in the list.
bool CInternalSystem::Impl::getGigEInterfaceInfoList(
    Infra::TVector<Memory::TSharedPtr<CInternalGigEInterfaceInfo>>& list)
{
    for (const auto& [key, entry] : m_gigeInterfaces.current())
        list.push_back(entry.second);
    return true;
}

// Returns true even when nothing is registered, so a caller has to look at the list, not the
// result, to learn whether there are interfaces. The other list getters do the same.
bool CInternalSystem::Impl::getUsbInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalUsbInterfaceInfo>>& list)
{
    listAll(m_usbInterfaces.current(), list);
    return true;
}

bool CInternalSystem::Impl::getCLInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalCLInterfaceInfo>>& list)
{
    listAll(m_clInterfaces.current(), list);
    return true;
}

bool CInternalSystem::Impl::getPCIeInterfaceInfoList(
    Infra::TVector<Memory::TSharedPtr<CInternalPCIeInterfaceInfo>>& list)
{
    listAll(m_pcieInterfaces.current(), list);
    return true;
}

bool CInternalSystem::Impl::getGenTLInterfaceInfoList(
    Infra::TVector<Memory::TSharedPtr<CInternalGenTLInterfaceInfo>>& list)
{
    listAll(m_gentlInterfaces.current(), list);
    return true;
}

// An empty result covers several cases alike: no camera, a record without MAC or IP, no registered
// entry, or an entry whose full record has since come to differ.
Memory::TSharedPtr<CInternalGigEInterfaceInfo>
CInternalSystem::Impl::getGigEInterfaceInfoByCamera(const CameraPtr& camera)
{
    Memory::TSharedPtr<CInternalGigEInterfaceInfo> info;
    if (camera)
        queryGigEInterfaceInfo(interfaceRecordOf(camera), info);
    return info;
}

Memory::TSharedPtr<CInternalUsbInterfaceInfo>
CInternalSystem::Impl::getUsbInterfaceInfoByCamera(const CameraPtr& camera)
{
    Memory::TSharedPtr<CInternalUsbInterfaceInfo> info;
    if (camera)
        queryUsbInterfaceInfo(interfaceRecordOf(camera), info);
    return info;
}

// Goes through the scan that skips "board type", so a camera still finds its interface object
// after the board selection has changed that value.
Memory::TSharedPtr<CInternalCLInterfaceInfo> CInternalSystem::Impl::getCLInterfaceInfoByCamera(const CameraPtr& camera)
{
    Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
    if (camera)
        queryCLInterfaceInfo(interfaceRecordOf(camera), info);
    return info;
}

Memory::TSharedPtr<CInternalPCIeInterfaceInfo>
CInternalSystem::Impl::getPCIeInterfaceInfoByCamera(const CameraPtr& camera)
{
    Memory::TSharedPtr<CInternalPCIeInterfaceInfo> info;
    if (camera)
        queryPCIeInterfaceInfo(interfaceRecordOf(camera), info);
    return info;
}

Memory::TSharedPtr<CInternalGenTLInterfaceInfo>
CInternalSystem::Impl::getGenTLInterfaceInfoByCamera(const CameraPtr& camera)
{
    Memory::TSharedPtr<CInternalGenTLInterfaceInfo> info;
    if (camera)
        queryGenTLInterfaceInfo(interfaceRecordOf(camera), info);
    return info;
}

// Matches cameras to an interface by comparing records, not pointers, so two distinct interface
// objects with equal records count as the same interface. The result tells whether the list is
// non-empty at the end, which includes cameras the caller had already put in it.
bool CInternalSystem::Impl::camerasOfInterface(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
                                               CameraList& cameras)
{
    if (tlInterface) {
        QXGenTL::CTLInfo record;
        GetInfoInterface()(tlInterface, record);
        for (const auto& [key, camera] : m_totalCameras) {
            // Has to come before interfaceRecordOf, which checks the camera but not its interface
            // pointer. A camera without an interface is skipped and can't match by way of a record
            // built from null.
            if (!camera || !camera->getImpl()->getTlInterfacePtr())
                continue;
            if (interfaceRecordOf(camera) == record)
                cameras.push_back(camera);
        }
    }
    return !cameras.empty();
}

// Both the object and its m_impl are checked before the interface pointer is taken. When either is
// missing no camera is added, and the result follows the same non-empty rule as
// camerasOfInterface. The USB and PCIe overloads behave alike.
bool CInternalSystem::Impl::getCameraListByInterface(const Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info,
                                                     CameraList& cameras)
{
    if (!info || !info->m_impl)
        return !cameras.empty();
    return camerasOfInterface(info->m_impl->getITLInterfacePtr(), cameras);
}

bool CInternalSystem::Impl::getCameraListByInterface(const Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info,
                                                     CameraList& cameras)
{
    if (!info || !info->m_impl)
        return !cameras.empty();
    return camerasOfInterface(info->m_impl->getITLInterfacePtr(), cameras);
}

bool CInternalSystem::Impl::getCameraListByInterface(const Memory::TSharedPtr<CInternalPCIeInterfaceInfo>& info,
                                                     CameraList& cameras)
{
    if (!info || !info->m_impl)
        return !cameras.empty();
    return camerasOfInterface(info->m_impl->getITLInterfacePtr(), cameras);
}

}  // namespace GenICam
}  // namespace Vorna
