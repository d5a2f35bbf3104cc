// The transport information natives: the GigE Vision and USB3 Vision information of a handle's camera and
// of the card or host controller it is reached through, one value of the matching information object each.
#include <cstdint>
#include <memory>

#include <GenICam/Camera.h>
#include <GenICam/GigECamera.h>
#include <GenICam/GigECameraInterface.h>
#include <GenICam/UsbCamera.h>
#include <GenICam/UsbCameraInterface.h>
#include <Infra/String.h>

#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"

namespace Vorna {
namespace GenICam {
namespace {

using HandlePtr = Memory::TSharedPtr<CJniHandle>;

// Each message serves two information types, the camera's and that of the card or controller,
// because both are refused for the same reason: the transport of the camera.
constexpr const char* kNotGigE = "[JNI] Camera type is not gige";
constexpr const char* kNotU3v = "[JNI] Camera type is not u3v";
constexpr const char* kPermissionClass = "com/company/dadad/enumeration/ECameraAccessPermission";
constexpr const char* kPermissionOfValue = "(I)Lcom/company/dadad/enumeration/ECameraAccessPermission;";
// The code accessPermission looks up when the camera has no GigE Vision information and so no
// permission could be asked for.
constexpr jint kPermissionNotReadable = 254;
constexpr jint kMaxAnswerTimeoutMs = 0xFFFF;  // the transport takes 16 bits

// Declared without a general definition on purpose of linking: a further information type used
// with infoOf needs its own specialization, or the program does not link.
template <class Info>
const char* notOfType();
template <>
const char* notOfType<IGigECamera>()
{
    return kNotGigE;
}
template <>
const char* notOfType<IGigEInterface>()
{
    return kNotGigE;
}
template <>
const char* notOfType<IUsbCamera>()
{
    return kNotU3v;
}
template <>
const char* notOfType<IUsbInterface>()
{
    return kNotU3v;
}

// The two failures are kept apart for accessPermission, which answers them differently; infoText
// and infoValue treat them alike.
enum class EFound
{
    kNoHandle,   // the handle's failure result
    kOtherType,  // the other-type result
    kInfo,
};

// The handle, its camera and the information object, held for the call.
template <class Info>
struct TInfoCall
{
    // Shared pointers, so the three objects stay alive until the native returns even if another
    // thread destroys the handle meanwhile. Members are released in reverse order: the information
    // object first, then the camera, then the handle.
    HandlePtr handle;
    ICameraPtr camera;
    Memory::TSharedPtr<Info> info;
};

// Fills call step by step from handle to camera to information object, and logs the reason when a
// step fails. It expects a fresh call, whose pointers are still null. On kOtherType the handle and
// camera are set and info is null, so info may be used after kInfo alone.
template <class Info>
EFound infoOf(jlong handle, const char* native, TInfoCall<Info>& call)
{
    call.handle = CJniCommon::getInstance().getHandle(handle);
    if (call.handle)
        call.camera = call.handle->getHandleCameraSptr();
    // One test covers both an unknown handle and a handle without a camera, because call.camera
    // stays null when there was no handle to ask.
    if (!call.camera) {
        JNILOG_ERROR(native, "[JNI] The camera point check is null.");
        return EFound::kNoHandle;
    }
    // The type is not compared here: a null from the information class itself is what counts as
    // another type of camera.
    call.info = Info::getInstance(call.camera);
    if (!call.info) {
        JNILOG_ERROR(native, "%s", notOfType<Info>());
        return EFound::kOtherType;
    }
    return EFound::kInfo;
}

// With the overload below, this lets infoText handle getters that return a CString and getters
// that return a plain pointer. The result points into text and must not outlive it.
const char* textOf(const Infra::CString& text)
{
    return text.c_str();
}

// A null passes through unchanged, which is how a missing text can reach the conversion as null.
const char* textOf(const char* text)
{
    return text;
}

// A text member: the object's text as a String (an empty GigE Vision text stays empty, a null USB3 Vision one
// gives null); null on either failure.
template <class Info, class Get>
jstring infoText(JNIEnv* env, jlong handle, const char* native, Get get)
{
    TInfoCall<Info> call;
    if (infoOf(handle, native, call) != EFound::kInfo)
        return nullptr;
    // Kept in a named variable because textOf just borrows the characters: a CString returned by
    // value has to live until the Java string has been made.
    const auto text = get(*call.info);
    return call.handle->cstringTojstring(env, textOf(text));
}

// A flag or number member: the object's value; failure on either failure.
template <class Info, class R, class Get>
R infoValue(jlong handle, const char* native, R failure, Get get)
{
    // No Java object is made on this path, so no environment is needed; call keeps the information
    // object alive while get reads it.
    TInfoCall<Info> call;
    if (infoOf(handle, native, call) != EFound::kInfo)
        return failure;
    return get(*call.info);
}

// Unlike the other getters, a camera of another type is not answered with null: it gives the enum
// constant of code 254. Null is left for a handle without a camera, or for a constant that could
// not be obtained.
jobject accessPermission(JNIEnv* env, jlong handle)
{
    TInfoCall<IGigECamera> call;
    const EFound found = infoOf(handle, "JNI_getGigECameraAccessPermission", call);
    if (found == EFound::kNoHandle)
        return nullptr;
    const jint code =
        found == EFound::kInfo ? static_cast<jint>(call.info->getAccessPermission()) : kPermissionNotReadable;
    CJniLookup lookup(env);
    const SJniClass permissions = lookup.localClass(kPermissionClass);
    const jmethodID ofValue = lookup.staticMethod(permissions, "getEnumByValue", kPermissionOfValue);
    jobject constant = nullptr;
    // The constant is asked for after complete lookups alone; otherwise it keeps the null it was
    // given above.
    if (lookup.ok())
        jniEnumConstant(env, permissions.clazz, ofValue, code, constant);
    // Reached on failure too, since the class may have been found while its method was not.
    if (permissions.clazz != nullptr)
        env->DeleteLocalRef(permissions.clazz);
    return constant;
}

jboolean forceIpAddress(JNIEnv* env, jlong handle, jstring ipAddress, jstring subnetMask, jstring gateway)
{
    TInfoCall<IGigECamera> call;
    if (infoOf(handle, "JNI_forceGigECameraIpAddress", call) != EFound::kInfo)
        return JNI_FALSE;
    // an empty or null text is passed on as absent: mask and gateway both absent are taken from the card
    const std::unique_ptr<char[]> ip(call.handle->jstringTocstring(env, ipAddress));
    // Each array is owned here and freed on return, whatever the outcome. get() lends the pointer
    // for the call below and gives null for an absent text.
    const std::unique_ptr<char[]> mask(call.handle->jstringTocstring(env, subnetMask));
    const std::unique_ptr<char[]> route(call.handle->jstringTocstring(env, gateway));
    return call.info->forceIpAddress(ip.get(), mask.get(), route.get()) ? JNI_TRUE : JNI_FALSE;
}

// Refused outside 0 to 65535 rather than cut to 16 bits: 65536 would set 0 ms and report success.
jboolean setAnswerTimeout(jlong handle, jint timeoutMs)
{
    const char* const native = "JNI_setGigECameraAnswerTimeout";
    // The handle is checked before the value, so with both wrong the log names the handle or the
    // camera type, not the timeout.
    TInfoCall<IGigECamera> call;
    if (infoOf(handle, native, call) != EFound::kInfo)
        return JNI_FALSE;
    // Both ends of the range are accepted: 0 and 65535 pass, -1 and 65536 are refused before the
    // camera is asked.
    if (timeoutMs < 0 || timeoutMs > kMaxAnswerTimeoutMs) {
        JNILOG_ERROR(native, "[JNI] The answer timeout [%d] is not expected, at most [%d].", timeoutMs,
                     kMaxAnswerTimeoutMs);
        return JNI_FALSE;
    }
    // The cast loses nothing after the range check, so 65535 arrives as 65535. JNI_FALSE from here
    // means that the camera's object refused the value.
    return call.info->setAnswerTimeout(static_cast<uint16_t>(timeoutMs)) ? JNI_TRUE : JNI_FALSE;
}

}  // namespace
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::IGigECamera;
using Vorna::GenICam::IGigEInterface;
using Vorna::GenICam::IUsbCamera;
using Vorna::GenICam::IUsbInterface;
using Vorna::GenICam::jniGuarded;

// The pattern of the text natives below: jniGuarded runs the lambda, infoText finds the
// IGigECamera object through infoOf, the inner lambda reads one member, and the handle turns it
// into a String.
jstring JNI_getGigECameraIpAddress(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        // The name is spelled out because __func__ inside the lambda would name its call operator,
        // not this native.
        return Vorna::GenICam::infoText<IGigECamera>(env, handle, "JNI_getGigECameraIpAddress",
                                                     [](IGigECamera& info) { return info.getIpAddress(); });
    });
}

