package com.company.dadad.test;

import com.company.dadad.api.DeviceInfo;
import com.company.dadad.enumeration.EInterfaceType;
import com.company.dadad.impl.JniApi;
import java.util.ArrayList;

/**
 * The cameras of the test network as Java finds them: by broadcast, through enumDevices (the network's variables
 * TESTNET_CAMERA_SERIALS and TESTNET_SIM_SERIALS name them).
 */
final class TestCameras {
    final ArrayList<DeviceInfo> listed;

    private TestCameras(ArrayList<DeviceInfo> listed) {
        this.listed = listed;
    }

    /** An enumeration of GigE Vision cameras; an empty list when it failed. */
    static TestCameras enumerate() {
        final ArrayList<DeviceInfo> found = JniApi.enumDevices(EInterfaceType.GIGE);
        return new TestCameras(found != null ? found : new ArrayList<>());
    }

    /** The serials of a network variable, in the network's order. */
    static String[] serials(String variable) {
        final String value = System.getenv(variable);
        return value == null || value.trim().isEmpty() ? new String[0] : value.trim().split(" ");
    }

    static String simulatorSerial() {
        final String[] sims = serials("TESTNET_SIM_SERIALS");
        return sims.length > 0 ? sims[0] : "";
    }

    static String fakeCameraSerial() {
        final String[] cameras = serials("TESTNET_CAMERA_SERIALS");
        return cameras.length > 0 ? cameras[0] : "";
    }

    /** The index in the enumeration of the camera with this serial; -1 when it is not listed. */
    int indexOf(String serial) {
        for (int i = 0; i < listed.size(); ++i) {
            if (serial.equals(listed.get(i).serialNumber)) {
                return i;
            }
        }
        return -1;
    }

    /** A handle of the camera with this serial, made by index; 0 when it is not listed. */
    long handleOf(String serial) {
        final int index = indexOf(serial);
        return index < 0 ? 0 : JniApi.createCameraHandleByIndex(index);
    }
}
