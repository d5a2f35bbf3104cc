// The camera natives: open and close with the handle's stream source and event subscriber, the connection
// state, the identity texts, the camera and interface types, and the device configuration file.
#include <memory>
#include <string>

#include <GenICam/Camera.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/JNIAPI/JniCameraTexts.h"
#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"
#include "GenICam/Src/JNIAPI/JniRecords.h"

namespace Vorna {
namespace GenICam {
namespace {

using HandlePtr = Memory::TSharedPtr<CJniHandle>;

// The camera type's enum is cached in the class manager; this one is looked up by interfaceType on
// each call.
constexpr const char* kInterfaceTypeClass = "com/company/dadad/enumeration/EInterfaceType";
// Takes an int and returns a constant of the class above, so the two texts must name the same
// class.
constexpr const char* kInterfaceTypeOfValue = "(I)Lcom/company/dadad/enumeration/EInterfaceType;";

// The handle check of every camera native: the handle object, held for the call.
HandlePtr cameraHandle(jlong handle, const char* native)
{
    // The shared pointer keeps the handle object alive until the native returns, even if another
    // thread lets go of the handle meanwhile.
    HandlePtr found = CJniCommon::getInstance().getHandle(handle);
    if (!found)
        JNILOG_ERROR(native, "[JNI] The camera point check is null.");
    // May be null. The reason is logged by then, so callers just return their own failure value.
    return found;
}

// Connects the camera, then makes the event subscriber and after it the stream source. True means
// that all three steps worked.
jboolean open(jlong handle)
{
    const HandlePtr found = cameraHandle(handle, "JNI_open");
    if (!found)
        return JNI_FALSE;
    const ICameraPtr camera = found->getHandleCameraSptr();
    // Asks for control permission; if that is refused, nothing has been set up yet and there is
    // nothing to undo.
    if (!camera->connect(ICamera::accessPermissionControl)) {
        JNILOG_ERROR("JNI_open", "[JNI] Connect fail.");
        return JNI_FALSE;
    }
    // each step logs its own failure; an event subscriber made stays in the handle
    if (found->createCameraEventSubscribe() && found->createCameraStreamSource())
        return JNI_TRUE;
    // The connection was made but a later step failed. It is closed again, so that a false result
    // does not leave the camera connected.
    camera->disConnect();
    return JNI_FALSE;
}

// Runs a yes-or-no operation on the camera of a handle. A handle that is not found gives JNI_FALSE
// just as a false operation does; only the log tells them apart.
template <class Operation>
jboolean cameraCall(jlong handle, const char* native, Operation operation)
{
    const HandlePtr found = cameraHandle(handle, native);
    return found && operation(*found->getHandleCameraSptr()) ? JNI_TRUE : JNI_FALSE;
}

// Copies the chosen text into a string of this call and turns that into a Java string. Null comes
// back when the handle is not found or jniCameraText cannot reach the camera.
jstring cameraText(JNIEnv* env, jlong handle, EJniCameraText which, const char* native)
{
    const HandlePtr found = cameraHandle(handle, native);
    std::string text;
    if (!found || !jniCameraText(found->getHandleCameraSptr(), which, text, native))
        return nullptr;
    return found->cstringTojstring(env, text.c_str());
}

// Maps the camera's type number to the Java constant through the cached enum class. The result
// stays null if the handle is not found.
jobject cameraType(JNIEnv* env, jlong handle)
{
    const HandlePtr found = cameraHandle(handle, "JNI_getCameraType");
    jobject constant = nullptr;
    if (found)
        jniEnumConstant(env, found->classManager().getJniECameraType(), found->getHandleCameraSptr()->getType(),
                        constant);
    return constant;
}

jobject interfaceType(JNIEnv* env, jlong handle)
{
    const HandlePtr found = cameraHandle(handle, "JNI_getInterfaceType");
    if (!found)
        return nullptr;
    // The number is read before any Java lookup, so the camera is asked even if the enum class
    // then turns out to be missing.
    const int type = found->getHandleCameraSptr()->getInterfaceType();
    CJniLookup lookup(env);
    const SJniClass types = lookup.localClass(kInterfaceTypeClass);
    // Class and method are both looked up before the single ok() test, which covers either
    // failure.
    const jmethodID ofValue = lookup.staticMethod(types, "getEnumByValue", kInterfaceTypeOfValue);
    jobject constant = nullptr;
    if (lookup.ok())
        jniEnumConstant(env, types.clazz, ofValue, static_cast<jint>(type), constant);
    // Reached on success and on failure, hence the null test. The constant is a reference of its
    // own and outlives the class reference.
    if (types.clazz != nullptr)
        env->DeleteLocalRef(types.clazz);
    return constant;
}

// The file name of a configuration native as a C text; empty, logged, for a null or empty name.
std::unique_ptr<char[]> fileNameOf(JNIEnv* env, CJniHandle& handle, jstring fileName, const char* native)
{
    // Takes ownership of the array that jstringTocstring returns; the char[] form makes the
    // release a delete[].
    std::unique_ptr<char[]> text(handle.jstringTocstring(env, fileName));
    if (!text)
        JNILOG_ERROR(native, "[JNI] The pXmlFile is null.");
    return text;
}

// Has the camera write its configuration to the named file. Handle and name are checked first, so
// the camera is not asked when either is unusable.
jboolean saveDeviceCfg(JNIEnv* env, jlong handle, jstring fileName)
{
    const HandlePtr found = cameraHandle(handle, "JNI_saveDeviceCfg");
    if (!found)
        return JNI_FALSE;
    const std::unique_ptr<char[]> file = fileNameOf(env, *found, fileName, "JNI_saveDeviceCfg");
    // The camera's call returns 0 for success, which becomes JNI_TRUE; any other number becomes
    // JNI_FALSE.
    return file && found->getHandleCameraSptr()->saveDeviceCfg(file.get()) == 0 ? JNI_TRUE : JNI_FALSE;
}

// Loads a configuration file into the camera and adds the names the camera reports back to the
// caller's list. Handle, file name and list are checked before the camera is touched.
jboolean loadDeviceCfg(JNIEnv* env, jlong handle, jstring fileName, jobject failedFeatures)
{
    const HandlePtr found = cameraHandle(handle, "JNI_loadDeviceCfg");
    if (!found)
        return JNI_FALSE;
    std::unique_ptr<char[]> file = fileNameOf(env, *found, fileName, "JNI_loadDeviceCfg");
    if (!file)
        return JNI_FALSE;
    // a list that cannot take the camera's answer: the load is not made
    if (failedFeatures == nullptr) {
        JNILOG_ERROR("JNI_loadDeviceCfg", "[JNI] The error list is null.");
        return JNI_FALSE;
    }
    // Filled by the camera. The names reach Java only when the load itself returned 0.
    Infra::TVector<Infra::CString> failed;
    const int result = found->getHandleCameraSptr()->loadDeviceCfg(file.get(), failed);
    // The name is no longer needed once the camera has answered, so it is freed before the list is
    // filled.
    file.reset();
    if (result != 0)
        return JNI_FALSE;
    for (const Infra::CString& feature : failed) {
        // JNI_FALSE here means that the list is incomplete: names added before stay in it, and the
        // load has already been made.
        if (!jniAddString(env, found->classManager(), failedFeatures, feature.c_str()))
            return JNI_FALSE;
    }
    return JNI_TRUE;
}

}  // namespace
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::EJniCameraText;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::jniGuarded;

// False stands for a camera that is not connected and equally for a handle that is not found.
jboolean JNI_isOpen(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::cameraCall(handle, "JNI_isOpen", [](ICamera& camera) { return camera.isConnected(); });
    });
}

