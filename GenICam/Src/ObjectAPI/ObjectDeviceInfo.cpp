/*
 * Turns a camera object into the flat record that the C interface hands out. The clearing function
 * puts a record into its empty state, and the filling function then overwrites the fields the
 * camera can answer for. The common fields come straight from the camera; the type just stored
 * then picks one helper for the GigE Vision or the USB3 Vision part. Fields that no step writes
 * keep what the clearing left in them, so the clearing has to come first.
 */
#include "GenICam/Src/ObjectAPI/ObjectDeviceInfo.h"

#include <cstring>

#include <GenICam/GigECamera.h>
#include <GenICam/UsbCamera.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

constexpr uint32_t kNoCamera = GENICAM_PROTOCOL_TYPE_ALL;
// Differs from the 0 and 1 that fillUsb writes, so a reader can tell an unanswered flag from a
// "no".
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;

void fillGigE(const ICameraPtr& camera, GENICAM_GigEDeviceInfo& part)
{
    const Memory::TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
    // Without the GigE interface object the part keeps its earlier contents.
    if (!gige)
        return;
    part.accessPermission = static_cast<uint32_t>(gige->getAccessPermission());
    // The text has to last through the copy; even a temporary string does, as it lives to the end
    // of the full expression.
    copyObjectText(part.macAddress, gige->getMacAddress().c_str());
    copyObjectText(part.ipAddress, gige->getIpAddress().c_str());
    copyObjectText(part.subnetMask, gige->getSubnetMask().c_str());
    copyObjectText(part.defaultGateway, gige->getGateway().c_str());
    copyObjectText(part.protocolVersion, gige->getProtocolVersion().c_str());
    copyObjectText(part.ipConfiguration, gige->getIPConfiguration().c_str());
}

void fillUsb(const ICameraPtr& camera, GENICAM_UsbDeviceInfo& part)
{
    const Memory::TSharedPtr<IUsbCamera> usb = IUsbCamera::getInstance(camera);
    if (!usb)
        return;
    part.lowSpeedSupported = usb->isLowSpeedSupported() ? 1 : 0;
    part.fullSpeedSupported = usb->isFullSpeedSupported() ? 1 : 0;
    part.highSpeedSupported = usb->isHighSpeedSupported() ? 1 : 0;
    part.superSpeedSupported = usb->isSuperSpeedSupported() ? 1 : 0;
    part.driverInstalled = usb->isDriverInstalled() ? 1 : 0;
    copyObjectText(part.configurationValid, usb->getConfigurationValid());
    copyObjectText(part.genCPVersion, usb->getGenCPVersion());
    copyObjectText(part.u3vVersion, usb->getU3VVersion());
    copyObjectText(part.deviceGUID, usb->getDeviceGUID());
    copyObjectText(part.familyName, usb->getFamilyName());
    copyObjectText(part.u3vSerialNumber, usb->getU3VSerialNumber());
    copyObjectText(part.speed, usb->getSpeed());
    copyObjectText(part.maxPower, usb->getMaxPower());
}

}  // namespace

void clearLastCamInfo(DeviceInfo& record)
{
    record.cameraType = kNoCamera;
    // The list holds plain pointers, so sizeof(text) would give the size of a pointer; the length
    // is therefore the constant, which each of these arrays must cover.
    for (char* text : {record.cameraKey, record.cameraName, record.serialNumber, record.vendorName, record.modelName,
                       record.manufactureInfo, record.deviceVersion})
        std::memset(text, 0, GENICAM_TEXT_SIZE);
    GENICAM_UsbDeviceInfo& usb = record.transportInfo.usbInfo;
    for (uint32_t* flag : {&usb.lowSpeedSupported, &usb.fullSpeedSupported, &usb.highSpeedSupported,
                           &usb.superSpeedSupported, &usb.driverInstalled})
        *flag = kNoAnswer;
    // the GigE Vision part's texts lie at the same offsets
    for (char* text : {usb.configurationValid, usb.genCPVersion, usb.u3vVersion, usb.deviceGUID, usb.familyName,
                       usb.u3vSerialNumber, usb.speed, usb.maxPower})
        std::memset(text, 0, GENICAM_TEXT_SIZE);
}

void getDevicesInfo(const ICameraPtr& camera, DeviceInfo& record)
{
    // A null camera leaves the record untouched, so one that was cleared beforehand still reads as
    // empty.
    if (!camera)
        return;
    record.cameraType = static_cast<uint32_t>(camera->getType());
    copyObjectText(record.cameraKey, camera->getKey());
    copyObjectText(record.cameraName, camera->getName());
    copyObjectText(record.serialNumber, camera->getSerialNumber());
    copyObjectText(record.vendorName, camera->getVendorName());
    copyObjectText(record.modelName, camera->getModelName());
    copyObjectText(record.manufactureInfo, camera->getManufactureInfo());
    copyObjectText(record.deviceVersion, camera->getDeviceVersion());
    // The two parts overlap in transportInfo, so at most one of them is filled; for another camera
    // type the part stays as it was.
    if (record.cameraType == GENICAM_PROTOCOL_TYPE_GIGE)
        fillGigE(camera, record.transportInfo.gigeInfo);
    else if (record.cameraType == GENICAM_PROTOCOL_TYPE_USB3)
        fillUsb(camera, record.transportInfo.usbInfo);
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
