// CInternalSystem::Impl: the discovery engine and the registries of cameras, device wrappers and
// host-interface information, kept between discoveries; the Linux enumerators derive from it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <HostFs/HostRoot.h>
#include <Infra/Component/ComPtr.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/InternalSystem.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"

namespace Vorna {
namespace GenICam {

class CTLDeviceWrap;

// Orders interface records by their meta values alone, position by position over the shorter
// record's count; records equal that far are the same key.
struct CTLInfoCompare
{
    bool operator()(const QXGenTL::CTLInfo& a, const QXGenTL::CTLInfo& b) const;
};

// Reads an interface object's record into info; nothing for an empty pointer.
struct GetInfoInterface
{
    void operator()(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface, QXGenTL::CTLInfo& info) const;
};

namespace Detail {

// Two maps, current and next: a scan reads current and writes next; finish() empties current and
// swaps the two. Not copyable: the pointers point into the object.
template <class TMap>
class TDoubleBuffer
{
public:
    TDoubleBuffer()
        : m_current(&m_maps[0])
        , m_next(&m_maps[1])
    {}
    TDoubleBuffer(const TDoubleBuffer&) = delete;
    TDoubleBuffer& operator=(const TDoubleBuffer&) = delete;

    TMap& current() { return *m_current; }
    TMap& next() { return *m_next; }
    const TMap& current() const { return *m_current; }

    template <class TSink>
    void finish(TSink& dropped)
    {
        dropped.takeAll(*m_current);
        std::swap(m_current, m_next);
    }

private:
    TMap m_maps[2];
    TMap* m_current;
    TMap* m_next;
};

// What the registries let go of during one locked operation, released in the order taken once the
// system mutex is left: a camera's or wrapper's destructor then runs with no lock of the system held.
class CDropped
{
public:
    CDropped() = default;
    CDropped(const CDropped&) = delete;
    CDropped& operator=(const CDropped&) = delete;
    CDropped(CDropped&&) = default;
    CDropped& operator=(CDropped&&) = default;
    ~CDropped() { release(); }

    template <class T>
    void keep(const Memory::TSharedPtr<T>& object)
    {
        if (object)
            m_items.push_back(std::unique_ptr<SItem>(new TItem<T>(object)));
    }
    // Keeps every value of a map of shared pointers (or of pairs holding one second), then empties it.
    template <class TMap>
    void takeAll(TMap& map)
    {
        for (auto& entry : map)
            keepValue(entry.second);
        map.clear();
    }
    void release()
    {
        for (std::unique_ptr<SItem>& item : m_items)
            item.reset();
        m_items.clear();
    }
    bool empty() const { return m_items.empty(); }

private:
    struct SItem
    {
        virtual ~SItem() = default;
    };
    template <class T>
    struct TItem final : SItem
    {
        explicit TItem(const Memory::TSharedPtr<T>& p)
            : object(p)
        {}
        Memory::TSharedPtr<T> object;
    };
    template <class T>
    void keepValue(const Memory::TSharedPtr<T>& value)
    {
        keep(value);
    }
    template <class A, class T>
    void keepValue(const std::pair<A, Memory::TSharedPtr<T>>& value)
    {
        keep(value.second);
    }

    std::vector<std::unique_ptr<SItem>> m_items;
};

}  // namespace Detail

// Calls in: every operation but the destructor and destroyObject runs with getMutex() held by the
//           system object (or by a test); none takes a lock itself. The transports' discovery calls
//           run on the caller's thread under that mutex.
// Owns:     the registries' shared references to cameras, device wrappers and information objects.
//           Whatever a locked operation drops is parked and destroyed by takeDropped()'s holder after
//           the mutex is released.
class CInternalSystem::Impl
{
public:
    // The kinds of object the deleter CameraDestory destroys.
    enum EObjectType : int32_t
    {
        objectCamera = 0,
        objectGigEInterfaceInfo = 1,
        objectUsbInterfaceInfo = 2,
        objectCLInterfaceInfo = 3,
        objectPCIeInterfaceInfo = 4,
        objectGenTLInterfaceInfo = 6,
    };