jboolean JNI_open(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] { return Vorna::GenICam::open(handle); });
}

// Only disconnects. The handle object stays, and with it whatever JNI_open created there.
jboolean JNI_close(JNIEnv*, jclass, jlong handle)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::cameraCall(handle, "JNI_close", [](ICamera& camera) { return camera.disConnect(); });
    });
}

jobject JNI_getCameraType(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jobject>(nullptr, __func__, [&] { return Vorna::GenICam::cameraType(env, handle); });
}

// The text natives differ in the enumerator they pass and in the name used for the log. One more
// text needs an enumerator, a case in textOf and a native like this one.
jstring JNI_getName(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::cameraText(env, handle, EJniCameraText::kName, "JNI_getName");
    });
}

jstring JNI_getKey(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(
        nullptr, __func__, [&] { return Vorna::GenICam::cameraText(env, handle, EJniCameraText::kKey, "JNI_getKey"); });
}

jstring JNI_getVendorName(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::cameraText(env, handle, EJniCameraText::kVendorName, "JNI_getVendorName");
    });
}

jstring JNI_getModelName(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::cameraText(env, handle, EJniCameraText::kModelName, "JNI_getModelName");
    });
}

jstring JNI_getSerialNumber(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::cameraText(env, handle, EJniCameraText::kSerialNumber, "JNI_getSerialNumber");
    });
}

jstring JNI_getDeviceVersion(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::cameraText(env, handle, EJniCameraText::kDeviceVersion, "JNI_getDeviceVersion");
    });
}

jstring JNI_getManufactureInfo(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::cameraText(env, handle, EJniCameraText::kManufactureInfo, "JNI_getManufactureInfo");
    });
}

// Unlike JNI_getCameraType this needs the Java enum class to be found at the time of the call; if
// it is not, the result is null.
jobject JNI_getInterfaceType(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jobject>(nullptr, __func__, [&] { return Vorna::GenICam::interfaceType(env, handle); });
}

jstring JNI_getInterfaceName(JNIEnv* env, jclass, jlong handle)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] {
        return Vorna::GenICam::cameraText(env, handle, EJniCameraText::kInterfaceName, "JNI_getInterfaceName");
    });
}

jboolean JNI_saveDeviceCfg(JNIEnv* env, jclass, jlong handle, jstring fileName)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__,
                                [&] { return Vorna::GenICam::saveDeviceCfg(env, handle, fileName); });
}

// failedFeatures must be a list even if no failure is expected: with null the load is refused.
jboolean JNI_loadDeviceCfg(JNIEnv* env, jclass, jlong handle, jstring fileName, jobject failedFeatures)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__,
                                [&] { return Vorna::GenICam::loadDeviceCfg(env, handle, fileName, failedFeatures); });
}
