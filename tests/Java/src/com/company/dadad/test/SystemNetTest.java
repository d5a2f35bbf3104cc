package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import com.company.dadad.api.DeviceInfo;
import com.company.dadad.enumeration.ECameraType;
import com.company.dadad.enumeration.EInterfaceType;
import com.company.dadad.impl.JniApi;
import java.util.ArrayList;
import java.util.Map;

/**
 * The system natives in the test network (TESTNET_CAMERA_SERIALS and TESTNET_CAMERA_IPS name its fake cameras):
 * version, enumeration, handles by index, key and address, their destruction and the refusals. With the argument
 * "empty" it runs in a namespace without cameras instead, where enumeration finds nothing.
 */
public final class SystemNetTest {
    private static final LibraryLog LOG = new LibraryLog();

    private SystemNetTest() {}

    public static void main(String[] args) {
        NativeLibrary.load();
        if (args.length > 0 && args[0].equals("empty")) {
            final ArrayList<DeviceInfo> none = JniApi.enumDevices(EInterfaceType.GIGE);
            Check.that(none != null && none.isEmpty(), "a namespace without cameras gives an empty list: " + none);
            Check.finish();
        }
        final String[] serials = System.getenv("TESTNET_CAMERA_SERIALS").trim().split(" ");
        final String[] addresses = System.getenv("TESTNET_CAMERA_IPS").trim().split(" ");

        Check.equal("V2.3.2.194984", JniApi.getVersion(), "getVersion");
        Check.equal("V2.3.2.194984", JniApi.getVersion(), "getVersion again");

        final ArrayList<DeviceInfo> cameras = JniApi.enumDevices(EInterfaceType.GIGE);
        Check.that(cameras != null, "enumDevices of GigE Vision gives a list");
        if (cameras == null) {
            Check.finish();
        }
        for (int i = 0; i < serials.length; ++i) {
            fakeCamera(cameras, serials[i], addresses[i]);
        }
        refusals(cameras.size());

        final ArrayList<DeviceInfo> usb = JniApi.enumDevices(EInterfaceType.USB3);
        Check.that(usb != null && usb.isEmpty(), "USB3 Vision gives an empty list here: " + usb);
        Check.equal(null, JniApi.enumDevices(EInterfaceType.CL), "Camera Link gives null");
        Check.finish();
    }

    private static void fakeCamera(ArrayList<DeviceInfo> cameras, String serial, String address) {
        final String key = "Aravis:" + serial;
        int index = -1;
        for (int i = 0; i < cameras.size(); ++i) {
            if (key.equals(cameras.get(i).key)) {
                index = i;
            }
        }
        Check.that(index >= 0, key + " is listed");
        if (index < 0) {
            return;
        }
        final DeviceInfo info = cameras.get(index);
        Check.equal(ECameraType.GIGE, info.type, key + " type");
        Check.equal("Aravis", info.vendorName, key + " vendor");
        Check.equal("Fake", info.modelName, key + " model");
        Check.equal(serial, info.serialNumber, key + " serial");
        Check.equal("", info.name, key + " user-defined name");
        Check.that(info.manufactureInfo != null && info.deviceVersion != null, key + " texts are never null");

        final long byIndex = JniApi.createCameraHandleByIndex(index);
        final long byKey = JniApi.createCameraHandleByCameraKey(key);
        final long byAddress = JniApi.createCameraHandleByIPAddress(address);
        Check.notEqual(0L, byIndex, key + " handle by index");
        Check.equal(byIndex, byKey, key + " handle by key is the one by index");
        Check.equal(byIndex, byAddress, key + " handle by address is the one by index");

        LOG.mark();
        JniApi.destroyCameraHandle(byKey);
        Check.equal(0, LOG.count("[JNI] The handle is invalid!"), key + " first destroy");
        for (Map.Entry<String, String> outcome : EveryNative.callWithHandle(EveryNative.PUBLIC_CLASS, byIndex)
                                                     .entrySet()) {
            Check.equal(EveryNative.FAILURE, outcome.getValue(), key + " destroyed handle: " + outcome.getKey());
        }
        for (Map.Entry<String, String> outcome : EveryNative.callWithHandle(EveryNative.INTERNAL_CLASS, byIndex)
                                                     .entrySet()) {
            Check.equal(EveryNative.FAILURE, outcome.getValue(), key + " destroyed handle: " + outcome.getKey());
        }
        LOG.mark();
        JniApi.destroyCameraHandle(byIndex);
        Check.equal(1, LOG.count("[JNI] The handle is invalid!"), key + " destroying it again");

        final long again = JniApi.createCameraHandleByCameraKey(key);
        Check.notEqual(0L, again, key + " a new handle after the destroy");
        Check.notEqual(byIndex, again, key + " the new handle is a new value");
        JniApi.destroyCameraHandle(again);
    }

    private static void refusals(int listed) {
        LOG.mark();
        JniApi.destroyCameraHandle(0);
        Check.equal(1, LOG.count("[JNI] The handle is invalid!"), "destroying handle 0");

        for (int index : new int[] {-1, listed}) {
            LOG.mark();
            Check.equal(0L, JniApi.createCameraHandleByIndex(index), "index " + index);
            Check.equal(1, LOG.count("[JNI] index [" + index + "] is invalid!"), "index " + index + " logged");
        }
        final String[][] texts = {
            {"key", "[JNI] The cameraKey is null."},
            {"user id", "[JNI] The deviceUserID is null."},
            {"address", "[JNI] The IPAddress is null."},
        };
        for (String[] text : texts) {
            for (String given : new String[] {"", null}) {
                LOG.mark();
                final long handle = text[0].equals("key") ? JniApi.createCameraHandleByCameraKey(given)
                                    : text[0].equals("user id") ? JniApi.createCameraHandleByDeviceUserID(given)
                                                                : JniApi.createCameraHandleByIPAddress(given);
                final String what = text[0] + " " + (given == null ? "null" : "\"\"");
                Check.equal(0L, handle, what);
                Check.equal(1, LOG.count(text[1]), what + " logged");
            }
        }
        Check.equal(0L, JniApi.createCameraHandleByCameraKey("Aravis:NOSUCH"), "an unknown key");
        Check.equal(0L, JniApi.createCameraHandleByIPAddress("10.255.255.1"), "an unknown address");
    }
}
