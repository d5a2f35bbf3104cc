/*
 * Wraps one public camera and passes calls on to the object that does the work: the camera, its
 * GigE view, the stream source or the event subscriber. The constructor makes the GigE view and
 * the feature controls once. open connects and then makes the stream source and subscriber, and
 * close disconnects and then drops them, so grabbing and subscription calls fail before open and
 * after a successful close. Calls that find their target pointer empty log an error and answer
 * false, an empty text or a fixed value. The text getters copy into member strings and return
 * references to them.
 */
#include "GenICam/Src/Interface/IntegratedCameraImpl.h"

#include <GenICam/System.h>

#include "GenICam/Src/Interface/InterfaceLog.h"
#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {
namespace {

// Codes passed to reportIntegrated below: kUnknownError when a step on an existing camera fails,
// kNotGige when m_gigeCameraSptr is empty, kParamInvalid when the camera, stream source or
// subscriber is empty.
constexpr int kUnknownError = 0x10000000;
constexpr int kNotGige = 0x10000003;
constexpr int kParamInvalid = 0x10000007;
// What getType answers without a camera. It differs from 0, the type for which the constructor
// asks for a GigE view.
constexpr int kNoType = 255;
constexpr int kNoInterfaceType = -1;

// The operation of the stream source or subscriber, or 0x10000007 while there is none (before open,
// after close).
template <class Target, class Call>
bool forwardTo(const Memory::TSharedPtr<Target>& target, const char* function, Call call)
{
    if (!target) {
        // function is the caller's __func__, handed in because __func__ here would name forwardTo
        // in the log instead of the operation.
        Detail::reportIntegrated(kParamInvalid, "param is invalid", function);
        return false;
    }
    // target refers to the member itself and no further reference is taken, so the member has to
    // stay set until call returns.
    return call(*target);
}

// A feature control as made, logging in the constructor's name when it came back empty.
template <class Control>
Memory::TSharedPtr<Control> makeControl(Memory::TSharedPtr<Control> made, const char* failure)
{
    // An empty control is only logged: no code is recorded and construction goes on, so a control
    // member can be empty even when the camera is not.
    if (!made)
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, "Impl", "%s", failure);
    return made;
}

}  // namespace

namespace Detail {

void reportIntegrated(int code, const char* text, const char* function)
{
    // The text is an argument of "%s", so a percent sign in it is printed and not read as a
    // format.
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "%s", text);
    recordError(code, text);
}

}  // namespace Detail

CIntegratedCamera::Impl::Impl(const ICameraPtr& camera)
    : m_cameraSptr(camera)
{
    // Without a camera the GigE view and all six controls stay empty too. The methods here test
    // their pointer on each call, so the object can still be used and reports errors.
    if (!camera)
        return;
    // For other types m_gigeCameraSptr stays empty, and the address getters, getAccessPermission
    // and forceIpAddress then report kNotGige. A failed getInstance ends the same way.
    if (camera->getType() == 0) {
        m_gigeCameraSptr = IGigECamera::getInstance(camera);
        if (!m_gigeCameraSptr)
            KXLOG_ERROR("IGigECamera::getInstance fail!");
    }
    // The controls are made before any connect and belong to the whole life of the object; open
    // and close leave them alone, unlike the stream source and subscriber.
    CSystem& system = CSystem::getInstance();
    m_acquisitionControlSptr =
        makeControl(system.createAcquisitionControl(camera), "CSystem::getInstance().createAcquisitionControl fail!");
    m_imageFormatControlSptr =
        makeControl(system.createImageFormatControl(camera), "CSystem::getInstance().createImageFormatControl fail!");
    m_analogControlSptr =
        makeControl(system.createAnalogControl(camera), "CSystem::getInstance().createAnalogControl fail!");
    m_ispControlSptr = makeControl(system.createISPControl(camera), "CSystem::getInstance().createISPControl fail!");
    m_digitalIOControlSptr =
        makeControl(system.createDigitalIOControl(camera), "CSystem::getInstance().createDigitalIOControl fail!");
    m_transportLayerControlSptr = makeControl(system.createTransportLayerControl(camera),
                                              "CSystem::getInstance().createTransportLayerControl fail!");
}

