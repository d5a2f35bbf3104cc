// The natives whose work is not written yet: each is bound like the others and answers its failure result
// (false, 0 or null), whatever its arguments.
#include "GenICam/Src/JNIAPI/JniNatives.h"

// TODO(feature): the transport information, and event natives.

// JNIGigECameraMethodsGroup
jstring JNI_getGigECameraIpAddress(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigECameraSubnetMask(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigECameraGateway(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigECameraMacAddress(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jboolean JNI_forceGigECameraIpAddress(JNIEnv*, jclass, jlong, jstring, jstring, jstring)
{
    return JNI_FALSE;
}

jobject JNI_getGigECameraAccessPermission(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigECameraProtocolVersion(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigECameraIPConfiguration(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jboolean JNI_setGigECameraAnswerTimeout(JNIEnv*, jclass, jlong, jint)
{
    return JNI_FALSE;
}

jint JNI_getGigECameraIpConfigOptions(JNIEnv*, jclass, jlong)
{
    return 0;
}

jint JNI_getGigECameraIpConfigCurrent(JNIEnv*, jclass, jlong)
{
    return 0;
}

// JNIGigEInterfaceMethodsGroup
jstring JNI_getGigEInterfaceDescription(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigEInterfaceIpAddress(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigEInterfaceSubnetMask(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigEInterfaceGateway(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getGigEInterfaceMacAddress(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

// JNIUsbCameraMethodsGroup
jstring JNI_getUsbCameraConfigurationValid(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbCameraGenCPVersion(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbCameraU3VVersion(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbCameraDeviceGUID(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbCameraFamilyName(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbCameraU3VSerialNumber(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jboolean JNI_isUsbCameraLowSpeedSupported(JNIEnv*, jclass, jlong)
{
    return JNI_FALSE;
}

jboolean JNI_isUsbCameraFullSpeedSupported(JNIEnv*, jclass, jlong)
{
    return JNI_FALSE;
}

jboolean JNI_isUsbCameraHighSpeedSupported(JNIEnv*, jclass, jlong)
{
    return JNI_FALSE;
}

jboolean JNI_isUsbCameraSuperSpeedSupported(JNIEnv*, jclass, jlong)
{
    return JNI_FALSE;
}

jstring JNI_getUsbCameraSpeed(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbCameraMaxPower(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jboolean JNI_isUsbCameraDriverInstalled(JNIEnv*, jclass, jlong)
{
    return JNI_FALSE;
}

// JNIUsbInterfaceMethodsGroup
jstring JNI_getUsbInterfaceDescription(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbInterfaceVendorID(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbInterfaceDeviceID(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbInterfaceSubsystemID(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbInterfaceRevision(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

jstring JNI_getUsbInterfaceSpeed(JNIEnv*, jclass, jlong)
{
    return nullptr;
}

// JNIEventSubscribeMethodsGroup
jboolean JNI_subscribeConnectArg(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeConnectArg(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeConnectArgEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeConnectArgEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeStreamArg(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeStreamArg(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeStreamArgEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeStreamArgEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeParamUpdate(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeParamUpdate(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeParamUpdateEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeParamUpdateEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeMsgChannel(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeMsgChannel(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeMsgChannelEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeMsgChannelEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}
