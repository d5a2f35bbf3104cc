// The natives of the Java bindings, exported C functions named JNI_ followed by their Java method's name; the
// load hook binds them to "com/company/dadad/impl/JniApi" and "com/company/dadad/internal/impl/JniInternalApi".
// Each receives the environment and the Java class first and ignores the class.
#pragma once

#include <jni.h>

extern "C" {

// JNISystemMethodsGroup
JNIEXPORT jstring JNICALL JNI_getVersion(JNIEnv* env, jclass clazz);
// The JNI_ names do not follow the Java_ pattern by which the virtual machine finds natives
// itself, so a function that the load hook does not bind leaves its Java method failing with
// UnsatisfiedLinkError.
JNIEXPORT jobject JNICALL JNI_enumDevices(JNIEnv* env, jclass clazz, jobject type);
// The binding descriptor is (I)J, without the environment and class. Registration compares it with
// the Java method, not with this C function, so a changed parameter type must be changed here, in
// the descriptor and in Java; the compiler does not notice a mismatch.
JNIEXPORT jlong JNICALL JNI_createCameraHandleByIndex(JNIEnv* env, jclass clazz, jint index);
// A CJniHandle is registered only after initHandle succeeds and is dropped otherwise, so no number
// given to Java stands for a half-filled class cache.
JNIEXPORT jlong JNICALL JNI_createCameraHandleByCameraKey(JNIEnv* env, jclass clazz, jstring cameraKey);
JNIEXPORT jlong JNICALL JNI_createCameraHandleByDeviceUserID(JNIEnv* env, jclass clazz, jstring deviceUserID);
JNIEXPORT jlong JNICALL JNI_createCameraHandleByIPAddress(JNIEnv* env, jclass clazz, jstring ipAddress);
// Returns nothing, so the result tells Java of no failure. A native still running on another
// thread holds a shared reference to the CJniHandle, so the object can outlive this call.
JNIEXPORT void JNICALL JNI_destroyCameraHandle(JNIEnv* env, jclass clazz, jlong handle);

// JNICameraMethodsGroup
JNIEXPORT jboolean JNICALL JNI_isOpen(JNIEnv* env, jclass clazz, jlong handle);
// An open gives the handle its stream source and event subscriber, replacing earlier ones. A frame
// delegate attached to the old source is detached first, so that this source no longer delivers
// into the handle.
JNIEXPORT jboolean JNICALL JNI_open(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_close(JNIEnv* env, jclass clazz, jlong handle);
// The returned object must be a local reference still alive at the return. One made inside a
// CJniLocalFrame is gone by then, as that frame pops with null and carries no reference out.
JNIEXPORT jobject JNICALL JNI_getCameraType(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getName(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getKey(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getVendorName(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getModelName(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getSerialNumber(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getDeviceVersion(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getManufactureInfo(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jobject JNICALL JNI_getInterfaceType(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getInterfaceName(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_saveDeviceCfg(JNIEnv* env, jclass clazz, jlong handle, jstring fileName);
// JNI passes references by value, so only changes made to the failedFeatures object itself are
// seen by the Java caller.
JNIEXPORT jboolean JNICALL JNI_loadDeviceCfg(JNIEnv* env, jclass clazz, jlong handle, jstring fileName,
                                             jobject failedFeatures);

// JNIStreamSourceMethodsGroup
JNIEXPORT jboolean JNICALL JNI_startGrabbing(JNIEnv* env, jclass clazz, jlong handle, jobject strategy);
JNIEXPORT jboolean JNICALL JNI_stopGrabbing(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_isGrabbing(JNIEnv* env, jclass clazz, jlong handle);
// callback is a local reference, dead once this call returns, while deliveries come later on
// library threads; what is kept for them must be a global reference. The frame kind's mutex guards
// the change of the registered object but is not held during the library's attach.
JNIEXPORT jboolean JNICALL JNI_attachGrabbing(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
// The library's detach waits for a running delivery, and that delivery needs the frame kind's
// mutex. Holding the mutex across the detach would leave both threads waiting for each other.
JNIEXPORT jboolean JNICALL JNI_detachGrabbing(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
// Functions with C linkage cannot be overloaded, hence the separate Ex name. The camera object is
// registered beside the callback and handed to its Ex method at a delivery; a plain registration
// leaves it null.
JNIEXPORT jboolean JNICALL JNI_attachGrabbingEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                jobject camera);
JNIEXPORT jboolean JNICALL JNI_detachGrabbingEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                jobject camera);
// Java has no unsigned int, so value arrives signed: -1 put into a uint32_t reads 4294967295. The
// same goes for the three setters that follow.
JNIEXPORT jboolean JNICALL JNI_setBufferCount(JNIEnv* env, jclass clazz, jlong handle, jint value);
JNIEXPORT jboolean JNICALL JNI_setInterPacketTimeout(JNIEnv* env, jclass clazz, jlong handle, jint value);
JNIEXPORT jboolean JNICALL JNI_setSingleResendMaxPacketNum(JNIEnv* env, jclass clazz, jlong handle, jint value);
JNIEXPORT jboolean JNICALL JNI_setMaxLostPacketNum(JNIEnv* env, jclass clazz, jlong handle, jint value);
JNIEXPORT jobject JNICALL JNI_getStatisticsInfo(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_resetStatisticsInfo(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_clearFrameBuffer(JNIEnv* env, jclass clazz, jlong handle);
// format is a Java object, whose number jniEnumValue can read. CJniHandle stores that number
// unchecked, so an unknown one such as 7 shows up only at conversion, where getBufferSize logs it
// and gives 0.
JNIEXPORT jboolean JNICALL JNI_setImageOutFormat(JNIEnv* env, jclass clazz, jlong handle, jobject format);
JNIEXPORT jboolean JNICALL JNI_setImageBayerDemosaic(JNIEnv* env, jclass clazz, jlong handle, jobject method);
// Filling a FrameData holds the frame kind's mutex, because it shares the handle's one converter
// with the frame deliveries. A fetch and a frame callback on the same handle therefore take turns.
JNIEXPORT jboolean JNICALL JNI_getFrame(JNIEnv* env, jclass clazz, jlong handle, jobject frame, jint timeoutMs);

// JNIGigECameraMethodsGroup
JNIEXPORT jstring JNICALL JNI_getGigECameraIpAddress(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getGigECameraSubnetMask(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getGigECameraGateway(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getGigECameraMacAddress(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_forceGigECameraIpAddress(JNIEnv* env, jclass clazz, jlong handle, jstring ipAddress,
                                                        jstring subnetMask, jstring gateway);
JNIEXPORT jobject JNICALL JNI_getGigECameraAccessPermission(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getGigECameraProtocolVersion(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getGigECameraIPConfiguration(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_setGigECameraAnswerTimeout(JNIEnv* env, jclass clazz, jlong handle, jint value);
// A jint has no null, so a failure can only be answered with one of the ordinary 32-bit values,
// unlike in the string getters. The same holds for the next native.
JNIEXPORT jint JNICALL JNI_getGigECameraIpConfigOptions(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jint JNICALL JNI_getGigECameraIpConfigCurrent(JNIEnv* env, jclass clazz, jlong handle);

// JNIGigEInterfaceMethodsGroup
JNIEXPORT jstring JNICALL JNI_getGigEInterfaceDescription(JNIEnv* env, jclass clazz, jlong handle);
// handle is a camera handle here too: this header declares nothing that makes an interface handle.
JNIEXPORT jstring JNICALL JNI_getGigEInterfaceIpAddress(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getGigEInterfaceSubnetMask(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getGigEInterfaceGateway(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getGigEInterfaceMacAddress(JNIEnv* env, jclass clazz, jlong handle);

// JNIUsbCameraMethodsGroup
JNIEXPORT jstring JNICALL JNI_getUsbCameraConfigurationValid(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbCameraGenCPVersion(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbCameraU3VVersion(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbCameraDeviceGUID(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbCameraFamilyName(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbCameraU3VSerialNumber(JNIEnv* env, jclass clazz, jlong handle);
// A jboolean has no third state, so a failed call cannot be told from a plain answer by the result
// alone.
JNIEXPORT jboolean JNICALL JNI_isUsbCameraLowSpeedSupported(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_isUsbCameraFullSpeedSupported(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_isUsbCameraHighSpeedSupported(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_isUsbCameraSuperSpeedSupported(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbCameraSpeed(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbCameraMaxPower(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jboolean JNICALL JNI_isUsbCameraDriverInstalled(JNIEnv* env, jclass clazz, jlong handle);

// JNIUsbInterfaceMethodsGroup
JNIEXPORT jstring JNICALL JNI_getUsbInterfaceDescription(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbInterfaceVendorID(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbInterfaceDeviceID(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbInterfaceSubsystemID(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbInterfaceRevision(JNIEnv* env, jclass clazz, jlong handle);
JNIEXPORT jstring JNICALL JNI_getUsbInterfaceSpeed(JNIEnv* env, jclass clazz, jlong handle);

// JNIEventSubscribeMethodsGroup
JNIEXPORT jboolean JNICALL JNI_subscribeConnectArg(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
// The library's delegate is bound to the handle's binder and not to the Java callback, so
// subscribing and unsubscribing hand over equal delegates whatever callback object is passed.
JNIEXPORT jboolean JNICALL JNI_unsubscribeConnectArg(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
JNIEXPORT jboolean JNICALL JNI_subscribeConnectArgEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                     jobject camera);
JNIEXPORT jboolean JNICALL JNI_unsubscribeConnectArgEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                       jobject camera);
// Each event kind has its own mutex and registered object: a running stream callback holds up
// changes to the stream registration, not to those of the other kinds.
JNIEXPORT jboolean JNICALL JNI_subscribeStreamArg(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
JNIEXPORT jboolean JNICALL JNI_unsubscribeStreamArg(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
JNIEXPORT jboolean JNICALL JNI_subscribeStreamArgEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                    jobject camera);
JNIEXPORT jboolean JNICALL JNI_unsubscribeStreamArgEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                      jobject camera);
JNIEXPORT jboolean JNICALL JNI_subscribeParamUpdate(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
// Called from inside this kind's own callback, the thread already holds the kind's mutex and would
// wait for itself; inOwnDelivery exists to tell that case.
JNIEXPORT jboolean JNICALL JNI_unsubscribeParamUpdate(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
JNIEXPORT jboolean JNICALL JNI_subscribeParamUpdateEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                      jobject camera);
JNIEXPORT jboolean JNICALL JNI_unsubscribeParamUpdateEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                        jobject camera);
// After uninitHandle, CJniHandle::subscribe answers false, so a late call cannot bring deliveries
// back.
JNIEXPORT jboolean JNICALL JNI_subscribeMsgChannel(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
JNIEXPORT jboolean JNICALL JNI_unsubscribeMsgChannel(JNIEnv* env, jclass clazz, jlong handle, jobject callback);
JNIEXPORT jboolean JNICALL JNI_subscribeMsgChannelEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                     jobject camera);
JNIEXPORT jboolean JNICALL JNI_unsubscribeMsgChannelEx(JNIEnv* env, jclass clazz, jlong handle, jobject callback,
                                                       jobject camera);

// JNIParamerterNodeMethodsGroup
JNIEXPORT jboolean JNICALL JNI_paramIsAvailable(JNIEnv* env, jclass clazz, jlong handle, jobject nodeType,
                                                jstring name);
// The paramIs natives serve every node type, so the type is an argument. From
// JNI_intParamGetMinValue on, the type is part of the native's name instead.
JNIEXPORT jboolean JNICALL JNI_paramIsReadable(JNIEnv* env, jclass clazz, jlong handle, jobject nodeType, jstring name);
JNIEXPORT jboolean JNICALL JNI_paramIsWriteable(JNIEnv* env, jclass clazz, jlong handle, jobject nodeType,
                                                jstring name);
JNIEXPORT jboolean JNICALL JNI_paramIsStreamable(JNIEnv* env, jclass clazz, jlong handle, jobject nodeType,
                                                 jstring name);
JNIEXPORT jboolean JNICALL JNI_paramIsValid(JNIEnv* env, jclass clazz, jlong handle, jobject nodeType, jstring name);
JNIEXPORT jboolean JNICALL JNI_intParamGetMinValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                   jobject value);
// The boolean tells success and the number comes back inside the value object, so the Java caller
// has to pass an existing object; a null leaves nothing to write into.
JNIEXPORT jboolean JNICALL JNI_intParamGetMaxValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                   jobject value);
JNIEXPORT jboolean JNICALL JNI_intParamGetIncrement(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                    jobject value);
JNIEXPORT jboolean JNICALL JNI_intParamGetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name, jobject value);
// The number is passed directly as 64 bits, so 3,000,000,000 arrives whole; JNI_enumParamSetValue
// takes a jint, which ends at 2,147,483,647.
JNIEXPORT jboolean JNICALL JNI_intParamSetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name, jlong value);
JNIEXPORT jboolean JNICALL JNI_doubleParamGetMinValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                      jobject value);
JNIEXPORT jboolean JNICALL JNI_doubleParamGetMaxValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                      jobject value);
JNIEXPORT jboolean JNICALL JNI_doubleParamGetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                   jobject value);
JNIEXPORT jboolean JNICALL JNI_doubleParamSetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                   jdouble value);
JNIEXPORT jboolean JNICALL JNI_enumParamGetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name, jobject value);
JNIEXPORT jboolean JNICALL JNI_enumParamGetValueSymbol(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                       jobject text);
// Here symbol is the input and value receives the number; the next native turns this round, with a
// plain jint going in and the symbol coming back in text.
JNIEXPORT jboolean JNICALL JNI_enumParamGetValueBySymbol(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                         jstring symbol, jobject value);
JNIEXPORT jboolean JNICALL JNI_enumParamGetSymbolByValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                         jint value, jobject text);
JNIEXPORT jobject JNICALL JNI_enumParamGetEnumSymbolList(JNIEnv* env, jclass clazz, jlong handle, jstring name);
JNIEXPORT jboolean JNICALL JNI_enumParamSetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name, jint value);
JNIEXPORT jboolean JNICALL JNI_enumParamSetValueSymbol(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                       jstring symbol);
JNIEXPORT jboolean JNICALL JNI_booleanParamGetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                    jobject value);
JNIEXPORT jboolean JNICALL JNI_booleanParamSetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                    jboolean value);
JNIEXPORT jboolean JNICALL JNI_stringParamGetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name, jobject text);
JNIEXPORT jboolean JNICALL JNI_stringParamSetValue(JNIEnv* env, jclass clazz, jlong handle, jstring name,
                                                   jstring value);
JNIEXPORT jboolean JNICALL JNI_cmdParamCmdExecute(JNIEnv* env, jclass clazz, jlong handle, jstring name);

// JNIAssistantExMethodsGroup
JNIEXPORT jint JNICALL JNI_readReg(JNIEnv* env, jclass clazz, jlong handle, jlong address, jobject value, jint length);
// value is a signed 64-bit number, so eight bytes with the top bit set arrive negative: -1 has all
// 64 bits set. The same holds for address.
JNIEXPORT jint JNICALL JNI_writeReg(JNIEnv* env, jclass clazz, jlong handle, jlong address, jlong value, jint length);
JNIEXPORT jint JNICALL JNI_readMemory(JNIEnv* env, jclass clazz, jlong handle, jlong address, jbyteArray arg,
                                      jint length);
// length is separate from the array's own length. JNI's region calls raise
// ArrayIndexOutOfBoundsException when asked to go past the end of the array, so the two have to
// agree.
JNIEXPORT jint JNICALL JNI_writeMemory(JNIEnv* env, jclass clazz, jlong handle, jlong address, jbyteArray arg,
                                       jint length);
}
