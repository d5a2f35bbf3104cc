/*
 * Offers one flat camera object whose calls are passed on to a private implementation. Objects
 * come from getInstance, which reuses the one filed under the camera's key, or from
 * getInstanceByIndex, which runs a discovery and replaces it; both share a map guarded by one
 * mutex. Each public method goes through forward, which calls the implementation or, if its
 * allocation failed, reports an error and returns a fixed fallback value. That mutex covers the
 * map alone: forward takes no lock.
 */
#include <GenICam/IntegratedCamera.h>

#include <map>
#include <new>
#include <string>

#include <GenICam/System.h>
#include <Infra/Function.h>
#include <Infra/Mutex.h>
#include <Infra/Vector.h>

#include "GenICam/Src/Interface/IntegratedCamera.h"
#include "GenICam/Src/Interface/IntegratedCameraImpl.h"
#include "GenICam/Src/Interface/InterfaceLog.h"
#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using Impl = CIntegratedCamera::Impl;
using IntegratedCameraPtr = Memory::TSharedPtr<CIntegratedCamera>;

// Error code that forward reports when the object has no implementation.
constexpr int kNoImpl = 0x10000001;
// Fallback of the getters that return a long directly, such as getWidth and getBrightness.
constexpr long kNoLong = -1;
constexpr int kNoType = 255;
// As an int, -1 has all bits set, so a caller must compare with it before testing single transport
// bits: -1 & 4 is not zero.
constexpr int kNoInterfaceType = -1;
// Stored as an int because getAccessPermission answers with an int, not with the enumeration.
constexpr int kNoAccessPermission = ICamera::accessPermissionUnreachable;

// Lock order: this mutex first, then those of the system object and the GigE Vision information
// registry, which making an object's controls takes.
Infra::CMutex g_mutexIntegratedCamera;
// guarded by g_mutexIntegratedCamera
std::map<std::string, IntegratedCameraPtr> g_integratedCameraMap;

IntegratedCameraPtr made(const ICameraPtr& camera)
{
    // The deleter is passed along explicitly, so the last shared pointer to go ends the object
    // through destroyObject.
    return IntegratedCameraPtr(new CIntegratedCamera(camera),
                               Infra::TFunction1<void, CIntegratedCamera*>(&CIntegratedCamera::destroyObject));
}

// The call on the implementation, or what an object without one answers.
template <class Absent, class Call>
auto forward(Impl* impl, Absent absent, const char* function, Call call) -> decltype(call(*impl))
{
    // The pointer is null when the non-throwing allocation in the constructor failed. Testing it
    // here spares each public method its own check.
    if (impl == nullptr) {
        Detail::reportIntegrated(kNoImpl, "malloc memory fail", function);
        // The return type is that of the call, so the fallback has to convert to it: nullptr
        // becomes a const char*, for instance.
        return absent;
    }
    return call(*impl);
}

// The interface type code as the public class answers it: one bit per transport.
int interfaceTypeBit(int interfaceType)
{
    // Codes 0 to 3 become 1 shifted left by the code, so code 2 answers 4. Other codes, negative
    // ones included, answer kNoInterfaceType.
    switch (interfaceType) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 8;
    default:
        return kNoInterfaceType;
    }
}

}  // namespace

namespace Detail {

// Drops the map's references only. An object that a caller still holds lives on, but getInstance
// no longer finds it.
void forgetIntegratedCameras()
{
    // declared before the guard: the objects go after the mutex is released
    std::map<std::string, IntegratedCameraPtr> dropped;
    Guard lock(g_mutexIntegratedCamera);
    // The swap keeps the time under the mutex short and leaves the shared map empty for the next
    // getInstance.
    dropped.swap(g_integratedCameraMap);
}

}  // namespace Detail

// Returns the object already filed under the camera's key, or makes and files one. An empty camera
// or one without a key gives an empty pointer, and nothing is filed.
IntegratedCameraPtr CIntegratedCamera::getInstance(const ICameraPtr& camera)
{
    if (!camera)
        return IntegratedCameraPtr();
    // held while the object is made, so that one key never gets two
    Guard lock(g_mutexIntegratedCamera);
    const char* key = camera->getKey();
    if (key == nullptr)
        return IntegratedCameraPtr();
    // Copied into a string so that the map compares and owns the text itself, not the pointer the
    // camera returned.
    const std::string keyText(key);
    // The key alone decides: a second public camera with the same key gets the object made for the
    // first one. Unlike findOrMakeInformation, this does not compare the cameras behind the key.
    const auto found = g_integratedCameraMap.find(keyText);
    if (found != g_integratedCameraMap.end())
        return found->second;
    // Runs under the mutex, so the constructor must not take locks that elsewhere are held while
    // this mutex is being acquired.
    const IntegratedCameraPtr object = made(camera);
    g_integratedCameraMap[keyText] = object;
    return object;
}