// A null result does not tell Java whether the handle or the camera type was wrong; the log
// message does.
jstring JNI_getGigECameraSubnetMask(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigECamera>(env, handle, "JNI_getGigECameraSubnetMask",
                                                     [](IGigECamera& info) { return info.getSubnetMask(); });
    });
}

jstring JNI_getGigECameraGateway(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigECamera>(env, handle, "JNI_getGigECameraGateway",
                                                     [](IGigECamera& info) { return info.getGateway(); });
    });
}

// The address is passed on in the form the object gives it; nothing is parsed or reformatted on
// the way.
jstring JNI_getGigECameraMacAddress(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigECamera>(env, handle, "JNI_getGigECameraMacAddress",
                                                     [](IGigECamera& info) { return info.getMacAddress(); });
    });
}

jstring JNI_getGigECameraProtocolVersion(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigECamera>(env, handle, "JNI_getGigECameraProtocolVersion",
                                                     [](IGigECamera& info) { return info.getProtocolVersion(); });
    });
}

// This one is a text; the IP configuration options and the current configuration are separate
// natives that return numbers.
jstring JNI_getGigECameraIPConfiguration(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigECamera>(env, handle, "JNI_getGigECameraIPConfiguration",
                                                     [](IGigECamera& info) { return info.getIPConfiguration(); });
    });
}

