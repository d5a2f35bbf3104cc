// Enumeration into the C interface's device table, handle creation and removal, the version text, and
// the filling of a device record from a camera.
#include <cstring>
#include <exception>

#include <GenICam/GigECamera.h>
#include <GenICam/GigECameraInterface.h>
#include <GenICam/PYXApi.h>
#include <GenICam/System.h>
#include <GenICam/UsbCamera.h>
#include <GenICam/UsbCameraInterface.h>
#include <Infra/Mutex.h>
#include <Infra/Vector.h>

#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Marks table entries that hold no camera.
constexpr uint32_t kNoCamera = PYX_CAMERA_TYPE_UNDEFINED;
// Four groups of three digits and three dots: 12 + 3 = 15, without the terminating zero.
constexpr size_t kUnicastTextLength = 15;  // a dotted IPv4 address at most

// The table of the last successful enumeration; its mutex comes before the registry's.
struct SDeviceTable
{
    // cameras[i] and records[i] describe the same device, and i is the index that
    // PYX_MODE_BY_INDEX takes. The pointers hold the cameras until the next successful
    // enumeration.
    ICameraPtr cameras[PYX_MAX_DEVICE_NUM];
    // The caller's list points straight into this array, so the next successful enumeration
    // overwrites what an earlier list shows. A caller who needs the data longer copies it.
    _PYX_DeviceInfo records[PYX_MAX_DEVICE_NUM];
    // createHandleLocked keeps it while calling into the registry; code that holds the registry's
    // mutex must therefore not take this one, or two threads can block each other.
    Infra::CMutex mutex;
};

// Built on first use, which the language makes safe for concurrent first calls, and the same
// object for the whole process.
SDeviceTable& deviceTable()
{
    static SDeviceTable table;
    return table;
}

void copyText(char (&row)[PYX_TEXT_SIZE], const Infra::CString& text)
{
    copyPyxText(row, text.c_str());
}

// Adds the network card's part, then the camera's. Without a card both parts stay cleared; without
// the camera interface the card's part stays filled. The serial number must already be in info, as
// the error lines print it.
void fillGigE(const ICameraPtr& camera, _PYX_DeviceInfo& info)
{
    const Memory::TSharedPtr<IGigEInterface> card = IGigEInterface::getInstance(camera);
    if (!card) {
        KXLOG_ERROR("gigeInterfacePtr is NULL!  SerialNumber=[%s]", info.serialNumber);
        return;
    }
    _PYX_GigEInterfaceInfo& host = info.interfaceInfo.gigeInterfaceInfo;
    copyText(host.description, card->getDescription());
    copyText(host.macAddress, card->getMacAddress());
    copyText(host.ipAddress, card->getIpAddress());
    copyText(host.subnetMask, card->getSubnetMask());
    copyText(host.defaultGateway, card->getGateway());
    const Memory::TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
    if (!gige) {
        KXLOG_ERROR("gigeCamPtr is NULL! SerialNumber=[%s]", info.serialNumber);
        return;
    }
    _PYX_GigECameraInfo& device = info.cameraInfo.gigeCameraInfo;
    device.ipConfigOptions = gige->getIpConfigOptions();
    device.ipConfigCurrent = gige->getIpConfigCurrent();
    copyText(device.macAddress, gige->getMacAddress());
    copyText(device.ipAddress, gige->getIpAddress());
    copyText(device.subnetMask, gige->getSubnetMask());
    copyText(device.defaultGateway, gige->getGateway());
    copyText(device.protocolVersion, gige->getProtocolVersion());
    copyText(device.ipConfiguration, gige->getIPConfiguration());
}