bool CIntegratedCamera::Impl::open(ICamera::ECameraAccessPermission permission)
{
    // Tested before isOpen, which also answers false for an empty camera; without this check the
    // code would go on to connect through an empty pointer.
    if (!m_cameraSptr) {
        Detail::reportIntegrated(kParamInvalid, "param is invalid", __func__);
        return false;
    }
    // intended: a camera connected elsewhere (or half opened here) gets no stream source or subscriber
    if (isOpen()) {
        KXLOG_DETAIL("camera is connectting!");
        return true;
    }
    if (!m_cameraSptr->connect(permission)) {
        // the camera's connect recorded the cause
        const char* key = m_cameraSptr->getKey();
        // A null key is replaced by an empty text because a null argument for %s is undefined.
        KXLOG_ERROR("camera connect fail! camera Key is [%s].", key != nullptr ? key : "");
        return false;
    }
    CSystem& system = CSystem::getInstance();
    // If the connection was lost without a close, the members still hold the earlier objects;
    // these assignments replace them.
    m_streamSourceSptr = system.createStreamSource(m_cameraSptr, 0);
    // From here on a failure returns false with the camera still connected. A second open then
    // stops at isOpen and answers true, while grabbing calls go on failing with 0x10000007. Call
    // close before open to have both objects made again.
    if (!m_streamSourceSptr) {
        KXLOG_ERROR("createStreamSource fail!");
        Detail::reportIntegrated(kUnknownError, "unknow error", __func__);
        return false;
    }
    // When this fails the stream source made above is kept, so grabbing calls are still forwarded
    // while subscription calls find no subscriber.
    m_eventSubscribeSptr = system.createEventSubscribe(m_cameraSptr);
    if (!m_eventSubscribeSptr) {
        KXLOG_ERROR("CSystem::getInstance().createEventSubscribe fail!");
        Detail::reportIntegrated(kUnknownError, "unknow error", __func__);
        return false;
    }
    return true;
}

bool CIntegratedCamera::Impl::close()
{
    if (!m_cameraSptr) {
        Detail::reportIntegrated(kParamInvalid, "param is invalid", __func__);
        return false;
    }
    // Disconnecting comes first: if it fails, the stream source and subscriber are still in place
    // and close can be called again.
    if (!m_cameraSptr->disConnect()) {
        const char* key = m_cameraSptr->getKey();
        KXLOG_ERROR("disConnect camera fail! camera Key is [%s].", key != nullptr ? key : "");
        Detail::reportIntegrated(kUnknownError, "unknow error", __func__);
        return false;
    }
    // Only this object's references are dropped. The camera pointer and the controls remain, so
    // open can follow.
    m_streamSourceSptr.reset();
    m_eventSubscribeSptr.reset();
    return true;
}

bool CIntegratedCamera::Impl::isOpen()
{
    if (!m_cameraSptr) {
        Detail::reportIntegrated(kParamInvalid, "param is invalid", __func__);
        return false;
    }
    // Asked of the camera each time, with no flag kept here, so a connection made through another
    // reference to the same camera counts as open.
    return m_cameraSptr->isConnected();
}

const std::string& CIntegratedCamera::Impl::cameraText(std::string& buffer, const char* (ICamera::*getter)(),
                                                       bool recordMissing, const char* function)
{
    // Cleared first so that a failure gives an empty text and not the answer of an earlier call.
    // The caller holds a reference to this buffer, so the next call of the same getter changes
    // what it sees.
    buffer.clear();
    if (!m_cameraSptr) {
        // getKey and getInterfaceName pass true and record 0x10000007; the other six callers pass
        // false and leave only a log line.
        if (recordMissing)
            Detail::reportIntegrated(kParamInvalid, "param is invalid", function);
        else
            DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "%s", "m_cameraSptr is NULL!");
        return buffer;
    }
    const char* text = ((*m_cameraSptr).*getter)();
    // Assigning a null pointer to a std::string is undefined, so a null answer leaves the buffer
    // empty.
    if (text != nullptr)
        buffer = text;
    return buffer;
}

