// The discovery engine of CInternalSystem::Impl: one scan of one interface type.
#include "GenICam/Src/InternalSystemImpl.h"

#include <cstdio>

#include <Infra/Component/Component.h>

#include "GenICam/Src/InterfaceInfoImpl.h"
#include "GenICam/Src/InternalCLInterfaceInfo.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGenTLInterfaceInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/InternalPCIeInterfaceInfo.h"
#include "GenICam/Src/InternalUsbInterfaceInfo.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/Tools.h"
#include "GenTL/TLDevice.h"
#include "GigEStack/Src/GigeInterface.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Component::Detail::CComponentHelper;

// Ignores the result of getMetaValue: value starts out empty, so a field that is not found reads
// as an empty string. An absent field and an empty one look the same to the caller; code that must
// tell them apart, such as checkNetInteface for the address, calls getMetaValue itself.
std::string metaOrEmpty(const QXGenTL::CTLInfo& record, const char* name)
{
    std::string value;
    record.getMetaValue(name, value);
    return value;
}

// The factory of an interface under the class id, of the factory type TFactory; null otherwise, with
// the lookup's client released.
template <class TFactory>
TFactory* factoryOf(const char* interfaceName, const char* clsid, Component::IClient*& client)
{
    // Cleared first, because the failure branch below hands client to releaseClient whether or not
    // the lookup has set it.
    client = nullptr;
    auto* factory =
        dynamic_cast<TFactory*>(CComponentHelper::getComponentFactory(interfaceName, clsid, Infra::CString(), client));
    // The cast gives null for a missing factory and for one of another type alike. On null the
    // caller has nothing to give back; on success the client stays with the caller, who passes it
    // into a TComPtr or releases it.
    if (factory == nullptr) {
        Component::Detail::releaseClient(client);
        client = nullptr;
    }
    return factory;
}

// The component as T; a component of another kind is released.
template <class T>
T* castComponent(Component::IUnknown* object)
{
    // dynamic_cast gives null for a null object as well as for one of the wrong kind, so the
    // second test picks out the object that exists but does not fit. The caller sees only null and
    // could not release it.
    T* typed = dynamic_cast<T*>(object);
    if (typed == nullptr && object != nullptr)
        CComponentHelper::release(object);
    return typed;
}

}  // namespace

const char* CInternalSystem::Impl::getClassId(int interfaceType)
{
    return CTools::getClassId(interfaceType);
}

// Walks the host interfaces of one type and turns each device record into a camera through
// updateCameraList, which files it in the next maps of the scan's registries. The result is true
// even when no host or camera was found, so it says nothing about success. For a unicast target
// discoveryBegin must have run first, or there are no registries to file in.
bool CInternalSystem::Impl::discovery(int interfaceType, CameraList& cameras, EDiscoveryMode mode,
                                      const _DiscoveryModeInfo& info)
{
    RecordList hosts;
    if (findInterface(interfaceType, hosts) == 0)
        KXLOG_WARN("Can't find any interface!");
    CameraMap portMap;  // USB3 Vision: every controller of the scan, by "Port ID"
    for (const QXGenTL::CTLInfo& host : hosts) {
        Component::TComPtr<QXGenTL::ITLInterface> tlInterface;
        // A host whose interface object cannot be made, or whose device discovery fails, is
        // skipped whole: neither its information object nor its devices enter this scan, and the
        // loop goes on with the next host.
        if (!createTLInterface(interfaceType, host, tlInterface, mode, info))
            continue;
        updateInterfaceInfoList(interfaceType, host, tlInterface);
        RecordList devices;
        tlInterface->getDeviceList(devices);
        // GigE Vision cameras are gathered per card and appended after the card's last device, so
        // the list runs card by card. While a camera is still in keyMap a better path can replace
        // it in place; once appended, it has to be searched for in cameras.
        CameraMap keyMap;
        for (const QXGenTL::CTLInfo& device : devices) {
            CameraPtr camera;
            CameraPtr superseded;
            if (!updateCameraList(device, interfaceType, tlInterface, camera, superseded, mode, info))
                continue;
            if (interfaceType == typeUsb3) {
                const std::string port = metaOrEmpty(device, "Port ID");
                // The controllers share one portMap, so cameras come out in port order and not by
                // controller. A repeated port loses no camera: with ports 1-2, 1-3 and 1-2 again,
                // the third camera goes into the list at once, ahead of the two appended after the
                // host loop. Records without a port use the empty string and collide with each
                // other.
                if (!portMap.emplace(port, camera).second) {
                    cameras.push_back(camera);
                    KXLOG_ERROR("UsbCamera device info port-id repeat. repeat-port-id[%s]", port.c_str());
                }
                continue;
            }
            const std::string key = generateKey(device, interfaceType);
            if (interfaceType == typeGige && superseded) {
                // An earlier card may already have appended the camera of the worse path. The list
                // is rebuilt without that one element and the others keep their order: [c1, c2,
                // c3] with c2 superseded becomes [c1, c3]. The break is needed because i no longer
                // fits the shortened list.
                for (size_t i = 0; i < cameras.size(); ++i) {
                    if (cameras[i] != superseded)
                        continue;
                    CameraList kept;
                    for (size_t j = 0; j < cameras.size(); ++j) {
                        if (j != i)
                            kept.push_back(cameras[j]);
                    }
                    cameras = kept;
                    break;
                }
                // the twin met earlier on this same card: the better path takes its place in the list
                const auto twin = keyMap.find(key);
                if (twin != keyMap.end() && twin->second == superseded) {
                    twin->second = camera;
                    continue;
                }
            }
            // A camera whose worse twin sat on an earlier card also arrives here, and is then
            // listed among the cameras of the present card.
            if (!keyMap.emplace(key, camera).second)
                cameras.push_back(camera);
        }
        for (const auto& [key, camera] : keyMap)
            cameras.push_back(camera);
    }
    for (const auto& [port, camera] : portMap)
        cameras.push_back(camera);
    return true;
}