// Same two steps as fillGigE: controller first, then camera, and a missing interface ends the
// filling at that point with an error line but no status for the caller.
void fillUsb(const ICameraPtr& camera, _PYX_DeviceInfo& info)
{
    const Memory::TSharedPtr<IUsbInterface> controller = IUsbInterface::getInstance(camera);
    if (!controller) {
        KXLOG_ERROR("usbInterfacePtr is NULL! SerialNumber=[%s]", info.serialNumber);
        return;
    }
    _PYX_UsbInterfaceInfo& host = info.interfaceInfo.usbInterfaceInfo;
    copyPyxText(host.description, controller->getDescription());
    copyPyxText(host.vendorID, controller->getVendorID());
    copyPyxText(host.deviceID, controller->getDeviceID());
    copyPyxText(host.subsystemID, controller->getSubsystemID());
    copyPyxText(host.revision, controller->getRevision());
    copyPyxText(host.speed, controller->getSpeed());
    const Memory::TSharedPtr<IUsbCamera> usb = IUsbCamera::getInstance(camera);
    if (!usb) {
        KXLOG_ERROR("usbCamPtr is NULL! SerialNumber=[%s]", info.serialNumber);
        return;
    }
    _PYX_UsbCameraInfo& device = info.cameraInfo.usbCameraInfo;
    // The flags are stored as 1 or 0.
    device.lowSpeedSupported = usb->isLowSpeedSupported() ? 1 : 0;
    device.fullSpeedSupported = usb->isFullSpeedSupported() ? 1 : 0;
    device.highSpeedSupported = usb->isHighSpeedSupported() ? 1 : 0;
    device.superSpeedSupported = usb->isSuperSpeedSupported() ? 1 : 0;
    device.driverInstalled = usb->isDriverInstalled() ? 1 : 0;
    copyPyxText(device.configurationValid, usb->getConfigurationValid());
    copyPyxText(device.genCPVersion, usb->getGenCPVersion());
    copyPyxText(device.u3vVersion, usb->getU3VVersion());
    copyPyxText(device.deviceGUID, usb->getDeviceGUID());
    copyPyxText(device.familyName, usb->getFamilyName());
    copyPyxText(device.u3vSerialNumber, usb->getU3VSerialNumber());
    copyPyxText(device.speed, usb->getSpeed());
    copyPyxText(device.maxPower, usb->getMaxPower());
}

// Replaces the table with the cameras found (at most 100) and points the caller's list at it; the
// number found, not capped. Under the table mutex.
uint32_t fillTableLocked(SDeviceTable& table, const Infra::TVector<ICameraPtr>& found, _PYX_DeviceList& list)
{
    // Clears the whole table, not just the part about to be filled. If 5 cameras were found before
    // and 2 now, entries 2 to 4 become empty and their indexes are refused by cameraByIdentifier.
    for (uint32_t i = 0; i < PYX_MAX_DEVICE_NUM; ++i) {
        table.cameras[i].reset();
        table.records[i] = _PYX_DeviceInfo();
        table.records[i].cameraType = kNoCamera;
    }
    const uint32_t count = static_cast<uint32_t>(found.size());
    list.nDevNum = count;
    // With 120 cameras found, the first 100 are kept, nDevNum is 100 and 120 is returned. The loop
    // below runs to nDevNum, so it stays inside the arrays.
    if (count > PYX_MAX_DEVICE_NUM) {
        KXLOG_WARN("Enumeration devices number[%u] is more than maximum [%u]!", count,
                   static_cast<uint32_t>(PYX_MAX_DEVICE_NUM));
        list.nDevNum = PYX_MAX_DEVICE_NUM;
    }
    list.pDevInfo = table.records;
    for (uint32_t i = 0; i < list.nDevNum; ++i) {
        table.cameras[i] = found[i];
        // Relies on the clearing above: getDevicesInfo writes only what it can obtain.
        CPYXCCommon::getDevicesInfo(found[i], &table.records[i]);
    }
    return count;
}