// From here on the information is that of the card. It is still reached through the camera's
// handle, as infoOf asks IGigEInterface for the object that belongs to that camera.
jstring JNI_getGigEInterfaceDescription(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigEInterface>(env, handle, "JNI_getGigEInterfaceDescription",
                                                        [](IGigEInterface& info) { return info.getDescription(); });
    });
}

jstring JNI_getGigEInterfaceIpAddress(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        // The camera's class has a getter of the same name, so the template argument decides whose
        // address is read. The lambda's parameter has to name the same class, or the call does not
        // compile.
        return Vorna::GenICam::infoText<IGigEInterface>(env, handle, "JNI_getGigEInterfaceIpAddress",
                                                        [](IGigEInterface& info) { return info.getIpAddress(); });
    });
}

jstring JNI_getGigEInterfaceSubnetMask(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigEInterface>(env, handle, "JNI_getGigEInterfaceSubnetMask",
                                                        [](IGigEInterface& info) { return info.getSubnetMask(); });
    });
}

// A camera of another type is refused with the same log message as in the camera natives, as both
// GigE Vision types share it.
jstring JNI_getGigEInterfaceGateway(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigEInterface>(env, handle, "JNI_getGigEInterfaceGateway",
                                                        [](IGigEInterface& info) { return info.getGateway(); });
    });
}

jstring JNI_getGigEInterfaceMacAddress(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IGigEInterface>(env, handle, "JNI_getGigEInterfaceMacAddress",
                                                        [](IGigEInterface& info) { return info.getMacAddress(); });
    });
}