// Each call runs its own discovery, so the index counts in that fresh list, which may differ from
// a list the caller got earlier. The new object takes the place of one already filed under the
// key, and later getInstance calls return it.
IntegratedCameraPtr CIntegratedCamera::getInstanceByIndex(int index)
{
    Infra::TVector<ICameraPtr> cameras;
    // a failed discovery leaves the list empty, which no index fits
    CSystem::getInstance().discovery(cameras, CSystem::typeAll);
    // The sign is tested before the cast, since a negative int would turn into a huge unsigned
    // number. With two cameras found, 0 and 1 pass, while -1 and 2 give an empty pointer.
    if (index < 0 || static_cast<size_t>(index) >= cameras.size())
        return IntegratedCameraPtr();
    const ICameraPtr& camera = cameras[static_cast<size_t>(index)];
    // An empty list element is treated like a camera without a key, which avoids calling through
    // an empty pointer.
    const char* key = camera ? camera->getKey() : nullptr;
    if (key == nullptr)
        return IntegratedCameraPtr();
    const std::string keyText(key);
    // Made before the mutex is taken, unlike in getInstance: an existing entry is replaced anyway,
    // so there is no need to look first.
    const IntegratedCameraPtr object = made(camera);
    // declared before the guard: the object replaced goes after the mutex is released
    IntegratedCameraPtr replaced;
    Guard lock(g_mutexIntegratedCamera);
    // For a new key the index operator inserts an empty pointer, so replaced stays empty as well.
    IntegratedCameraPtr& entry = g_integratedCameraMap[keyText];
    // Must come before the assignment: otherwise overwriting the entry could drop the last
    // reference and run the old object's destructor under the mutex.
    replaced = entry;
    entry = object;
    return object;
}

// Deleter of the shared pointers that made creates.
void CIntegratedCamera::destroyObject(CIntegratedCamera* camera)
{
    delete camera;
}

// A failed allocation of the implementation leaves m_pImpl null instead of throwing. The object
// can still be used, and each call then answers with its fallback.
CIntegratedCamera::CIntegratedCamera(const ICameraPtr& camera)
    : m_pImpl(new (std::nothrow) Impl(camera))
{}

CIntegratedCamera::~CIntegratedCamera()
{
    // Deleting a null pointer does nothing, so an object without an implementation needs no
    // special case.
    delete m_pImpl;
}

// Without an implementation the result is an empty pointer, so callers should test it.
ICameraPtr CIntegratedCamera::getCamera() const
{
    return forward(m_pImpl, ICameraPtr(), __func__, [](Impl& impl) { return impl.getCamera(); });
}

// The fallback is 255, not -1 as in getInterfaceType, so the two need different tests.
int CIntegratedCamera::getType() const
{
    return forward(m_pImpl, kNoType, __func__, [](Impl& impl) { return impl.getType(); });
}

// Null tells that the object has no implementation, which is not the same as an empty name. The
// other text getters down to getMacAddress follow the same pattern.
const char* CIntegratedCamera::getName() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getName().c_str(); });
}

const char* CIntegratedCamera::getKey() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getKey().c_str(); });
}

const char* CIntegratedCamera::getDeviceUserID() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getDeviceUserID().c_str(); });
}

const char* CIntegratedCamera::getVendorName() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getVendorName().c_str(); });
}

const char* CIntegratedCamera::getModelName() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getModelName().c_str(); });
}

const char* CIntegratedCamera::getSerialNumber() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getSerialNumber().c_str(); });
}

const char* CIntegratedCamera::getDeviceVersion() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getDeviceVersion().c_str(); });
}

const char* CIntegratedCamera::getInterfaceName() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getInterfaceName().c_str(); });
}

const char* CIntegratedCamera::getIpAddress() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getIpAddress().c_str(); });
}

const char* CIntegratedCamera::getSubnetMask() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getSubnetMask().c_str(); });
}