// Fills list through the enumerator of the type and returns the count it reports. An unknown type
// logs an error, leaves list alone and gives 0 like a machine without such interfaces, so
// discovery has nothing to loop over in either case.
int CInternalSystem::Impl::findInterface(int interfaceType, RecordList& list)
{
    int found = 0;
    switch (interfaceType) {
    case typeGige:
        found = getNetInterfaceInfo(list);
        if (found == 0)
            KXLOG_WARN("Here is no net interface, num is 0!");
        break;
    case typeUsb3:
        found = getUsbInterfaceInfo(list);
        if (found == 0)
            KXLOG_WARN("Here is no usb interface, num is 0!");
        break;
    case typeCL:
        found = getCLInterfaceInfo(list);
        if (found == 0)
            KXLOG_WARN("Here is no cameraLink interface, num is 0!");
        break;
    case typePCIe:
        found = getPCIeInterfaceInfo(list);
        if (found == 0)
            KXLOG_WARN("Here is no PCIe interface, num is 0!");
        break;
    case typeGenTL:
        found = getGenTLInterfaceInfo(list);
        if (found == 0)
            KXLOG_WARN("Here is no GenTL interface, num is 0!");
        break;
    default:
        KXLOG_ERROR("Invalid interface type!");
        break;
    }
    return found;
}

bool CInternalSystem::Impl::createTLInterface(int interfaceType, const QXGenTL::CTLInfo& record,
                                              Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
                                              EDiscoveryMode mode, const _DiscoveryModeInfo& info)
{
    const char* clsid = CTools::getClassId(interfaceType);
    Component::IClient* client = nullptr;
    auto* factory = factoryOf<QXGenTL::ITLInterface::IFactory>(QXGenTL::ITLInterface::interfaceName(), clsid, client);
    QXGenTL::ITLInterface* object = nullptr;
    if (factory != nullptr) {
        object =
            castComponent<QXGenTL::ITLInterface>(CComponentHelper::makeComponentInstance(factory->instance(record)));
        // factoryOf succeeded and left the client with this method; as there is no object to pair
        // it with, it has to be released here.
        if (object == nullptr)
            Component::Detail::releaseClient(client);
    }
    if (object == nullptr) {
        KXLOG_ERROR("getComponentInstance<ITLInterface> failed! ClassID[%s]", clsid);
        tlInterface.reset();
        return false;
    }
    // From here the smart pointer holds object and client together, so the returns below need no
    // release of their own.
    tlInterface = Component::TComPtr<QXGenTL::ITLInterface>(object, client);
    if (interfaceType == typeGige) {
        switch (checkNetInteface(record)) {
        case -1:
            KXLOG_DETAIL("Net card is not valid, it maybe forbidden");
            tlInterface.reset();
            return false;
        case 0:
            // 0.0.0.0: the card cannot send; its interface object keeps what earlier scans found
            return true;
        default:
            // Has to come before discoveryDeviceList, which is the call that goes out on the card
            // in the mode set here.
            applyDiscoveryMode(tlInterface, mode, info);
            break;
        }
    }
    return tlInterface->discoveryDeviceList();
}