// The first of the USB3 Vision natives. It returns the object's text, not a flag, so Java must not
// expect a boolean here.
jstring JNI_getUsbCameraConfigurationValid(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbCamera>(env, handle, "JNI_getUsbCameraConfigurationValid",
                                                    [](IUsbCamera& info) { return info.getConfigurationValid(); });
    });
}

jstring JNI_getUsbCameraGenCPVersion(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbCamera>(env, handle, "JNI_getUsbCameraGenCPVersion",
                                                    [](IUsbCamera& info) { return info.getGenCPVersion(); });
    });
}

jstring JNI_getUsbCameraU3VVersion(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbCamera>(env, handle, "JNI_getUsbCameraU3VVersion",
                                                    [](IUsbCamera& info) { return info.getU3VVersion(); });
    });
}

// A null text from the object and a failed call both arrive in Java as null; just the failed call
// leaves a message in the log.
jstring JNI_getUsbCameraDeviceGUID(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbCamera>(env, handle, "JNI_getUsbCameraDeviceGUID",
                                                    [](IUsbCamera& info) { return info.getDeviceGUID(); });
    });
}

jstring JNI_getUsbCameraFamilyName(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbCamera>(env, handle, "JNI_getUsbCameraFamilyName",
                                                    [](IUsbCamera& info) { return info.getFamilyName(); });
    });
}

// Read from the USB3 Vision object, whereas the serialNumber field of an enumerated device record
// is filled through jniCameraText.
jstring JNI_getUsbCameraU3VSerialNumber(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbCamera>(env, handle, "JNI_getUsbCameraU3VSerialNumber",
                                                    [](IUsbCamera& info) { return info.getU3VSerialNumber(); });
    });
}

// The camera's own speed text; the host controller's is a separate native further down.
jstring JNI_getUsbCameraSpeed(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbCamera>(env, handle, "JNI_getUsbCameraSpeed",
                                                    [](IUsbCamera& info) { return info.getSpeed(); });
    });
}

// Handed over as text, so a caller that wants to calculate with it has to parse it.
jstring JNI_getUsbCameraMaxPower(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbCamera>(env, handle, "JNI_getUsbCameraMaxPower",
                                                    [](IUsbCamera& info) { return info.getMaxPower(); });
    });
}

// From here on the host controller is described, found through the handle of a camera attached by
// USB; there is no handle for the controller itself.
jstring JNI_getUsbInterfaceDescription(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbInterface>(env, handle, "JNI_getUsbInterfaceDescription",
                                                       [](IUsbInterface& info) { return info.getDescription(); });
    });
}

jstring JNI_getUsbInterfaceVendorID(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbInterface>(env, handle, "JNI_getUsbInterfaceVendorID",
                                                       [](IUsbInterface& info) { return info.getVendorID(); });
    });
}

// The controller's IDs are returned as texts, in the notation the object uses.
jstring JNI_getUsbInterfaceDeviceID(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbInterface>(env, handle, "JNI_getUsbInterfaceDeviceID",
                                                       [](IUsbInterface& info) { return info.getDeviceID(); });
    });
}

jstring JNI_getUsbInterfaceSubsystemID(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbInterface>(env, handle, "JNI_getUsbInterfaceSubsystemID",
                                                       [](IUsbInterface& info) { return info.getSubsystemID(); });
    });
}

jstring JNI_getUsbInterfaceRevision(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbInterface>(env, handle, "JNI_getUsbInterfaceRevision",
                                                       [](IUsbInterface& info) { return info.getRevision(); });
    });
}

// Goes through IUsbInterface, so it can differ from the speed text of the camera on the same
// handle.
jstring JNI_getUsbInterfaceSpeed(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::infoText<IUsbInterface>(env, handle, "JNI_getUsbInterfaceSpeed",
                                                       [](IUsbInterface& info) { return info.getSpeed(); });
    });
}