const char* CIntegratedCamera::getGateway() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getGateway().c_str(); });
}

const char* CIntegratedCamera::getMacAddress() const
{
    return forward(m_pImpl, nullptr, __func__, [](Impl& impl) { return impl.getMacAddress().c_str(); });
}

int CIntegratedCamera::getInterfaceType() const
{
    // The implementation's code is turned into a bit inside the lambda, so the fallback goes out
    // as it is and does not pass through interfaceTypeBit.
    return forward(m_pImpl, kNoInterfaceType, __func__,
                   [](Impl& impl) { return interfaceTypeBit(impl.getInterfaceType()); });
}

// Without an implementation it answers "unreachable", the same value
// CGigECamera::getAccessPermission gives for a failed read.
int CIntegratedCamera::getAccessPermission() const
{
    return forward(m_pImpl, kNoAccessPermission, __func__, [](Impl& impl) { return impl.getAccessPermission(); });
}

bool CIntegratedCamera::forceIpAddress(const char* ipAddress, const char* subnetMask, const char* gateway)
{
    // The arguments can be captured by reference because forward runs the lambda before it
    // returns. The same holds for the other methods with a [&] capture.
    return forward(m_pImpl, false, __func__,
                   [&](Impl& impl) { return impl.forceIpAddress(ipAddress, subnetMask, gateway); });
}

bool CIntegratedCamera::setDeviceUserID(const char* userId)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setDeviceUserID(userId); });
}

bool CIntegratedCamera::open(ECameraAccessPermission permission)
{
    // This class has its own permission enumeration, and the cast carries over the bare number.
    // The values of both enumerations must therefore stay equal.
    return forward(m_pImpl, false, __func__,
                   [&](Impl& impl) { return impl.open(static_cast<ICamera::ECameraAccessPermission>(permission)); });
}

bool CIntegratedCamera::close()
{
    return forward(m_pImpl, false, __func__, [](Impl& impl) { return impl.close(); });
}

// False also covers an object without an implementation, so it does not prove that a camera is
// present but closed.
bool CIntegratedCamera::isOpen()
{
    return forward(m_pImpl, false, __func__, [](Impl& impl) { return impl.isOpen(); });
}

bool CIntegratedCamera::startGrabbing(uint64_t maxImages, EGrabStrategy strategy)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) {
        // As in open, the cast carries the number over, so both strategy enumerations must keep
        // the same values.
        return impl.startGrabbing(maxImages, static_cast<IStreamSource::EGrabStrategy>(strategy));
    });
}

bool CIntegratedCamera::stopGrabbing()
{
    return forward(m_pImpl, false, __func__, [](Impl& impl) { return impl.stopGrabbing(); });
}

bool CIntegratedCamera::isGrabbing()
{
    return forward(m_pImpl, false, __func__, [](Impl& impl) { return impl.isGrabbing(); });
}

// Without an implementation it returns false at once, without waiting for the timeout, and leaves
// frame untouched.
bool CIntegratedCamera::getFrame(CFrame& frame, uint32_t timeoutMs)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getFrame(frame, timeoutMs); });
}

bool CIntegratedCamera::attachGrabbing(IStreamSource::FrameProc proc)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.attachGrabbing(proc); });
}

bool CIntegratedCamera::detachGrabbing(IStreamSource::FrameProc proc)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.detachGrabbing(proc); });
}

bool CIntegratedCamera::setBufferCount(uint32_t count)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setBufferCount(count); });
}

// The connect, parameter update and stream subscriptions all hand the caller's proc on to the
// implementation; this class stores none of them.
bool CIntegratedCamera::subscribeConnectArgs(const IEventSubscribe::ConnectProc& proc)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.subscribeConnectArgs(proc); });
}

bool CIntegratedCamera::unsubscribeConnectArgs(const IEventSubscribe::ConnectProc& proc)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.unsubscribeConnectArgs(proc); });
}

bool CIntegratedCamera::subscribeParamUpdate(const IEventSubscribe::ParamUpdateProc& proc)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.subscribeParamUpdate(proc); });
}

bool CIntegratedCamera::unsubscribeParamUpdate(const IEventSubscribe::ParamUpdateProc& proc)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.unsubscribeParamUpdate(proc); });
}

bool CIntegratedCamera::subscribeStreamArg(const IEventSubscribe::StreamProc& proc)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.subscribeStreamArg(proc); });
}

