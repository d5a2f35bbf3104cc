package com.company.dadad.impl;

import com.company.dadad.api.DeviceInfo;
import com.company.dadad.api.EventCallBack;
import com.company.dadad.api.FrameData;
import com.company.dadad.api.ICamera;
import com.company.dadad.api.StreamStatisticsInfo;
import com.company.dadad.enumeration.EBayerDemosaic;
import com.company.dadad.enumeration.ECameraAccessPermission;
import com.company.dadad.enumeration.ECameraType;
import com.company.dadad.enumeration.EGrabStrategy;
import com.company.dadad.enumeration.EImageOutFormat;
import com.company.dadad.enumeration.EInterfaceType;
import java.util.ArrayList;

/**
 * The natives of the library, which its load hook binds in groups (one comment line each, in binding order).
 * Nothing here loads the library: NativeLibrary.load does, once, before the first call. A camera handle is a
 * value that the createCameraHandle natives hand out and destroyCameraHandle ends; every native taking a handle
 * answers false, 0 or null for one that is not (or no longer) registered.
 */
public final class JniApi {
    private JniApi() {}

    // JNISystemMethodsGroup
    public static native String getVersion();
    public static native ArrayList<DeviceInfo> enumDevices(EInterfaceType type);
    public static native long createCameraHandleByIndex(int index);
    public static native long createCameraHandleByCameraKey(String cameraKey);
    public static native long createCameraHandleByDeviceUserID(String deviceUserID);
    public static native long createCameraHandleByIPAddress(String ipAddress);
    public static native void destroyCameraHandle(long handle);

    // JNICameraMethodsGroup
    public static native boolean isOpen(long handle);
    public static native boolean open(long handle);
    public static native boolean close(long handle);
    public static native ECameraType getCameraType(long handle);
    public static native String getName(long handle);
    public static native String getKey(long handle);
    public static native String getVendorName(long handle);
    public static native String getModelName(long handle);
    public static native String getSerialNumber(long handle);
    public static native String getDeviceVersion(long handle);
    public static native String getManufactureInfo(long handle);
    public static native EInterfaceType getInterfaceType(long handle);
    public static native String getInterfaceName(long handle);
    public static native boolean saveDeviceCfg(long handle, String fileName);
    public static native boolean loadDeviceCfg(long handle, String fileName, ArrayList<String> failedFeatures);

    // JNIStreamSourceMethodsGroup
    public static native boolean startGrabbing(long handle, EGrabStrategy strategy);
    public static native boolean stopGrabbing(long handle);
    public static native boolean isGrabbing(long handle);
    public static native boolean attachGrabbing(long handle, EventCallBack callback);
    public static native boolean detachGrabbing(long handle, EventCallBack callback);
    public static native boolean attachGrabbingEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean detachGrabbingEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean setBufferCount(long handle, int value);
    public static native boolean setInterPacketTimeout(long handle, int value);
    public static native boolean setSingleResendMaxPacketNum(long handle, int value);
    public static native boolean setMaxLostPacketNum(long handle, int value);
    public static native StreamStatisticsInfo getStatisticsInfo(long handle);
    public static native boolean resetStatisticsInfo(long handle);
    public static native boolean clearFrameBuffer(long handle);
    public static native boolean setImageOutFormat(long handle, EImageOutFormat format);
    public static native boolean setImageBayerDemosaic(long handle, EBayerDemosaic method);
    public static native boolean getFrame(long handle, FrameData frame, int timeoutMs);

    // JNIGigECameraMethodsGroup
    public static native String getGigECameraIpAddress(long handle);
    public static native String getGigECameraSubnetMask(long handle);
    public static native String getGigECameraGateway(long handle);
    public static native String getGigECameraMacAddress(long handle);
    public static native boolean forceGigECameraIpAddress(
            long handle, String ipAddress, String subnetMask, String gateway);
    public static native ECameraAccessPermission getGigECameraAccessPermission(long handle);
    public static native String getGigECameraProtocolVersion(long handle);
    public static native String getGigECameraIPConfiguration(long handle);
    public static native boolean setGigECameraAnswerTimeout(long handle, int value);
    public static native int getGigECameraIpConfigOptions(long handle);
    public static native int getGigECameraIpConfigCurrent(long handle);

    // JNIGigEInterfaceMethodsGroup
    public static native String getGigEInterfaceDescription(long handle);
    public static native String getGigEInterfaceIpAddress(long handle);
    public static native String getGigEInterfaceSubnetMask(long handle);
    public static native String getGigEInterfaceGateway(long handle);
    public static native String getGigEInterfaceMacAddress(long handle);