    using CameraPtr = Memory::TSharedPtr<CInternalCamera>;
    using DevicePtr = Memory::TSharedPtr<CTLDeviceWrap>;
    using CameraMap = std::map<std::string, CameraPtr>;
    using DeviceMap = std::map<std::string, DevicePtr>;
    using RecordList = std::vector<QXGenTL::CTLInfo>;

    Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    virtual ~Impl();

    // Host enumerators: append one record per host interface of the kind; the number of records in
    // the list afterwards, 0 when none, negative on failure.
    virtual int getNetInterfaceInfo(RecordList& list) = 0;
    virtual int getUsbInterfaceInfo(RecordList& list) = 0;
    virtual int getCLInterfaceInfo(RecordList& list) = 0;
    virtual int getPCIeInterfaceInfo(RecordList& list) = 0;
    virtual int getGenTLInterfaceInfo(RecordList& list) = 0;
    // Where the enumerators read the host's files; enumerators that read none ignore it.
    virtual void setHostRoot(const HostFs::CHostRoot& /*root*/) {}

    Infra::CMutex& getMutex() { return m_mutex; }
    // The objects the registries dropped since the last call; destroy them without the mutex held.
    Detail::CDropped takeDropped();

    // Discovery engine.

    // Scans one interface type into cameras; always true.
    bool discovery(int interfaceType, CameraList& cameras, EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    int findInterface(int interfaceType, RecordList& list);
    bool createTLInterface(int interfaceType, const QXGenTL::CTLInfo& record,
                           Component::TComPtr<QXGenTL::ITLInterface>& tlInterface, EDiscoveryMode mode,
                           const _DiscoveryModeInfo& info);
    // -1 unusable, 0 address 0.0.0.0, 1 usable.
    int checkNetInteface(const QXGenTL::CTLInfo& record);
    bool updateInterfaceInfoList(int interfaceType, const QXGenTL::CTLInfo& record,
                                 const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface);
    bool updateCameraList(const QXGenTL::CTLInfo& device, int interfaceType,
                          const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface, CameraPtr& camera,
                          CameraPtr& superseded, EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    bool queryDevice(const QXGenTL::CTLInfo& device, CameraPtr& camera, DevicePtr& wrapper, int interfaceType,
                     EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    // A new camera and its device wrapper, the device made by the type's registered factory.
    void makeCamera(const QXGenTL::CTLInfo& device, int interfaceType,
                    const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface, CameraPtr& camera,
                    DevicePtr& wrapper);
    static const char* getClassId(int interfaceType);

    // Filed cameras, for tests: what no scan covers (Camera Link, GenTL) or a GigE Vision camera without
    // a network.

    // Makes the interface object of host (as a scan does) and a camera of device on it, and files the
    // camera, its wrapper and the interface information as a scan would. Every later scan that finishes
    // the type keeps the interface information, and the camera stays in the totals (a scanned camera of
    // the same key wins there) until unfileCamera. False, nothing filed, when the interface object or
    // the key cannot be made or the key is already registered.
    bool fileCamera(int interfaceType, const QXGenTL::CTLInfo& host, const QXGenTL::CTLInfo& device, CameraPtr& camera);
    // Takes the filed camera, its wrapper and, unless another filed camera shares it, its interface
    // information out of the registries (parked for takeDropped); false when the key is not filed.
    bool unfileCamera(const std::string& key);

    // Camera and device registries.

    // "Vendor:Serial Number" (":Interface Device ID" appended for type 5); empty when a meta is missing.
    std::string generateKey(const QXGenTL::CTLInfo& device, int interfaceType);
    bool addDevice(const QXGenTL::CTLInfo& device, const CameraPtr& camera, CameraPtr& superseded,
                   const DevicePtr& wrapper, int interfaceType, EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    // True when the candidate reports a valid IP configuration and the registered record does not.
    bool deviceIPConfigurationCompare(const QXGenTL::CTLInfo& registered, const QXGenTL::CTLInfo& candidate);
    void saveConnectedCamera(int kindMask, CameraList& cameras, EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    void saveConnectedCamera(CameraList& cameras, CameraMap& currentCameras, CameraMap& nextCameras,
                             DeviceMap& currentDevices, DeviceMap& nextDevices);
    void discoveryBegin(EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    void discoveryFinish(int kindMask, EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    bool getCamera(const std::string& key, CameraPtr& camera);
    void getCameraPtrAll(CameraList& cameras);
    // Runs the destructor of the kind and frees the object; touches no state of any implementation.
    static void destroyObject(void* object, EObjectType kind);

    // Interface-information registries.

    bool queryGigEInterfaceInfo(const QXGenTL::CTLInfo& record, Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info);
    bool queryUsbInterfaceInfo(const QXGenTL::CTLInfo& record, Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info);
    bool queryCLInterfaceInfo(const QXGenTL::CTLInfo& record, Memory::TSharedPtr<CInternalCLInterfaceInfo>& info);
    bool queryPCIeInterfaceInfo(const QXGenTL::CTLInfo& record, Memory::TSharedPtr<CInternalPCIeInterfaceInfo>& info);
    bool queryGenTLInterfaceInfo(const QXGenTL::CTLInfo& record, Memory::TSharedPtr<CInternalGenTLInterfaceInfo>& info);
    bool addGigEInterfaceInfo(const QXGenTL::CTLInfo& record,
                              const Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info);
    bool addUsbInterfaceInfo(const QXGenTL::CTLInfo& record, const Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info);
    bool addCLInterfaceInfo(const QXGenTL::CTLInfo& record, const Memory::TSharedPtr<CInternalCLInterfaceInfo>& info);
    bool addPCIeInterfaceInfo(const QXGenTL::CTLInfo& record,
                              const Memory::TSharedPtr<CInternalPCIeInterfaceInfo>& info);
    bool addGenTLInterfaceInfo(const QXGenTL::CTLInfo& record,
                               const Memory::TSharedPtr<CInternalGenTLInterfaceInfo>& info);
    bool getGigEInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalGigEInterfaceInfo>>& list);
    bool getUsbInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalUsbInterfaceInfo>>& list);
    bool getCLInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalCLInterfaceInfo>>& list);
    bool getPCIeInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalPCIeInterfaceInfo>>& list);
    bool getGenTLInterfaceInfoList(Infra::TVector<Memory::TSharedPtr<CInternalGenTLInterfaceInfo>>& list);
    Memory::TSharedPtr<CInternalGigEInterfaceInfo> getGigEInterfaceInfoByCamera(const CameraPtr& camera);
    Memory::TSharedPtr<CInternalUsbInterfaceInfo> getUsbInterfaceInfoByCamera(const CameraPtr& camera);
    Memory::TSharedPtr<CInternalCLInterfaceInfo> getCLInterfaceInfoByCamera(const CameraPtr& camera);
    Memory::TSharedPtr<CInternalPCIeInterfaceInfo> getPCIeInterfaceInfoByCamera(const CameraPtr& camera);
    Memory::TSharedPtr<CInternalGenTLInterfaceInfo> getGenTLInterfaceInfoByCamera(const CameraPtr& camera);
    bool getCameraListByInterface(const Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info, CameraList& cameras);
    bool getCameraListByInterface(const Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info, CameraList& cameras);
    bool getCameraListByInterface(const Memory::TSharedPtr<CInternalPCIeInterfaceInfo>& info, CameraList& cameras);

private:
    using GigEInterfaceMap =
        std::map<std::string, std::pair<QXGenTL::CTLInfo, Memory::TSharedPtr<CInternalGigEInterfaceInfo>>>;
    template <class TInfo>
    using RecordInterfaceMap = std::map<QXGenTL::CTLInfo, Memory::TSharedPtr<TInfo>, CTLInfoCompare>;
    using CameraRegistry = Detail::TDoubleBuffer<CameraMap>;
    using DeviceRegistry = Detail::TDoubleBuffer<DeviceMap>;

    // The registries a scan of that type and mode works on; null when there are none.
    CameraRegistry* cameraRegistry(int interfaceType, EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    DeviceRegistry* deviceRegistry(int interfaceType, EDiscoveryMode mode, const _DiscoveryModeInfo& info);
    // Both registries of that scan and the device's key (generateKey); false, logged, when either
    // registry or the key is missing.
    bool registriesAndKey(const QXGenTL::CTLInfo& device, int interfaceType, EDiscoveryMode mode,
                          const _DiscoveryModeInfo& info, CameraRegistry*& cameras, DeviceRegistry*& devices,
                          std::string& key);
    // A camera of the type under key that this host holds open, with its own wrapper: the totals' entry
    // first, then every current registry's. False when there is none.
    bool openCamera(const std::string& key, int interfaceType, CameraPtr& camera, DevicePtr& wrapper) const;
    // After the totals are rebuilt: a key whose camera is not open while a registry holds an open
    // camera under it names that one.
    void preferOpenCameras();
    // Registered cameras whose interface object has the same record as tlInterface.
    bool camerasOfInterface(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface, CameraList& cameras);
    // Hands a network card's interface object the mode of this scan.
    void applyDiscoveryMode(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface, EDiscoveryMode mode,
                            const _DiscoveryModeInfo& info);
    // Calls visit with the interface-information registry of the type; nothing for other types.
    template <class TVisit>
    void visitInterfaceRegistry(int interfaceType, TVisit&& visit);
    // At the start of a scan's finish: the interface information of the filed cameras whose type the
    // scan finishes is found again, as if scanned.
    void refileInterfaces(int kindMask);
    // After the totals are rebuilt: the filed cameras and wrappers go back in, under scanned ones.
    void refileCameras();
    template <class TInfo>
    Memory::TSharedPtr<TInfo> makeInterfaceInfo(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
                                                EObjectType kind);

    Infra::CMutex m_mutex;
    Detail::TDoubleBuffer<GigEInterfaceMap> m_gigeInterfaces;
    Detail::TDoubleBuffer<RecordInterfaceMap<CInternalUsbInterfaceInfo>> m_usbInterfaces;
    Detail::TDoubleBuffer<RecordInterfaceMap<CInternalCLInterfaceInfo>> m_clInterfaces;
    Detail::TDoubleBuffer<RecordInterfaceMap<CInternalPCIeInterfaceInfo>> m_pcieInterfaces;
    Detail::TDoubleBuffer<RecordInterfaceMap<CInternalGenTLInterfaceInfo>> m_gentlInterfaces;
    CameraMap m_totalCameras;
    DeviceMap m_totalDevices;
    CameraRegistry m_broadcastCameras;
    DeviceRegistry m_broadcastDevices;
    std::map<std::string, CameraRegistry> m_unicastCameras;  // by target address text
    std::map<std::string, DeviceRegistry> m_unicastDevices;
    CameraRegistry m_usbCameras;
    DeviceRegistry m_usbDevices;
    // A camera filed by fileCamera, with what its interface information is found again by.
    struct SFiled
    {
        int interfaceType = typeGige;
        QXGenTL::CTLInfo host;
        CameraPtr camera;
        DevicePtr wrapper;
    };
    std::map<std::string, SFiled> m_filed;  // by key
    Detail::CDropped m_dropped;
};

// The deleter of every camera and interface-information object the system creates. A null owner
// destroys nothing; the owner is only the sign that the object is the system's, so an object whose
// last reference goes after the system is gone is still destroyed.
struct CameraDestory
{
    CInternalSystem::Impl* owner;
    CInternalSystem::Impl::EObjectType kind;

    void operator()(void* object) const;
};

}  // namespace GenICam
}  // namespace Vorna
