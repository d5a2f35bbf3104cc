/*
 * Presents the USB host controller behind a camera as a set of C strings. getInstance finds or
 * makes the object through a mutex-guarded map, asking the camera system for the controller record
 * that belongs to the camera. Every getter then goes through text(), which pairs a buffer slot
 * with a reader of that record.
 */
#include "GenICam/Src/Interface/UsbCameraInterface.h"

#include <Infra/Mutex.h>

#include "GenICam/Src/InternalUsbInterfaceInfo.h"

namespace Vorna {
namespace GenICam {
namespace {

Infra::CMutex g_mutexUsbInterface;
Detail::TInformationMap<IUsbInterface> g_usbInterfaceMap;  // guarded by g_mutexUsbInterface

}  // namespace

namespace Detail {

// Clears the camera map first, then the interface map. Each has its own mutex, handed to the
// helper separately, so this function itself takes neither.
void forgetUsbInformation()
{
    forgetUsbCameraInformation();
    forgetInformation(g_usbInterfaceMap, g_mutexUsbInterface);
}

}  // namespace Detail

IUsbInterface::~IUsbInterface() = default;

Memory::TSharedPtr<IUsbInterface> IUsbInterface::getInstance(const ICameraPtr& camera)
{
    return Detail::findOrMakeInformation(g_usbInterfaceMap, g_mutexUsbInterface, camera, CInternalSystem::typeUsb3,
                                         [](const Memory::TSharedPtr<CInternalCamera>& internal) {
                                             // The map is looked up by camera, not by controller,
                                             // so the record is fetched only when an object has to
                                             // be made.
                                             return new CUsbInterface(
                                                 CInternalSystem::getInstance().getUsbInterfaceInfoByCamera(internal));
                                         });
}

CUsbInterface::CUsbInterface(const Memory::TSharedPtr<CInternalUsbInterfaceInfo>& info)
    : m_info(info)
{}

CUsbInterface::~CUsbInterface() = default;

const char* CUsbInterface::text(ETextSlot slot, const char* function, const char* name,
                                bool (CInternalUsbInterfaceInfo::*read)(Infra::CString&) const)
{
    // m_info goes over as the weak pointer itself, not dereferenced, because the record may be
    // gone by the time of the call.
    return Detail::interfaceText(m_info, m_texts[slot], function, name, read);
}

const char* CUsbInterface::getDescription()
{
    return text(slotDescription, __func__, "getDescription", &CInternalUsbInterfaceInfo::getDescription);
}

const char* CUsbInterface::getVendorID()
{
    return text(slotVendorId, __func__, "getVendorId", &CInternalUsbInterfaceInfo::getVendorId);
}

const char* CUsbInterface::getDeviceID()
{
    return text(slotDeviceId, __func__, "getDeviceId", &CInternalUsbInterfaceInfo::getDeviceId);
}

const char* CUsbInterface::getSubsystemID()
{
    return text(slotSubsystemId, __func__, "getSubsystemId", &CInternalUsbInterfaceInfo::getSubsystemId);
}

const char* CUsbInterface::getRevision()
{
    // The odd spelling is the internal reader's real name, and the logged text repeats it.
    return text(slotRevision, __func__, "getsubRevision", &CInternalUsbInterfaceInfo::getsubRevision);
}

const char* CUsbInterface::getSpeed()
{
    return text(slotSpeed, __func__, "getSpeed", &CInternalUsbInterfaceInfo::getSpeed);
}

}  // namespace GenICam
}  // namespace Vorna