    // JNIUsbCameraMethodsGroup
    public static native String getUsbCameraConfigurationValid(long handle);
    public static native String getUsbCameraGenCPVersion(long handle);
    public static native String getUsbCameraU3VVersion(long handle);
    public static native String getUsbCameraDeviceGUID(long handle);
    public static native String getUsbCameraFamilyName(long handle);
    public static native String getUsbCameraU3VSerialNumber(long handle);
    public static native boolean isUsbCameraLowSpeedSupported(long handle);
    public static native boolean isUsbCameraFullSpeedSupported(long handle);
    public static native boolean isUsbCameraHighSpeedSupported(long handle);
    public static native boolean isUsbCameraSuperSpeedSupported(long handle);
    public static native String getUsbCameraSpeed(long handle);
    public static native String getUsbCameraMaxPower(long handle);
    public static native boolean isUsbCameraDriverInstalled(long handle);

    // JNIUsbInterfaceMethodsGroup
    public static native String getUsbInterfaceDescription(long handle);
    public static native String getUsbInterfaceVendorID(long handle);
    public static native String getUsbInterfaceDeviceID(long handle);
    public static native String getUsbInterfaceSubsystemID(long handle);
    public static native String getUsbInterfaceRevision(long handle);
    public static native String getUsbInterfaceSpeed(long handle);

    // JNIEventSubscribeMethodsGroup
    public static native boolean subscribeConnectArg(long handle, EventCallBack callback);
    public static native boolean unsubscribeConnectArg(long handle, EventCallBack callback);
    public static native boolean subscribeConnectArgEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean unsubscribeConnectArgEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean subscribeStreamArg(long handle, EventCallBack callback);
    public static native boolean unsubscribeStreamArg(long handle, EventCallBack callback);
    public static native boolean subscribeStreamArgEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean unsubscribeStreamArgEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean subscribeParamUpdate(long handle, EventCallBack callback);
    public static native boolean unsubscribeParamUpdate(long handle, EventCallBack callback);
    public static native boolean subscribeParamUpdateEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean unsubscribeParamUpdateEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean subscribeMsgChannel(long handle, EventCallBack callback);
    public static native boolean unsubscribeMsgChannel(long handle, EventCallBack callback);
    public static native boolean subscribeMsgChannelEx(long handle, EventCallBack callback, ICamera camera);
    public static native boolean unsubscribeMsgChannelEx(long handle, EventCallBack callback, ICamera camera);

    // JNIParamerterNodeMethodsGroup
    public static native boolean paramIsAvailable(long handle, CameraImpl.EParameterNodeType nodeType, String name);
    public static native boolean paramIsReadable(long handle, CameraImpl.EParameterNodeType nodeType, String name);
    public static native boolean paramIsWriteable(long handle, CameraImpl.EParameterNodeType nodeType, String name);
    public static native boolean paramIsStreamable(long handle, CameraImpl.EParameterNodeType nodeType, String name);
    public static native boolean paramIsValid(long handle, CameraImpl.EParameterNodeType nodeType, String name);
    public static native boolean intParamGetMinValue(long handle, String name, Long value);
    public static native boolean intParamGetMaxValue(long handle, String name, Long value);
    public static native boolean intParamGetIncrement(long handle, String name, Long value);
    public static native boolean intParamGetValue(long handle, String name, Long value);
    public static native boolean intParamSetValue(long handle, String name, long value);
    public static native boolean doubleParamGetMinValue(long handle, String name, Double value);
    public static native boolean doubleParamGetMaxValue(long handle, String name, Double value);
    public static native boolean doubleParamGetValue(long handle, String name, Double value);
    public static native boolean doubleParamSetValue(long handle, String name, double value);
    public static native boolean enumParamGetValue(long handle, String name, Integer value);
    public static native boolean enumParamGetValueSymbol(long handle, String name, StringBuffer text);
    public static native boolean enumParamGetValueBySymbol(long handle, String name, String symbol, Integer value);
    public static native boolean enumParamGetSymbolByValue(long handle, String name, int value, StringBuffer text);
    public static native ArrayList<String> enumParamGetEnumSymbolList(long handle, String name);
    public static native boolean enumParamSetValue(long handle, String name, int value);
    public static native boolean enumParamSetValueSymbol(long handle, String name, String symbol);
    public static native boolean booleanParamGetValue(long handle, String name, Boolean value);
    public static native boolean booleanParamSetValue(long handle, String name, boolean value);
    public static native boolean stringParamGetValue(long handle, String name, StringBuffer text);
    public static native boolean stringParamSetValue(long handle, String name, String value);
    public static native boolean cmdParamCmdExecute(long handle, String name);
}