// Call with the table mutex held, as index mode reads the table. The status covers only a bad mode
// or index; whatever the text lookups return, an empty pointer included, goes on to createHandle
// with PYX_STATUS_OK.
ICameraPtr cameraByIdentifier(int32_t mode, void* identifier, int& status)
{
    status = PYX_STATUS_OK;
    const char* text = static_cast<const char*>(identifier);
    switch (mode) {
    case PYX_MODE_BY_INDEX: {
        // In this mode the identifier must point to a uint32_t; in the others it is a
        // zero-terminated text.
        const uint32_t index = *static_cast<const uint32_t*>(identifier);
        const SDeviceTable& table = deviceTable();
        // The bound is tested first, so the table is not read outside its range. An index inside
        // it is refused too when its entry is empty, such as 3 after an enumeration that found two
        // cameras.
        if (index >= PYX_MAX_DEVICE_NUM || !table.cameras[index]) {
            KXLOG_ERROR("index [%u] is invalid!", index);
            status = PYX_STATUS_BAD_ARGUMENT;
            return ICameraPtr();
        }
        return table.cameras[index];
    }
    case PYX_MODE_BY_CAMERA_KEY:
        return CSystem::getInstance().getCameraPtr(text);
    case PYX_MODE_BY_DEVICE_USERID:
        return CSystem::getInstance().getCameraPtrByDeviceUserID(text);
    case PYX_MODE_BY_IPADDRESS:
        return CSystem::getInstance().getCameraPtrByIP(text);
    default:
        KXLOG_ERROR("mode [%d] is invalid!", mode);
        status = PYX_STATUS_BAD_ARGUMENT;
        return ICameraPtr();
    }
}

}  // namespace
}  // namespace Detail

// Fills the common fields, then the transport parts; the caller cleared the record.
void CPYXCCommon::getDevicesInfo(const ICameraPtr& camera, _PYX_DeviceInfo* info)
{
    if (!camera) {
        KXLOG_ERROR("cameraPtr is NULL!");
        return;
    }
    if (info == nullptr) {
        KXLOG_ERROR("pCameraInfo is NULL!");
        return;
    }
    info->cameraType = static_cast<uint32_t>(camera->getType());
    copyPyxText(info->cameraName, camera->getName());
    copyPyxText(info->cameraKey, camera->getKey());
    // Must come before the transport parts below, whose error lines print it.
    copyPyxText(info->serialNumber, camera->getSerialNumber());
    copyPyxText(info->vendorName, camera->getVendorName());
    copyPyxText(info->modelName, camera->getModelName());
    copyPyxText(info->manufactureInfo, camera->getManufactureInfo());
    copyPyxText(info->deviceVersion, camera->getDeviceVersion());
    info->interfaceType = getInterfaceType(camera);
    copyPyxText(info->interfaceName, camera->getInterfaceName());
    // Cameras of other types keep just the common fields, and their transport parts stay cleared.
    if (info->cameraType == PYX_CAMERA_TYPE_GIGE)
        Detail::fillGigE(camera, *info);
    else if (info->cameraType == PYX_CAMERA_TYPE_U3V)
        Detail::fillUsb(camera, *info);
}