bool CIntegratedCamera::unsubscribeStreamArg(const IEventSubscribe::StreamProc& proc)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.unsubscribeStreamArg(proc); });
}

bool CIntegratedCamera::readUserPrivateData(void* buffer, uint64_t length)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.readUserPrivateData(buffer, length); });
}

bool CIntegratedCamera::writeUserPrivateData(const void* buffer, uint64_t length)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.writeUserPrivateData(buffer, length); });
}

bool CIntegratedCamera::saveConfigFile(const char* path)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.saveConfigFile(path); });
}

bool CIntegratedCamera::loadConfigFile(const char* path)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.loadConfigFile(path); });
}

bool CIntegratedCamera::setWidth(long width)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setWidth(width); });
}

// Returns the value itself, so -1 is the mark of a missing implementation. getOffsetX and
// getOffsetY use a bool and an output argument instead.
long CIntegratedCamera::getWidth()
{
    return forward(m_pImpl, kNoLong, __func__, [](Impl& impl) { return impl.getWidth(); });
}

bool CIntegratedCamera::setHeight(long height)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setHeight(height); });
}

long CIntegratedCamera::getHeight()
{
    return forward(m_pImpl, kNoLong, __func__, [](Impl& impl) { return impl.getHeight(); });
}

bool CIntegratedCamera::setOffsetX(long offsetX)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setOffsetX(offsetX); });
}

// The return value tells whether the read succeeded. Without an implementation offsetX keeps what
// the caller put there, so test the result first.
bool CIntegratedCamera::getOffsetX(long& offsetX)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getOffsetX(offsetX); });
}

bool CIntegratedCamera::setOffsetY(long offsetY)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setOffsetY(offsetY); });
}

bool CIntegratedCamera::getOffsetY(long& offsetY)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getOffsetY(offsetY); });
}

// Takes both offsets first and then the size. All four are of type long, so the compiler does not
// notice swapped arguments.
bool CIntegratedCamera::setROI(long offsetX, long offsetY, long width, long height)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setROI(offsetX, offsetY, width, height); });
}

bool CIntegratedCamera::setPixelFormat(unsigned long pixelFormat)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setPixelFormat(pixelFormat); });
}

bool CIntegratedCamera::getPixelFormat(unsigned long& pixelFormat)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getPixelFormat(pixelFormat); });
}

bool CIntegratedCamera::getPixelSize(Infra::CString& pixelSize)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getPixelSize(pixelSize); });
}

// The implementation calls this setXRevise; the same odd spelling appears in the other three
// mirroring calls.
bool CIntegratedCamera::setReverseX(bool reverse)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setXRevise(reverse); });
}

// The flag is the return value, so false can mean "not mirrored" as well as "no implementation".
bool CIntegratedCamera::getReverseX()
{
    return forward(m_pImpl, false, __func__, [](Impl& impl) { return impl.getXRevise(); });
}

bool CIntegratedCamera::setReverseY(bool reverse)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setYRevise(reverse); });
}

bool CIntegratedCamera::getReverseY()
{
    return forward(m_pImpl, false, __func__, [](Impl& impl) { return impl.getYRevise(); });
}

bool CIntegratedCamera::setExposureTime(double exposureTime)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setExposureTime(exposureTime); });
}

bool CIntegratedCamera::getExposureTime(double& exposureTime)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getExposureTime(exposureTime); });
}

bool CIntegratedCamera::setGain(double gain)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setGain(gain); });
}

bool CIntegratedCamera::getGain(double& gain)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getGain(gain); });
}

bool CIntegratedCamera::setGamma(double gamma)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setGamma(gamma); });
}

bool CIntegratedCamera::getGamma(double& gamma)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getGamma(gamma); });
}

bool CIntegratedCamera::setBrightness(long brightness)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setBrightness(brightness); });
}

// Here -1 means there is no implementation, as in getContrast. The double-valued getters, such as
// getGain, report failure through a bool instead.
long CIntegratedCamera::getBrightness()
{
    return forward(m_pImpl, kNoLong, __func__, [](Impl& impl) { return impl.getBrightness(); });
}

bool CIntegratedCamera::setContrast(long contrast)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setContrast(contrast); });
}

long CIntegratedCamera::getContrast()
{
    return forward(m_pImpl, kNoLong, __func__, [](Impl& impl) { return impl.getContrast(); });
}

