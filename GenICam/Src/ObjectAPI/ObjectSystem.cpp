// The system structure: GENICAM_getSystemInstance, discovery into the camera table, the lookups,
// createDevice, the enumerations into the device records and the version text.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <GenICam/GigECamera.h>
#include <GenICam/ObjectApi.h>
#include <GenICam/System.h>
#include <Infra/Vector.h>

#include "GenICam/Src/ObjectAPI/ObjectCameraTable.h"
#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectDeviceInfo.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using CameraList = Infra::TVector<ICameraPtr>;

// The assert is what lets enumDevicesInfoEx copy one structure over the other byte for byte. It
// compares sizes and not fields, so two fields swapped on one side would still compile.
static_assert(sizeof(GENICAM_DiscoveryModeInfo) == sizeof(CSystem::_DiscoveryModeInfo),
              "the mode information is handed on unchanged");

// makeSystem stores the CSystem singleton in priv. A null thiz gives null here, so one test in the
// callers covers both a missing structure and an empty priv.
CSystem* systemOf(GENICAM_System* thiz)
{
    return thiz == nullptr ? nullptr : static_cast<CSystem*>(thiz->priv);
}

// No count is kept: the structure is a static inside GENICAM_getSystemInstance and is not freed by
// a caller. The call succeeds even for a null thiz.
int32_t addRef(GENICAM_System* /*thiz*/) noexcept
{
    return kObjectSuccess;
}

// Releasing frees nothing, so the structure stays usable after any number of calls, matched by
// addRef or not.
int32_t release(GENICAM_System* /*thiz*/) noexcept
{
    return kObjectSuccess;
}

const char* getVersion(GENICAM_System* thiz) noexcept
{
    CSystem* const system = systemOf(thiz);
    if (system == nullptr) {
        KXLOG_ERROR("thiz is null.");
        return nullptr;
    }
    // The pointer comes straight from CSystem and is not copied into storage of this layer.
    return system->getVersion();
}

int32_t discovery(GENICAM_System* thiz, GENICAM_Camera** ppCameraList, uint32_t* pCameraCnt,
                  GENICAM_EProtocolType interfaceType) noexcept
try {
    CSystem* const system = systemOf(thiz);
    if (system == nullptr || ppCameraList == nullptr || pCameraCnt == nullptr) {
        KXLOG_ERROR("input param is invalid.");
        return kObjectFailure;
    }
    CameraList found;
    // The cast hands the protocol number on as it is, so both enumerations must agree in their
    // values. A failed discovery returns before either output is written.
    if (!system->discovery(found, static_cast<CSystem::EInterfaceType>(interfaceType))) {
        KXLOG_ERROR("discovery device fail.");
        return kObjectFailure;
    }
    // The count comes from the table and not from found.size(), so that it describes the
    // structures the caller is about to read.
    CObjectCameraTable& table = CObjectCameraTable::getInstance();
    *pCameraCnt = table.enterDiscovered(found);
    *ppCameraList = table.cameras();
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The first table structure whose camera matches; null after "input param is invalid." without text.
template <class Match>
GENICAM_Camera* lookUp(GENICAM_System* thiz, const char* text, const char* function, Match matches) noexcept
{
    // Only thiz itself is tested, because priv is not used: the search runs over the table. No
    // discovery is started here, so a camera has to be entered before it can be found.
    if (thiz == nullptr || text == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "input param is invalid.");
        return nullptr;
    }
    // The function is noexcept, so an exception leaving it would end the program; the catch turns
    // it into the same null as "not found".
    try {
        return CObjectCameraTable::getInstance().find(function, matches);
    } catch (...) {
        return failAfterException<GENICAM_Camera*>(function, nullptr);
    }
}

// A camera that answers no text matches nothing. The text searched for must not be null, which
// lookUp has checked before a match runs. The comparison is of whole strings and respects case.
bool same(const char* own, const char* text)
{
    return own != nullptr && std::strcmp(own, text) == 0;
}

GENICAM_Camera* getCamera(GENICAM_System* thiz, const char* pCameraKey) noexcept
{
    // __func__ is passed on because inside lookUp it would name lookUp and not the operation the
    // caller used.
    return lookUp(thiz, pCameraKey, __func__,
                  [pCameraKey](const ICameraPtr& camera) { return same(camera->getKey(), pCameraKey); });
}