const std::string& CIntegratedCamera::Impl::gigeText(std::string& buffer, Infra::CString (IGigECamera::*getter)() const,
                                                     const char* function)
{
    buffer.clear();
    if (!m_gigeCameraSptr) {
        // An empty camera ends here as well, because the constructor then makes no GigE view: on
        // such an object getKey records 0x10000007 but getIpAddress records 0x10000003.
        Detail::reportIntegrated(kNotGige, "the camera is not gige", function);
        return buffer;
    }
    // The getter returns by value, so the result is held in a local while its characters are
    // copied into the longer-lived buffer.
    const Infra::CString text = ((*m_gigeCameraSptr).*getter)();
    buffer.assign(text.c_str(), text.length());
    return buffer;
}

const std::string& CIntegratedCamera::Impl::getName()
{
    return cameraText(m_name, &ICamera::getName, false, __func__);
}

const std::string& CIntegratedCamera::Impl::getDeviceUserID()
{
    // intended: the name the camera reported at discovery, not the feature setDeviceUserID writes
    return cameraText(m_deviceUserID, &ICamera::getName, false, __func__);
}

const std::string& CIntegratedCamera::Impl::getVendorName()
{
    return cameraText(m_vendorName, &ICamera::getVendorName, false, __func__);
}

const std::string& CIntegratedCamera::Impl::getModelName()
{
    return cameraText(m_modelName, &ICamera::getModelName, false, __func__);
}

const std::string& CIntegratedCamera::Impl::getSerialNumber()
{
    return cameraText(m_serialNumber, &ICamera::getSerialNumber, false, __func__);
}

const std::string& CIntegratedCamera::Impl::getDeviceVersion()
{
    return cameraText(m_deviceVersion, &ICamera::getDeviceVersion, false, __func__);
}

const std::string& CIntegratedCamera::Impl::getKey()
{
    return cameraText(m_key, &ICamera::getKey, true, __func__);
}

const std::string& CIntegratedCamera::Impl::getInterfaceName()
{
    return cameraText(m_interfaceName, &ICamera::getInterfaceName, true, __func__);
}

const std::string& CIntegratedCamera::Impl::getIpAddress()
{
    return gigeText(m_ipAddress, &IGigECamera::getIpAddress, __func__);
}

const std::string& CIntegratedCamera::Impl::getSubnetMask()
{
    return gigeText(m_subnetMask, &IGigECamera::getSubnetMask, __func__);
}

const std::string& CIntegratedCamera::Impl::getGateway()
{
    return gigeText(m_gateway, &IGigECamera::getGateway, __func__);
}

const std::string& CIntegratedCamera::Impl::getMacAddress()
{
    return gigeText(m_macAddress, &IGigECamera::getMacAddress, __func__);
}

int CIntegratedCamera::Impl::getType()
{
    if (!m_cameraSptr) {
        Detail::reportIntegrated(kParamInvalid, "param is invalid", __func__);
        return kNoType;
    }
    return m_cameraSptr->getType();
}

int CIntegratedCamera::Impl::getInterfaceType()
{
    if (!m_cameraSptr) {
        Detail::reportIntegrated(kParamInvalid, "param is invalid", __func__);
        return kNoInterfaceType;
    }
    return m_cameraSptr->getInterfaceType();
}

int CIntegratedCamera::Impl::getAccessPermission()
{
    if (!m_gigeCameraSptr) {
        // Overwritten before reporting, so the member does not keep the permission of an earlier
        // call.
        m_accessPermission = ICamera::accessPermissionUnreachable;
        Detail::reportIntegrated(kNotGige, "the camera is not gige", __func__);
        return m_accessPermission;
    }
    m_accessPermission = static_cast<int>(m_gigeCameraSptr->getAccessPermission());
    return m_accessPermission;
}

bool CIntegratedCamera::Impl::forceIpAddress(const char* ipAddress, const char* subnetMask, const char* gateway)
{
    if (!m_gigeCameraSptr) {
        Detail::reportIntegrated(kNotGige, "the camera is not gige", __func__);
        return false;
    }
    // Needs only the GigE view from the constructor, so this class does not ask for open first. A
    // false from the call is returned without a record made here.
    return m_gigeCameraSptr->forceIpAddress(ipAddress, subnetMask, gateway);
}

bool CIntegratedCamera::Impl::readUserPrivateData(void* buffer, uint64_t length)
{
    // The lambda may capture by reference because forwardTo runs it before returning. Any non-zero
    // answer becomes true; the answer is not compared with length.
    return forwardTo(m_cameraSptr, __func__,
                     [&](ICamera& camera) { return camera.readUserPrivateData(buffer, length) != 0; });
}

