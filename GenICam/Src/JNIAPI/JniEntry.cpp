// The load hook of the Java bindings: it binds every native explicitly, from the fixed tables below, to
// the two Java classes; nothing relies on the lookup by name.
#include <cstddef>
#include <cstdint>

#include <jni.h>

#include "GenICam/Src/JNIAPI/JniNatives.h"
#include "GenICam/Src/JNIAPI/JniVmGate.h"

namespace {

// JNINativeMethod takes non-constant texts; the virtual machine only reads them.
#define DADAD_JNI_ROW(method, signature)                                                                               \
    {                                                                                                                  \
        const_cast<char*>(#method), const_cast<char*>(signature), reinterpret_cast<void*>(&JNI_##method)               \
    }

// Class names in the slashed form that FindClass takes. A class that was renamed or moved is
// treated as absent, which does not fail the load, so its natives simply stay unbound.
constexpr const char* kPublicClass = "com/company/dadad/impl/JniApi";
constexpr const char* kInternalClass = "com/company/dadad/internal/impl/JniInternalApi";

// Each row gives a Java method name, its JNI signature and the address of the function JNI_ plus
// that name: getVersion pairs with JNI_getVersion. In a signature the parameters stand in brackets
// before the result, so "(I)J" takes an int and returns a long, here the handle value. The address
// is cast to void*, so the compiler does not compare the function's C++ parameters with the
// signature; change both together, and the Java declaration with them.
const JNINativeMethod JNISystemMethodsGroup[] = {
    DADAD_JNI_ROW(getVersion, "()Ljava/lang/String;"),
    DADAD_JNI_ROW(enumDevices, "(Lcom/company/dadad/enumeration/EInterfaceType;)Ljava/util/ArrayList;"),
    DADAD_JNI_ROW(createCameraHandleByIndex, "(I)J"),
    DADAD_JNI_ROW(createCameraHandleByCameraKey, "(Ljava/lang/String;)J"),
    DADAD_JNI_ROW(createCameraHandleByDeviceUserID, "(Ljava/lang/String;)J"),
    DADAD_JNI_ROW(createCameraHandleByIPAddress, "(Ljava/lang/String;)J"),
    DADAD_JNI_ROW(destroyCameraHandle, "(J)V"),
};

// From here on each signature starts with J, the long that carries the handle, and Z is a boolean
// result. An object type runs from L to its semicolon, so "(JLjava/lang/String;)Z" is a long and a
// String, returning a boolean.
const JNINativeMethod JNICameraMethodsGroup[] = {
    DADAD_JNI_ROW(isOpen, "(J)Z"),
    DADAD_JNI_ROW(open, "(J)Z"),
    DADAD_JNI_ROW(close, "(J)Z"),
    DADAD_JNI_ROW(getCameraType, "(J)Lcom/company/dadad/enumeration/ECameraType;"),
    DADAD_JNI_ROW(getName, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getKey, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getVendorName, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getModelName, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getSerialNumber, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getDeviceVersion, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getManufactureInfo, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getInterfaceType, "(J)Lcom/company/dadad/enumeration/EInterfaceType;"),
    DADAD_JNI_ROW(getInterfaceName, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(saveDeviceCfg, "(JLjava/lang/String;)Z"),
    DADAD_JNI_ROW(loadDeviceCfg, "(JLjava/lang/String;Ljava/util/ArrayList;)Z"),
};

// The Ex rows differ from the plain ones by one more parameter, the ICamera object. getFrame takes
// the FrameData from its caller and returns only a boolean, whereas getStatisticsInfo returns an
// object.
const JNINativeMethod JNIStreamSourceMethodsGroup[] = {
    DADAD_JNI_ROW(startGrabbing, "(JLcom/company/dadad/enumeration/EGrabStrategy;)Z"),
    DADAD_JNI_ROW(stopGrabbing, "(J)Z"),
    DADAD_JNI_ROW(isGrabbing, "(J)Z"),
    DADAD_JNI_ROW(attachGrabbing, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(detachGrabbing, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(attachGrabbingEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(detachGrabbingEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(setBufferCount, "(JI)Z"),
    DADAD_JNI_ROW(setInterPacketTimeout, "(JI)Z"),
    DADAD_JNI_ROW(setSingleResendMaxPacketNum, "(JI)Z"),
    DADAD_JNI_ROW(setMaxLostPacketNum, "(JI)Z"),
    DADAD_JNI_ROW(getStatisticsInfo, "(J)Lcom/company/dadad/api/StreamStatisticsInfo;"),
    DADAD_JNI_ROW(resetStatisticsInfo, "(J)Z"),
    DADAD_JNI_ROW(clearFrameBuffer, "(J)Z"),
    DADAD_JNI_ROW(setImageOutFormat, "(JLcom/company/dadad/enumeration/EImageOutFormat;)Z"),
    DADAD_JNI_ROW(setImageBayerDemosaic, "(JLcom/company/dadad/enumeration/EBayerDemosaic;)Z"),
    DADAD_JNI_ROW(getFrame, "(JLcom/company/dadad/api/FrameData;I)Z"),
};

// Addresses cross as String in both directions; the two IpConfig rows return a plain int, not an
// enumeration object as the access permission does.
const JNINativeMethod JNIGigECameraMethodsGroup[] = {
    DADAD_JNI_ROW(getGigECameraIpAddress, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getGigECameraSubnetMask, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getGigECameraGateway, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getGigECameraMacAddress, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(forceGigECameraIpAddress, "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z"),
    DADAD_JNI_ROW(getGigECameraAccessPermission, "(J)Lcom/company/dadad/enumeration/ECameraAccessPermission;"),
    DADAD_JNI_ROW(getGigECameraProtocolVersion, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getGigECameraIPConfiguration, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(setGigECameraAnswerTimeout, "(JI)Z"),
    DADAD_JNI_ROW(getGigECameraIpConfigOptions, "(J)I"),
    DADAD_JNI_ROW(getGigECameraIpConfigCurrent, "(J)I"),
};

// The rows share one signature, so the virtual machine could not notice two functions being
// exchanged; the macro prevents that by taking name and function from the same word.
const JNINativeMethod JNIGigEInterfaceMethodsGroup[] = {
    DADAD_JNI_ROW(getGigEInterfaceDescription, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getGigEInterfaceIpAddress, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getGigEInterfaceSubnetMask, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getGigEInterfaceGateway, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getGigEInterfaceMacAddress, "(J)Ljava/lang/String;"),
};

// Numbers and versions are passed as String here, the power and speed included; only the rows
// starting with "is" return a boolean.
const JNINativeMethod JNIUsbCameraMethodsGroup[] = {
    DADAD_JNI_ROW(getUsbCameraConfigurationValid, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbCameraGenCPVersion, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbCameraU3VVersion, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbCameraDeviceGUID, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbCameraFamilyName, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbCameraU3VSerialNumber, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(isUsbCameraLowSpeedSupported, "(J)Z"),
    DADAD_JNI_ROW(isUsbCameraFullSpeedSupported, "(J)Z"),
    DADAD_JNI_ROW(isUsbCameraHighSpeedSupported, "(J)Z"),
    DADAD_JNI_ROW(isUsbCameraSuperSpeedSupported, "(J)Z"),
    DADAD_JNI_ROW(getUsbCameraSpeed, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbCameraMaxPower, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(isUsbCameraDriverInstalled, "(J)Z"),
};

const JNINativeMethod JNIUsbInterfaceMethodsGroup[] = {
    DADAD_JNI_ROW(getUsbInterfaceDescription, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbInterfaceVendorID, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbInterfaceDeviceID, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbInterfaceSubsystemID, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbInterfaceRevision, "(J)Ljava/lang/String;"),
    DADAD_JNI_ROW(getUsbInterfaceSpeed, "(J)Ljava/lang/String;"),
};

// Four kinds of event, each with subscribe and unsubscribe in a plain and an Ex form, 16 rows in
// all. The frame callbacks are the fifth kind and are bound with the stream source group as
// attachGrabbing and detachGrabbing.
const JNINativeMethod JNIEventSubscribeMethodsGroup[] = {
    DADAD_JNI_ROW(subscribeConnectArg, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(unsubscribeConnectArg, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(subscribeConnectArgEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(unsubscribeConnectArgEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(subscribeStreamArg, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(unsubscribeStreamArg, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(subscribeStreamArgEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(unsubscribeStreamArgEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(subscribeParamUpdate, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(unsubscribeParamUpdate, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(subscribeParamUpdateEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(unsubscribeParamUpdateEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(subscribeMsgChannel, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(unsubscribeMsgChannel, "(JLcom/company/dadad/api/EventCallBack;)Z"),
    DADAD_JNI_ROW(subscribeMsgChannelEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
    DADAD_JNI_ROW(unsubscribeMsgChannelEx, "(JLcom/company/dadad/api/EventCallBack;Lcom/company/dadad/api/ICamera;)Z"),
};

// The dollar sign in CameraImpl$EParameterNodeType marks a nested class, as the virtual machine
// spells it. Where a getter takes an object such as java.lang.Long, the matching setter takes the
// primitive: "Ljava/lang/Long;" and "J" are different types to RegisterNatives, and mixing them up
// makes the whole group fail to bind.
const JNINativeMethod JNIParamerterNodeMethodsGroup[] = {
    DADAD_JNI_ROW(paramIsAvailable, "(JLcom/company/dadad/impl/CameraImpl$EParameterNodeType;Ljava/lang/String;)Z"),
    DADAD_JNI_ROW(paramIsReadable, "(JLcom/company/dadad/impl/CameraImpl$EParameterNodeType;Ljava/lang/String;)Z"),
    DADAD_JNI_ROW(paramIsWriteable, "(JLcom/company/dadad/impl/CameraImpl$EParameterNodeType;Ljava/lang/String;)Z"),
    DADAD_JNI_ROW(paramIsStreamable, "(JLcom/company/dadad/impl/CameraImpl$EParameterNodeType;Ljava/lang/String;)Z"),
    DADAD_JNI_ROW(paramIsValid, "(JLcom/company/dadad/impl/CameraImpl$EParameterNodeType;Ljava/lang/String;)Z"),
    DADAD_JNI_ROW(intParamGetMinValue, "(JLjava/lang/String;Ljava/lang/Long;)Z"),
    DADAD_JNI_ROW(intParamGetMaxValue, "(JLjava/lang/String;Ljava/lang/Long;)Z"),
    DADAD_JNI_ROW(intParamGetIncrement, "(JLjava/lang/String;Ljava/lang/Long;)Z"),
    DADAD_JNI_ROW(intParamGetValue, "(JLjava/lang/String;Ljava/lang/Long;)Z"),
    DADAD_JNI_ROW(intParamSetValue, "(JLjava/lang/String;J)Z"),
    DADAD_JNI_ROW(doubleParamGetMinValue, "(JLjava/lang/String;Ljava/lang/Double;)Z"),
    DADAD_JNI_ROW(doubleParamGetMaxValue, "(JLjava/lang/String;Ljava/lang/Double;)Z"),
    DADAD_JNI_ROW(doubleParamGetValue, "(JLjava/lang/String;Ljava/lang/Double;)Z"),
    DADAD_JNI_ROW(doubleParamSetValue, "(JLjava/lang/String;D)Z"),
    DADAD_JNI_ROW(enumParamGetValue, "(JLjava/lang/String;Ljava/lang/Integer;)Z"),
    DADAD_JNI_ROW(enumParamGetValueSymbol, "(JLjava/lang/String;Ljava/lang/StringBuffer;)Z"),
    DADAD_JNI_ROW(enumParamGetValueBySymbol, "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/Integer;)Z"),
    DADAD_JNI_ROW(enumParamGetSymbolByValue, "(JLjava/lang/String;ILjava/lang/StringBuffer;)Z"),
    DADAD_JNI_ROW(enumParamGetEnumSymbolList, "(JLjava/lang/String;)Ljava/util/ArrayList;"),
    DADAD_JNI_ROW(enumParamSetValue, "(JLjava/lang/String;I)Z"),
    DADAD_JNI_ROW(enumParamSetValueSymbol, "(JLjava/lang/String;Ljava/lang/String;)Z"),
    DADAD_JNI_ROW(booleanParamGetValue, "(JLjava/lang/String;Ljava/lang/Boolean;)Z"),
    DADAD_JNI_ROW(booleanParamSetValue, "(JLjava/lang/String;Z)Z"),
    DADAD_JNI_ROW(stringParamGetValue, "(JLjava/lang/String;Ljava/lang/StringBuffer;)Z"),
    DADAD_JNI_ROW(stringParamSetValue, "(JLjava/lang/String;Ljava/lang/String;)Z"),
    DADAD_JNI_ROW(cmdParamCmdExecute, "(JLjava/lang/String;)Z"),
};

// These belong to the internal class, not the public one. They return an int instead of a boolean,
// and "[B" is a Java byte array.
const JNINativeMethod JNIAssistantExMethodsGroup[] = {
    DADAD_JNI_ROW(readReg, "(JJLjava/lang/Long;I)I"),
    DADAD_JNI_ROW(writeReg, "(JJJI)I"),
    DADAD_JNI_ROW(readMemory, "(JJ[BI)I"),
    DADAD_JNI_ROW(writeMemory, "(JJ[BI)I"),
};

// One table with its length. Tables of different lengths have different array types, so this
// common form is what lets them stand in one list. It only points at the table, which must outlive
// it; the tables above have static storage.
struct SMethodsGroup
{
    const JNINativeMethod* methods;
    int32_t count;
};

// Takes the array by reference so that N comes from its type: for JNISystemMethodsGroup, with its
// 7 rows, the count is 7. Adding a row needs no change here, and a plain pointer, whose length is
// lost, does not compile.
template <size_t N>
constexpr SMethodsGroup group(const JNINativeMethod (&methods)[N])
{
    return SMethodsGroup{methods, static_cast<int32_t>(N)};
}

// A new table must be listed here to be bound. Otherwise its natives raise UnsatisfiedLinkError
// when called, since the JNI_ names do not follow the pattern of the lookup by name.
const SMethodsGroup JNIMethodsGroupExternal[] = {
    group(JNISystemMethodsGroup),       group(JNICameraMethodsGroup),         group(JNIStreamSourceMethodsGroup),
    group(JNIGigECameraMethodsGroup),   group(JNIGigEInterfaceMethodsGroup),  group(JNIUsbCameraMethodsGroup),
    group(JNIUsbInterfaceMethodsGroup), group(JNIEventSubscribeMethodsGroup), group(JNIParamerterNodeMethodsGroup),
};
// A list of its own because RegisterNatives binds to a single class at a time.
const SMethodsGroup JNIMethodsGroupInternal[] = {group(JNIAssistantExMethodsGroup)};

enum class ERegistered
{
    kAll,
    // the class was not found; its exception is cleared, so the load goes on
    kNoClass,
    kFailed,  // nothing of the class stays bound and the virtual machine's exception is pending again
};

// Binds the groups to the class in order. A group that does not match the class (a name or signature it
// lacks) would leave the groups before it bound while the failed load unloads the library, so a later call
// of one of them would run into unmapped code: every native of the class is unbound again, and the
// exception is raised anew for System.load to throw.
template <size_t N>
ERegistered registerGroups(JNIEnv* env, const char* className, const SMethodsGroup (&groups)[N])
{
    // During JNI_OnLoad the lookup uses the class loader of the class that is loading the library,
    // so application classes are found here.
    jclass clazz = env->FindClass(className);
    // A failed lookup leaves an exception such as NoClassDefFoundError pending. Left in place it
    // would fail the load, although an absent class is accepted.
    if (env->ExceptionCheck())
        env->ExceptionClear();
    if (clazz == nullptr)
        return ERegistered::kNoClass;
    ERegistered result = ERegistered::kAll;
    for (const SMethodsGroup& each : groups) {
        // Zero means success and a negative value an error.
        if (env->RegisterNatives(clazz, each.methods, each.count) >= 0)
            continue;
        // The reference is taken before the clear, which would otherwise lose the exception; the
        // clear must come before UnregisterNatives, which may not be called while one is pending.
        jthrowable raised = env->ExceptionOccurred();
        env->ExceptionClear();
        // Works on the whole class, not on a group: if the fourth group fails, this removes the
        // three bound before it along with anything bound from the fourth.
        env->UnregisterNatives(clazz);
        // An exception from the unbinding itself is dropped, so that the one reported is the
        // first, which names the real mismatch.
        if (env->ExceptionCheck())
            env->ExceptionClear();
        if (raised != nullptr) {
            env->Throw(raised);
            // Allowed with the exception pending, as is the deletion of the class reference below;
            // the pending exception does not depend on this local reference.
            env->DeleteLocalRef(raised);
        }
        result = ERegistered::kFailed;
        // No further group may be tried: RegisterNatives must not be called with an exception
        // pending, and it would bind natives to the class again after the unbinding.
        break;
    }
    env->DeleteLocalRef(clazz);
    return result;
}

}  // namespace

// 0x10006 once an environment of that version exists, whatever was bound; -1 without one. Creates no
// library object: the camera system starts with the first native that needs it.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    JNIEnv* env = nullptr;
    // GetEnv gives no environment when the thread is not attached or the version is not supported.
    // -1 is not a valid JNI version, so the virtual machine refuses the library.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || env == nullptr)
        return -1;
    // The internal class is tried only after the public one was bound completely. After a failure
    // an exception may be pending, with which FindClass must not be called; a missing public class
    // leaves the internal one unbound too.
    if (registerGroups(env, kPublicClass, JNIMethodsGroupExternal) == ERegistered::kAll)
        registerGroups(env, kInternalClass, JNIMethodsGroupInternal);
    // before any library thread can call into Java; not for a failed load (its exception pending), which
    // unloads the library: the machine then holds nothing of it
    if (!env->ExceptionCheck())
        Vorna::GenICam::CJniVmGate::watchVmEnd(vm);
    // Also returned after a failed binding: there the pending exception, not this value, makes the
    // load fail.
    return JNI_VERSION_1_6;
}