namespace Detail {
namespace {

// Runs one discovery into the table under its mutex; the caller's list is cleared first and stays so
// on failure, when the table keeps the previous enumeration. The number found, or -1.
template <class Discover>
int64_t enumerate(_PYX_DeviceList& list, Discover discover)
{
    list = _PYX_DeviceList();
    SDeviceTable& table = deviceTable();
    // Held during the discovery as well, so a second enumeration or a handle creation waits until
    // this one is finished.
    Guard lock(table.mutex);
    // Discovery fills this local list; the table is touched only after success.
    Infra::TVector<ICameraPtr> found;
    if (!discover(found))
        return -1;
    // The count is an unsigned 32-bit number, so in the 64-bit result it cannot be mistaken for
    // -1.
    return fillTableLocked(table, found, list);
}

int32_t createHandleLocked(void** handle, int32_t mode, void* identifier)
{
    // Held from the choice of the camera until the handle exists, so no enumeration can replace
    // the table in between.
    Guard lock(deviceTable().mutex);
    int status = PYX_STATUS_OK;
    const ICameraPtr camera = cameraByIdentifier(mode, identifier, status);
    // A bad mode or index ends here, before the registry is called and with the caller's handle
    // variable unchanged.
    if (status != PYX_STATUS_OK)
        return status;
    return CPYXCCommon::getInstance().createHandle(handle, camera);
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::pyxGuarded;

int32_t PYX_EnumDevices(_PYX_DeviceList* pDeviceList, uint32_t nInterfaceType)
{
    if (pDeviceList == nullptr) {
        KXLOG_ERROR("The pDeviceList is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        const int64_t found = Vorna::GenICam::Detail::enumerate(*pDeviceList, [&](auto& cameras) {
            return CSystem::getInstance().discoveryByAnyInterfaceType(cameras, static_cast<int>(nInterfaceType));
        });
        // Finding no camera is a success: 0 is not negative, and the caller sees nDevNum 0.
        if (found < 0) {
            KXLOG_ERROR("Discovery device fail!, interfaceType = 0x%x", nInterfaceType);
            return PYX_STATUS_FAILED;
        }
        // Logs the uncapped number, which can be larger than the nDevNum the caller gets.
        KXLOG_TRACE("enumeration device number : %u, interfaceType = 0x%x", static_cast<uint32_t>(found),
                    nInterfaceType);
        return PYX_STATUS_OK;
    });
}

int32_t PYX_EnumDevicesByUnicast(_PYX_DeviceList* pDeviceList, const char* pIpAddress)
{
    if (pDeviceList == nullptr) {
        KXLOG_ERROR("The pDeviceList is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    if (pIpAddress == nullptr) {
        KXLOG_ERROR("The pIpAddress is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        CSystem::_DiscoveryModeInfo target = {};
        // a longer text is cut; the record stays zero-terminated
        std::memcpy(target.data, pIpAddress, strnlen(pIpAddress, Vorna::GenICam::Detail::kUnicastTextLength));
        const int64_t found = Vorna::GenICam::Detail::enumerate(*pDeviceList, [&](auto& cameras) {
            return CSystem::getInstance().discoveryEx(cameras, CSystem::eDiscoveryUnicast, target);
        });
        if (found < 0) {
            KXLOG_ERROR("Discovery device fail! IpAddress = %s", pIpAddress);
            return PYX_STATUS_FAILED;
        }
        KXLOG_TRACE("enumeration device number : %u, IpAddress = %s", static_cast<uint32_t>(found), pIpAddress);
        return PYX_STATUS_OK;
    });
}

int32_t PYX_CreateHandle(void** handle, int32_t mode, void* pIdentifier)
{
    if (handle == nullptr) {
        KXLOG_ERROR("The handle is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    if (pIdentifier == nullptr) {
        KXLOG_ERROR("The pIdentifier is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        // The identifier's type depends on the mode, so it is read accordingly. An unknown mode
        // writes no begin line, because its identifier cannot be interpreted; cameraByIdentifier
        // then reports the mode.
        if (mode == PYX_MODE_BY_INDEX)
            KXLOG_DETAIL("begin, mode=[%d], identifier=[%u]", mode, *static_cast<const uint32_t*>(pIdentifier));
        else if (mode >= PYX_MODE_BY_CAMERA_KEY && mode <= PYX_MODE_BY_IPADDRESS)
            KXLOG_DETAIL("begin, mode=[%d], identifier=[%s]", mode, static_cast<const char*>(pIdentifier));
        const int32_t status = Vorna::GenICam::Detail::createHandleLocked(handle, mode, pIdentifier);
        KXLOG_DETAIL("end!");
        return status;
    });
}

// Frames still held by the caller are not lost with the handle: PYX_ReleaseFrame finds them by
// their own value afterwards.
int32_t PYX_DestroyHandle(void* handle)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        KXLOG_DETAIL("begin!");
        const int32_t status = CPYXCCommon::getInstance().destroyHandle(handle);
        KXLOG_DETAIL("end!");
        return status;
    });
}

// The text is not copied here, so the caller must not free it; nullptr is the fallback value and
// has to be expected.
const char* PYX_GetVersion(void)
{
    return pyxGuarded<const char*>(nullptr, __func__, [] { return CSystem::getInstance().getVersion(); });
}