void CInternalSystem::Impl::applyDiscoveryMode(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
                                               EDiscoveryMode mode, const _DiscoveryModeInfo& info)
{
    // another technology registered as "GigeVision" (tests do) has no mode to set
    const Component::TComPtr<QXGenTL::CGigeInterface> card = dynamic_pointer_cast<QXGenTL::CGigeInterface>(tlInterface);
    if (card)
        card->setDiscoveryMode(mode, info);
}

int CInternalSystem::Impl::checkNetInteface(const QXGenTL::CTLInfo& record)
{
    const std::string mac = metaOrEmpty(record, "MAC");
    std::string ip;
    if (!record.getMetaValue("IP Address", ip)) {
        KXLOG_ERROR("Get network card ip addr failed, no ip information! MAC[%s]", mac.c_str());
        return -1;
    }
    unsigned int a = 0;
    unsigned int b = 0;
    unsigned int c = 0;
    unsigned int d = 0;
    if (std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) < 4) {
        KXLOG_ERROR("Convert network card  ip-str to ip-int failed! IP[%s]-MAC[%s]", ip.c_str(), mac.c_str());
        return -1;
    }
    const uint32_t address = (a << 24) | (b << 16) | (c << 8) | d;
    return address == 0 ? 0 : 1;
}

template <class TInfo>
Memory::TSharedPtr<TInfo>
CInternalSystem::Impl::makeInterfaceInfo(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface, EObjectType kind)
{
    // The deleter receives a bare void pointer, so it carries kind to tell destroyObject which
    // class to delete. TInfo and kind must therefore name the same class, as the calls in
    // updateInterfaceInfoList pair them.
    return Memory::TSharedPtr<TInfo>(new TInfo(new InterfaceInfoImpl(tlInterface)), CameraDestory{this, kind});
}

// An information object that the query finds for the record is taken again; otherwise a new one is
// made around tlInterface. If the add refuses it, it is parked in m_dropped, so that giving up the
// local pointer does not destroy it in the middle of a scan. The five cases follow the same
// pattern, and an unknown type changes nothing.
bool CInternalSystem::Impl::updateInterfaceInfoList(int interfaceType, const QXGenTL::CTLInfo& record,
                                                    const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface)
{
    switch (interfaceType) {
    case typeGige: {
        Memory::TSharedPtr<CInternalGigEInterfaceInfo> info;
        if (!queryGigEInterfaceInfo(record, info))
            info = makeInterfaceInfo<CInternalGigEInterfaceInfo>(tlInterface, objectGigEInterfaceInfo);
        if (!addGigEInterfaceInfo(record, info))
            m_dropped.keep(info);
        break;
    }
    case typeUsb3: {
        Memory::TSharedPtr<CInternalUsbInterfaceInfo> info;
        if (!queryUsbInterfaceInfo(record, info))
            info = makeInterfaceInfo<CInternalUsbInterfaceInfo>(tlInterface, objectUsbInterfaceInfo);
        if (!addUsbInterfaceInfo(record, info))
            m_dropped.keep(info);
        break;
    }
    case typeCL: {
        Memory::TSharedPtr<CInternalCLInterfaceInfo> info;
        if (!queryCLInterfaceInfo(record, info))
            info = makeInterfaceInfo<CInternalCLInterfaceInfo>(tlInterface, objectCLInterfaceInfo);
        if (!addCLInterfaceInfo(record, info))
            m_dropped.keep(info);
        break;
    }
    case typePCIe: {
        Memory::TSharedPtr<CInternalPCIeInterfaceInfo> info;
        if (!queryPCIeInterfaceInfo(record, info))
            info = makeInterfaceInfo<CInternalPCIeInterfaceInfo>(tlInterface, objectPCIeInterfaceInfo);
        if (!addPCIeInterfaceInfo(record, info))
            m_dropped.keep(info);
        break;
    }
    case typeGenTL: {
        Memory::TSharedPtr<CInternalGenTLInterfaceInfo> info;
        if (!queryGenTLInterfaceInfo(record, info))
            info = makeInterfaceInfo<CInternalGenTLInterfaceInfo>(tlInterface, objectGenTLInterfaceInfo);
        if (!addGenTLInterfaceInfo(record, info))
            m_dropped.keep(info);
        break;
    }
    default:
        break;
    }
    return true;
}