bool CIntegratedCamera::Impl::writeUserPrivateData(const void* buffer, uint64_t length)
{
    return forwardTo(m_cameraSptr, __func__,
                     [&](ICamera& camera) { return camera.writeUserPrivateData(buffer, length) != 0; });
}

bool CIntegratedCamera::Impl::startGrabbing(uint64_t maxImages, IStreamSource::EGrabStrategy strategy)
{
    return forwardTo(m_streamSourceSptr, __func__,
                     [&](IStreamSource& stream) { return stream.startGrabbing(maxImages, strategy); });
}

bool CIntegratedCamera::Impl::stopGrabbing()
{
    // close does not call this; once close has dropped the stream source, a stop answers false and
    // records 0x10000007.
    return forwardTo(m_streamSourceSptr, __func__, [](IStreamSource& stream) { return stream.stopGrabbing(); });
}

bool CIntegratedCamera::Impl::isGrabbing()
{
    // Without a stream source this is an error and not a plain false: polling before open logs and
    // records on each call.
    return forwardTo(m_streamSourceSptr, __func__, [](IStreamSource& stream) { return stream.isGrabbing(); });
}

bool CIntegratedCamera::Impl::getFrame(CFrame& frame, uint32_t timeoutMs)
{
    // Without a stream source it returns at once, without waiting for timeoutMs, and leaves frame
    // untouched.
    return forwardTo(m_streamSourceSptr, __func__,
                     [&](IStreamSource& stream) { return stream.getFrame(frame, timeoutMs); });
}

bool CIntegratedCamera::Impl::attachGrabbing(const IStreamSource::FrameProc& proc)
{
    // No copy of proc is kept in this class, so open does not attach it again to the stream source
    // it makes after a close.
    return forwardTo(m_streamSourceSptr, __func__, [&](IStreamSource& stream) { return stream.attachGrabbing(proc); });
}

bool CIntegratedCamera::Impl::detachGrabbing(const IStreamSource::FrameProc& proc)
{
    return forwardTo(m_streamSourceSptr, __func__, [&](IStreamSource& stream) { return stream.detachGrabbing(proc); });
}

bool CIntegratedCamera::Impl::setBufferCount(uint32_t count)
{
    return forwardTo(m_streamSourceSptr, __func__, [&](IStreamSource& stream) { return stream.setBufferCount(count); });
}

bool CIntegratedCamera::Impl::subscribeConnectArgs(const IEventSubscribe::ConnectProc& proc)
{
    // The subscriber comes into being at the end of open, so a subscription cannot be placed here
    // ahead of the first connect, and open does not renew it after a close.
    return forwardTo(m_eventSubscribeSptr, __func__,
                     [&](IEventSubscribe& events) { return events.subscribeConnectArgs(proc); });
}

bool CIntegratedCamera::Impl::unsubscribeConnectArgs(const IEventSubscribe::ConnectProc& proc)
{
    return forwardTo(m_eventSubscribeSptr, __func__,
                     [&](IEventSubscribe& events) { return events.unsubscribeConnectArgs(proc); });
}

bool CIntegratedCamera::Impl::subscribeParamUpdate(const IEventSubscribe::ParamUpdateProc& proc)
{
    return forwardTo(m_eventSubscribeSptr, __func__,
                     [&](IEventSubscribe& events) { return events.subscribeParamUpdate(proc); });
}

bool CIntegratedCamera::Impl::unsubscribeParamUpdate(const IEventSubscribe::ParamUpdateProc& proc)
{
    return forwardTo(m_eventSubscribeSptr, __func__,
                     [&](IEventSubscribe& events) { return events.unsubscribeParamUpdate(proc); });
}

bool CIntegratedCamera::Impl::subscribeStreamArg(const IEventSubscribe::StreamProc& proc)
{
    return forwardTo(m_eventSubscribeSptr, __func__,
                     [&](IEventSubscribe& events) { return events.subscribeStreamArg(proc); });
}

bool CIntegratedCamera::Impl::unsubscribeStreamArg(const IEventSubscribe::StreamProc& proc)
{
    return forwardTo(m_eventSubscribeSptr, __func__,
                     [&](IEventSubscribe& events) { return events.unsubscribeStreamArg(proc); });
}

}  // namespace GenICam
}  // namespace Vorna