// 0 is the failure result as well as a possible value of the object, so the log is what tells the
// two apart. The environment is left unnamed because no Java object is involved.
jint JNI_getGigECameraIpConfigOptions(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jint>(0, __func__, [&] {
        return Vorna::GenICam::infoValue<IGigECamera, jint>(
            handle, "JNI_getGigECameraIpConfigOptions", 0,
            [](IGigECamera& info) -> jint { return static_cast<jint>(info.getIpConfigOptions()); });
    });
}

jint JNI_getGigECameraIpConfigCurrent(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jint>(0, __func__, [&] {
        // The result type is given explicitly so that the literal 0 and the lambda's cast value
        // are both taken as jint.
        return Vorna::GenICam::infoValue<IGigECamera, jint>(
            handle, "JNI_getGigECameraIpConfigCurrent", 0,
            [](IGigECamera& info) -> jint { return static_cast<jint>(info.getIpConfigCurrent()); });
    });
}

// JNI_FALSE stands for an unsupported speed and also for a bad handle or another camera type; the
// two failures are logged.
jboolean JNI_isUsbCameraLowSpeedSupported(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::infoValue<IUsbCamera, jboolean>(
            handle, "JNI_isUsbCameraLowSpeedSupported", JNI_FALSE,
            [](IUsbCamera& info) -> jboolean { return info.isLowSpeedSupported() ? JNI_TRUE : JNI_FALSE; });
    });
}

jboolean JNI_isUsbCameraFullSpeedSupported(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::infoValue<IUsbCamera, jboolean>(
            handle, "JNI_isUsbCameraFullSpeedSupported", JNI_FALSE,
            [](IUsbCamera& info) -> jboolean { return info.isFullSpeedSupported() ? JNI_TRUE : JNI_FALSE; });
    });
}

// Each speed is a question of its own to the object; none is derived from the answer for another.
jboolean JNI_isUsbCameraHighSpeedSupported(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::infoValue<IUsbCamera, jboolean>(
            handle, "JNI_isUsbCameraHighSpeedSupported", JNI_FALSE,
            [](IUsbCamera& info) -> jboolean { return info.isHighSpeedSupported() ? JNI_TRUE : JNI_FALSE; });
    });
}

jboolean JNI_isUsbCameraSuperSpeedSupported(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        // The answer is mapped to the two JNI constants, as jboolean is an integer type of its own
        // and not a C++ bool.
        return Vorna::GenICam::infoValue<IUsbCamera, jboolean>(
            handle, "JNI_isUsbCameraSuperSpeedSupported", JNI_FALSE,
            [](IUsbCamera& info) -> jboolean { return info.isSuperSpeedSupported() ? JNI_TRUE : JNI_FALSE; });
    });
}

// Asked through the camera's USB3 Vision object like the speeds, so a handle with a camera is
// needed before the driver can be queried.
jboolean JNI_isUsbCameraDriverInstalled(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::infoValue<IUsbCamera, jboolean>(
            handle, "JNI_isUsbCameraDriverInstalled", JNI_FALSE,
            [](IUsbCamera& info) -> jboolean { return info.isDriverInstalled() ? JNI_TRUE : JNI_FALSE; });
    });
}

// The Java strings are passed on unconverted, because their conversion needs the handle, which
// forceIpAddress looks up first. JNI_FALSE covers a bad handle, another camera type and a refusal
// by the object.
jboolean JNI_forceGigECameraIpAddress(JNIEnv* env, jclass, jlong handle, jstring ipAddress, jstring subnetMask,
                                      jstring gateway)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::forceIpAddress(env, handle, ipAddress, subnetMask, gateway);
    });
}

// Returns a local reference to an enum constant, which the machine releases after the native has
// returned to Java.
jobject JNI_getGigECameraAccessPermission(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jobject>(nullptr, __func__, [&] { return Vorna::GenICam::accessPermission(env, handle); });
}

// The value arrives as a full jint, since Java has no unsigned 16-bit number type for method
// arguments of this kind; setAnswerTimeout checks the range before narrowing it.
jboolean JNI_setGigECameraAnswerTimeout(JNIEnv*, jclass, jlong handle, jint value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] { return Vorna::GenICam::setAnswerTimeout(handle, value); });
}