// Finds or makes the camera for a device record, then files it with addDevice. False means there
// is no camera to list, for example because an equally good path to it was filed first or the type
// has no camera registry. The pair is then parked, and camera may still be set, so callers must go
// by the result.
bool CInternalSystem::Impl::updateCameraList(const QXGenTL::CTLInfo& device, int interfaceType,
                                             const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
                                             CameraPtr& camera, CameraPtr& superseded, EDiscoveryMode mode,
                                             const _DiscoveryModeInfo& info)
{
    DevicePtr wrapper;
    // queryDevice can fail after it has set wrapper; makeCamera then assigns both, so an old
    // wrapper is not paired with a new camera.
    if (!queryDevice(device, camera, wrapper, interfaceType, mode, info))
        makeCamera(device, interfaceType, tlInterface, camera, wrapper);
    if (addDevice(device, camera, superseded, wrapper, interfaceType, mode, info))
        return true;
    m_dropped.keep(camera);
    m_dropped.keep(wrapper);
    return false;
}

// Builds the wrapper first and the camera around it. The camera gets only a weak pointer to the
// wrapper, so whoever files the camera must store the wrapper too, as addDevice and fileCamera do;
// otherwise it is gone when the caller's pointer goes.
void CInternalSystem::Impl::makeCamera(const QXGenTL::CTLInfo& device, int interfaceType,
                                       const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface, CameraPtr& camera,
                                       DevicePtr& wrapper)
{
    Component::IClient* client = nullptr;
    auto* factory =
        factoryOf<QXGenTL::ITLDevice::IFactory>(QXGenTL::ITLDevice::interfaceName(), getClassId(interfaceType), client);
    QXGenTL::ITLDevice* created = nullptr;
    if (factory != nullptr) {
        created = castComponent<QXGenTL::ITLDevice>(
            CComponentHelper::makeComponentObject(factory->create(device, tlInterface)));
        if (created == nullptr)
            Component::Detail::releaseClient(client);
    }
    // an empty device still gets its wrapper, whose checks then fail every device operation
    wrapper = DevicePtr(new CTLDeviceWrap(Component::TComPtr<QXGenTL::ITLDevice>(created, client)));
    auto* impl = new CInternalCamera::Impl(interfaceType, tlInterface, Memory::TWeakPtr<CTLDeviceWrap>(wrapper));
    camera = CameraPtr(new CInternalCamera(impl), CameraDestory{this, objectCamera});
    // Possible only now that the shared pointer exists. The pointer is weak because impl was
    // handed to the camera: a strong one would make the camera keep itself alive.
    impl->setSelf(Memory::TWeakPtr<CInternalCamera>(camera));
}

// Looks for a camera that can stand for the record in two steps: first one held open under the
// key, from whichever registry, then the one in this scan's current maps if its record equals the
// new one. A changed record, say a new IP address, therefore leads to a new camera unless the old
// one is open.
bool CInternalSystem::Impl::queryDevice(const QXGenTL::CTLInfo& device, CameraPtr& camera, DevicePtr& wrapper,
                                        int interfaceType, EDiscoveryMode mode, const _DiscoveryModeInfo& info)
{
    CameraRegistry* cameras = nullptr;
    DeviceRegistry* devices = nullptr;
    std::string key;
    if (!registriesAndKey(device, interfaceType, mode, info, cameras, devices, key))
        return false;
    // a camera this host holds open is taken again, whichever registry holds it: a new camera would be
    // an unconnected twin, and the key would name it from this scan on
    if (openCamera(key, interfaceType, camera, wrapper)) {
        QXGenTL::CTLInfo registered;
        wrapper->getInformation(registered);
        // its information follows a fresh record unless that is a worse path to it
        const bool worse =
            interfaceType == typeGige && !(registered == device) && metaOrEmpty(device, "IP Configuration") != "Valid";
        if (!worse && wrapper->isConnected(true))
            wrapper->setInformation(device);
        return true;
    }
    // a camera nobody holds open is reused only while its information is unchanged
    const auto registeredDevice = devices->current().find(key);
    if (registeredDevice == devices->current().end())
        return false;
    QXGenTL::CTLInfo registered;
    registeredDevice->second->getInformation(registered);
    if (!(registered == device))
        return false;
    wrapper = registeredDevice->second;
    const auto registeredCamera = cameras->current().find(key);
    if (registeredCamera == cameras->current().end())
        return false;
    camera = registeredCamera->second;
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