GENICAM_Camera* getCameraByDeviceUserID(GENICAM_System* thiz, const char* pDeviceUserID) noexcept
{
    return lookUp(thiz, pDeviceUserID, __func__,
                  [pDeviceUserID](const ICameraPtr& camera) { return same(camera->getName(), pDeviceUserID); });
}

GENICAM_Camera* getCameraByIP(GENICAM_System* thiz, const char* pIpAddress) noexcept
{
    return lookUp(thiz, pIpAddress, __func__, [pIpAddress](const ICameraPtr& camera) {
        // Cameras of other transports are skipped before a GigE Vision view of them is asked for.
        if (camera->getType() != GENICAM_PROTOCOL_TYPE_GIGE)
            return false;
        const Memory::TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
        // The temporary string behind c_str() lives until the end of this statement, which is long
        // enough for the comparison.
        return gige && same(gige->getIpAddress().c_str(), pIpAddress);
    });
}

// Step 2 onward of both enumerations: the records of the cameras found, into the table.
int32_t enterRecords(bool discovered, const CameraList& found, DeviceInfo** ppDeviceInfoList, uint32_t* pDeviceCnt,
                     const char* function)
{
    if (!discovered) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "discovery device fail.");
        return kObjectFailure;
    }
    // filled before the table's lock, which no call to a camera needs
    std::vector<DeviceInfo> records(std::min<size_t>(found.size(), GENICAM_MAX_CAMERA_NUM));
    // The number of records is capped at GENICAM_MAX_CAMERA_NUM. With two cameras more than that
    // in found, the last two get no record, and the count reported to the caller is the capped
    // one.
    for (size_t i = 0; i < records.size(); ++i) {
        records[i] = DeviceInfo();
        clearLastCamInfo(records[i]);
        getDevicesInfo(found[i], records[i]);
    }
    *ppDeviceInfoList = CObjectCameraTable::getInstance().replaceRecords(records);
    *pDeviceCnt = static_cast<uint32_t>(records.size());
    return kObjectSuccess;
}

// Yields plain records instead of camera structures; createDevice later turns one record into a
// structure. The list pointer comes from the table, since the local vector is gone on return.
int32_t enumDevicesInfo(GENICAM_System* thiz, DeviceInfo** ppDeviceInfoList, uint32_t* pDeviceCnt,
                        GENICAM_EProtocolType interfaceType) noexcept
try {
    CSystem* const system = systemOf(thiz);
    if (system == nullptr || ppDeviceInfoList == nullptr || pDeviceCnt == nullptr) {
        KXLOG_ERROR("input param is invalid.");
        return kObjectFailure;
    }
    CameraList found;
    // The result is not tested here but handed to enterRecords, so both enumerations fail with the
    // same line under their own names.
    const bool discovered = system->discovery(found, static_cast<CSystem::EInterfaceType>(interfaceType));
    return enterRecords(discovered, found, ppDeviceInfoList, pDeviceCnt, __func__);
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t enumDevicesInfoEx(GENICAM_System* thiz, DeviceInfo** ppDeviceInfoList, uint32_t* pDeviceCnt,
                          GENICAM_EDiscoveryMode discoveryMode, GENICAM_DiscoveryModeInfo discoveryModeInfo) noexcept
try {
    CSystem* const system = systemOf(thiz);
    if (system == nullptr || ppDeviceInfoList == nullptr || pDeviceCnt == nullptr) {
        KXLOG_ERROR("input param is invalid.");
        return kObjectFailure;
    }
    CSystem::_DiscoveryModeInfo info;
    // The two structures are distinct types, hence the copy of bytes. The size is taken from the
    // destination's data, which cannot exceed the source because the assert above holds both
    // structures to one size.
    std::memcpy(info.data, &discoveryModeInfo, sizeof(info.data));
    CameraList found;
    const bool discovered = system->discoveryEx(found, static_cast<CSystem::EDiscoveryMode>(discoveryMode), info);
    return enterRecords(discovered, found, ppDeviceInfoList, pDeviceCnt, __func__);
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The record's camera as the system knows it now, when its name and (GigE Vision) address still match.
ICameraPtr recordedCamera(CSystem& system, const DeviceInfo& record, const char* function)
{
    // A key may fill its row without a terminating zero, so strnlen stops at GENICAM_TEXT_SIZE.
    const std::string key(record.cameraKey, strnlen(record.cameraKey, GENICAM_TEXT_SIZE));
    const ICameraPtr camera = system.getCameraPtr(key.c_str());
    if (!camera) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "fail to get camera by key");
        return ICameraPtr();
    }
    // The key alone is not enough: a camera renamed since the enumeration makes the record stale,
    // and it is refused.
    if (!rowEquals(record.cameraName, camera->getName())) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "can't find camera");
        return ICameraPtr();
    }
    // For the other transports key and name decide alone.
    if (record.cameraType != GENICAM_PROTOCOL_TYPE_GIGE)
        return camera;
    const Memory::TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
    if (!gige) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "IGigECamera::getInstance fail!");
        return ICameraPtr();
    }
    // A camera whose address has changed since the enumeration is refused too; the caller needs a
    // fresh record.
    if (!rowEquals(record.transportInfo.gigeInfo.ipAddress, gige->getIpAddress().c_str())) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "can't find camera");
        return ICameraPtr();
    }
    return camera;
}