// Channel and ratio travel in one call, so the caller does not select the channel in a separate
// step.
bool CIntegratedCamera::setBalanceRatioSelector(EBalanceRatioType type, double ratio)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setBalanceRatioSelector(type, ratio); });
}

bool CIntegratedCamera::getBalanceRatioSelector(EBalanceRatioType type, double& ratio)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getBalanceRatioSelector(type, ratio); });
}

bool CIntegratedCamera::setContinuousModeOn()
{
    return forward(m_pImpl, false, __func__, [](Impl& impl) { return impl.setContinuousModeOn(); });
}

// Passed on without a cast, unlike the enumerations in open and startGrabbing. This also goes for
// the other trigger, line and user output enumerations.
bool CIntegratedCamera::setTriggerSelector(ETriggerSelector selector)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setTriggerSelector(selector); });
}

bool CIntegratedCamera::setTriggerMode(ETriggerMode mode)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setTriggerMode(mode); });
}

bool CIntegratedCamera::setTriggerSource(ETriggerSource source)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setTriggerSource(source); });
}

bool CIntegratedCamera::setTriggerActivation(ETriggerActivation activation)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setTriggerActivation(activation); });
}

bool CIntegratedCamera::setTriggerDelay(double delay)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setTriggerDelay(delay); });
}

bool CIntegratedCamera::executeSoftTriggerCmd()
{
    return forward(m_pImpl, false, __func__, [](Impl& impl) { return impl.executeSoftTriggerCmd(); });
}

bool CIntegratedCamera::setAcquisitionFrameRate(double rate)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setAcquisitionFrameRate(rate); });
}

bool CIntegratedCamera::getAcquisitionFrameRate(double& rate)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getAcquisitionFrameRate(rate); });
}

// Takes only the switch; the rate itself is set through setAcquisitionFrameRate. The line rate is
// split into two calls in the same way.
bool CIntegratedCamera::setAcquisitionFrameRateEnable(bool enable)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setAcquisitionFrameRateEnable(enable); });
}

bool CIntegratedCamera::setAcquisitionLineRate(double rate)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setAcquisitionLineRate(rate); });
}

bool CIntegratedCamera::getAcquisitionLineRate(double& rate)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getAcquisitionLineRate(rate); });
}

bool CIntegratedCamera::setAcquisitionLineRateEnable(bool enable)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setAcquisitionLineRateEnable(enable); });
}

bool CIntegratedCamera::setLineSelector(ELineSelector selector)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setLineSelector(selector); });
}

bool CIntegratedCamera::getLineSelector(ELineSelector& selector)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getLineSelector(selector); });
}

// The call names no line. In GenICam's selector model a line source belongs to the line chosen by
// the line selector, so choose the line first.
bool CIntegratedCamera::setLineSource(ELineSource source)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setLineSource(source); });
}

bool CIntegratedCamera::getLineSource(ELineSource& source)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getLineSource(source); });
}

bool CIntegratedCamera::setLineDebouncerTimeAbs(double time)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setLineDebouncerTimeAbs(time); });
}

bool CIntegratedCamera::getLineDebouncerTimeAbs(double& time)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getLineDebouncerTimeAbs(time); });
}

bool CIntegratedCamera::setUserOutputSelector(EUserOutputSelector selector)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setUserOutputSelector(selector); });
}

bool CIntegratedCamera::getUserOutputSelector(EUserOutputSelector& selector)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getUserOutputSelector(selector); });
}

// Carries the level but no output number. In the selector model it concerns the output chosen with
// setUserOutputSelector, so the order of the two calls matters.
bool CIntegratedCamera::setUserOutputValue(bool value)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setUserOutputValue(value); });
}

// Two booleans are in play: the return value tells whether the read worked, and value holds the
// level that was read.
bool CIntegratedCamera::getUserOutputValue(bool& value)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getUserOutputValue(value); });
}

bool CIntegratedCamera::setGevGVSPExtendedIDMode(EGevGVSPExtendedIDMode mode)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.setGevGVSPExtendedIDMode(mode); });
}

// As with the other output arguments, mode is meaningful only after a true result; without an
// implementation it is not written.
bool CIntegratedCamera::getGevGVSPExtendedIDMode(EGevGVSPExtendedIDMode& mode)
{
    return forward(m_pImpl, false, __func__, [&](Impl& impl) { return impl.getGevGVSPExtendedIDMode(mode); });
}

}  // namespace GenICam
}  // namespace Vorna
