/*
 * Puts the public camera interface on top of an internal camera that it holds only weakly. The
 * forwarding methods first call lockCamera, and when the camera is gone they return a fixed
 * fallback for their kind, such as false, null or an error code. Text getters share copyText,
 * which copies the internal text into a buffer per slot and returns that buffer. internalCameraOf
 * leads from a public camera to the internal one.
 */
#include "GenICam/Src/Interface/Camera.h"

#include <algorithm>
#include <cstring>

#include "GenICam/Src/Interface/InterfaceLog.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Recorded by lockCamera when the camera is gone, and also returned by saveDeviceCfg and
// loadDeviceCfg, so both ways of reporting give the same number.
constexpr int kCameraOffline = 0x10000002;
constexpr int kDeadType = 255;
constexpr int kDeadInterfaceType = 0;

}  // namespace

ICamera::~ICamera() = default;

CCamera::CCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_camera(camera)
{}

CCamera::~CCamera() = default;

Memory::TSharedPtr<CInternalCamera> CCamera::lockCamera(const char* function) const
{
    // Turns the weak reference into a strong one, which the caller holds for the length of its
    // call. A failure is logged under the caller's function name and recorded here, so callers
    // only have to pick a return value.
    Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    if (!camera) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "%s", "camera offline");
        Detail::recordError(kCameraOffline, "camera offline");
    }
    return camera;
}

template <class Getter>
const char* CCamera::copyText(ETextSlot slot, const char* function, Getter get)
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "begin!");
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(function);
    if (!camera)
        return nullptr;
    // Fetched before the slot's mutex is taken, so the lock is not held while the internal camera
    // is asked.
    const Infra::CString text = get(*camera);
    char* buffer = m_texts[slot];
    Guard lock(m_textMutexes[slot]);
    // callers on other threads may still read the text handed out last: the same text is not written
    // again, so that a reader never meets the buffer wiped for a rewrite that changes nothing
    const bool same = text.length() < kTextBufferSize && std::strcmp(buffer, text.c_str()) == 0;
    // A text too long for the buffer never counts as the same, so it is cut and written again on
    // each call.
    if (!same) {
        // Wiping the whole buffer supplies the terminator, as at most kTextBufferSize - 1 bytes
        // are copied after it. With a size of 8, a 10-character text would leave its first 7
        // characters and a zero, and log the warning.
        std::memset(buffer, 0, kTextBufferSize);
        const size_t length = std::min<size_t>(text.length(), kTextBufferSize - 1);
        std::memcpy(buffer, text.c_str(), length);
        if (text.length() > kTextBufferSize - 1)
            DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, function, "%s length is longer than %d.", function,
                         static_cast<int>(kTextBufferSize));
    }
    if (slot == slotVendorName)
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end :[%s]!", buffer);
    else
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end:[%s]!", buffer);
    return buffer;
}

int CCamera::getType() const
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera ? camera->getType() : kDeadType;
}

int CCamera::getInterfaceType() const
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera ? camera->getInterfaceType() : kDeadInterfaceType;
}

bool CCamera::connect(ECameraAccessPermission permission)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    // The cast carries the number over unchanged, so the public and internal permission enums must
    // keep matching values.
    return camera && camera->connect(static_cast<CInternalCamera::ECameraAccessPermission>(permission));
}

bool CCamera::disConnect()
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera && camera->disConnect();
}

bool CCamera::isConnected()
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera && camera->isConnected(true);
}

bool CCamera::downLoadGenICamXML(const char* fileName)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera && camera->downLoadGenICamXML(fileName);
}

size_t CCamera::readUserPrivateData(void* buffer, size_t length)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera ? camera->readUserPrivateData(buffer, length) : 0;
}

size_t CCamera::writeUserPrivateData(const void* buffer, size_t length)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera ? camera->writeUserPrivateData(buffer, length) : 0;
}

size_t CCamera::writeUARTData(const void* buffer, size_t length)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera ? camera->writeUARTData(buffer, length) : 0;
}

size_t CCamera::readUARTData(void* buffer, size_t length)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera ? camera->readUARTData(buffer, length) : 0;
}

int CCamera::saveDeviceCfg(const char* fileName)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    return camera ? camera->saveDeviceCfg(fileName) : kCameraOffline;
}

int CCamera::loadDeviceCfg(const char* fileName, Infra::TVector<Infra::CString>& failed)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    // When the camera is gone, failed stays as it was passed in, so check the return code before
    // reading the list.
    return camera ? camera->loadDeviceCfg(fileName, failed) : kCameraOffline;
}

CInternalCamera* CCamera::getInternalCamera()
{
    return lockCamera(__func__).get();
}

bool CCamera::copyName(std::string& name) const
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera(__func__);
    if (!camera)
        return false;
    const Infra::CString text = camera->getName();
    // The explicit length copies the name whole, without the cut that getName makes at its buffer
    // size. When the camera is gone, name keeps its old content.
    name.assign(text.c_str(), text.length());
    return true;
}

const char* CCamera::getName()
{
    return copyText(slotName, __func__, [](const CInternalCamera& c) { return c.getName(); });
}

const char* CCamera::getKey()
{
    return copyText(slotKey, __func__, [](const CInternalCamera& c) { return c.getKey(); });
}

const char* CCamera::getInterfaceName()
{
    return copyText(slotInterfaceName, __func__, [](const CInternalCamera& c) { return c.getInterfaceName(); });
}

const char* CCamera::getVendorName()
{
    return copyText(slotVendorName, __func__, [](const CInternalCamera& c) { return c.getVendorName(); });
}

const char* CCamera::getModelName()
{
    return copyText(slotModelName, __func__, [](const CInternalCamera& c) { return c.getModelName(); });
}

const char* CCamera::getSerialNumber()
{
    return copyText(slotSerialNumber, __func__, [](const CInternalCamera& c) { return c.getSerialNumber(); });
}

const char* CCamera::getDeviceVersion()
{
    return copyText(slotDeviceVersion, __func__, [](const CInternalCamera& c) { return c.getDeviceVersion(); });
}

const char* CCamera::getManufactureInfo()
{
    return copyText(slotManufactureInfo, __func__, [](const CInternalCamera& c) { return c.getManufactureInfo(); });
}

namespace Detail {

Memory::TSharedPtr<CInternalCamera> internalCameraOf(const ICameraPtr& camera, const char* function)
{
    if (!camera)
        return Memory::TSharedPtr<CInternalCamera>();
    // A CCamera leads straight to its internal camera through its weak pointer, with no key
    // lookup.
    if (const CCamera* own = dynamic_cast<const CCamera*>(camera.get()))
        return own->lockCamera(function);
    // Another implementation of ICamera is reached by its key, which the system looks up. An empty
    // camera, a gone one or a null key gives an empty pointer, so callers must test the result.
    const char* key = camera->getKey();
    if (key == nullptr)
        return Memory::TSharedPtr<CInternalCamera>();
    return CInternalSystem::getInstance().getCameraPtr(Infra::CString(key));
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