int32_t createDevice(GENICAM_System* thiz, const DeviceInfo* pDeviceInfo, GENICAM_Camera** ppCamera) noexcept
try {
    CSystem* const system = systemOf(thiz);
    if (system == nullptr || pDeviceInfo == nullptr || ppCamera == nullptr) {
        KXLOG_ERROR("input param is invalid.");
        return kObjectFailure;
    }
    const ICameraPtr camera = recordedCamera(*system, *pDeviceInfo, __func__);
    if (!camera)
        return kObjectFailure;
    // The nothrow form reports a lack of memory as null, so one test covers both allocations, and
    // the unique_ptr frees whichever of the two succeeded.
    std::unique_ptr<GENICAM_Camera> structure(new (std::nothrow) GENICAM_Camera());
    std::unique_ptr<SCameraBody> body(new (std::nothrow) SCameraBody(camera, false));
    if (!structure || !body) {
        KXLOG_ERROR("malloc pCamera memory fail.");
        return kObjectFailure;
    }
    // The owner has to be set while body still holds the pointer, because release() in the next
    // statement empties it.
    body->owner = structure.get();
    fillCameraSlots(*structure, body.release());
    GENICAM_Camera* const created = structure.release();
    // The reference is taken through the slot that fillCameraSlots has just set, so this cannot
    // move above the filling.
    created->addRef(created);
    *ppCamera = created;
    // Entered last, so the table receives a structure with its slots filled and its reference
    // taken.
    CObjectCameraTable::getInstance().enterCreated(created);
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The empty initialiser zeroes the structure first, so a slot without a line here stays null
// instead of undefined.
GENICAM_System makeSystem()
{
    GENICAM_System system = {};
    system.priv = &CSystem::getInstance();
    system.addRef = addRef;
    system.release = release;
    system.discovery = discovery;
    system.getCamera = getCamera;
    system.getCameraByDeviceUserID = getCameraByDeviceUserID;
    system.getCameraByIP = getCameraByIP;
    system.getVersion = getVersion;
    system.enumDevicesInfo = enumDevicesInfo;
    system.createDevice = createDevice;
    system.enumDevicesInfoEx = enumDevicesInfoEx;
    return system;
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

// If makeSystem throws, the static counts as not initialised: this call reports failure and the
// next one tries again. The language also makes simultaneous first calls wait for a single
// initialisation.
int32_t GENICAM_getSystemInstance(GENICAM_System** ppSystem)
try {
    if (ppSystem == nullptr) {
        KXLOG_ERROR("ppSystem is null.");
        return Vorna::GenICam::Detail::kObjectFailure;
    }
    // filled once, by the first caller; every caller gets this address
    static GENICAM_System system = Vorna::GenICam::Detail::makeSystem();
    *ppSystem = &system;
    return Vorna::GenICam::Detail::kObjectSuccess;
} catch (...) {
    return Vorna::GenICam::Detail::failAfterException(__func__, Vorna::GenICam::Detail::kObjectFailure);
}
