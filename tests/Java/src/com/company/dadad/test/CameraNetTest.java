package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import com.company.dadad.api.DeviceInfo;
import com.company.dadad.api.FrameData;
import com.company.dadad.enumeration.ECameraType;
import com.company.dadad.enumeration.EGrabStrategy;
import com.company.dadad.enumeration.EInterfaceType;
import com.company.dadad.impl.JniApi;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The camera natives in the shared test network, over the cameras Java finds by broadcast: the fake camera,
 * which a broadcast marks as unreachable on its interface, and the simulator. Identity texts against the
 * enumeration's records, open refused and made, close and open again, the device configuration file, and handle 0.
 */
public final class CameraNetTest {
    private static final LibraryLog LOG = new LibraryLog();
    private static final int WAIT_MS = 5000;

    private CameraNetTest() {}

    public static void main(String[] args) throws Exception {
        NativeLibrary.load();
        // the camera system, started by the enumeration, loads the log configuration the harness reads
        final TestCameras cameras = TestCameras.enumerate();
        handleZeroFailsEveryCameraNative();
        for (String serial : new String[] {TestCameras.fakeCameraSerial(), TestCameras.simulatorSerial()}) {
            identityIsTheEnumerations(cameras, serial);
        }
        aRefusedOpenMakesNoStreamSource(cameras.handleOf(TestCameras.fakeCameraSerial()));
        final long simulator = cameras.handleOf(TestCameras.simulatorSerial());
        openCloseAndOpenAgain(simulator);
        configurationFile(simulator);
        JniApi.close(simulator);
        JniApi.destroyCameraHandle(simulator);
        Check.finish();
    }

    private static void handleZeroFailsEveryCameraNative() throws Exception {
        final List<String> cameraNatives = Arrays.asList("isOpen", "open", "close", "getCameraType", "getName",
            "getKey", "getVendorName", "getModelName", "getSerialNumber", "getDeviceVersion", "getManufactureInfo",
            "getInterfaceType", "getInterfaceName", "saveDeviceCfg", "loadDeviceCfg");
        int called = 0;
        for (Method method : EveryNative.natives(EveryNative.PUBLIC_CLASS)) {
            if (!cameraNatives.contains(method.getName())) {
                continue;
            }
            LOG.mark();
            Check.equal(EveryNative.FAILURE, EveryNative.call(method, 0), "handle 0: " + method.getName());
            Check.equal(1, LOG.count("[JNI] The camera point check is null."), "handle 0 logged: " + method.getName());
            ++called;
        }
        Check.equal(cameraNatives.size(), called, "camera natives called with handle 0");
    }

    private static void identityIsTheEnumerations(TestCameras cameras, String serial) {
        final int index = cameras.indexOf(serial);
        Check.that(index >= 0, serial + " is listed");
        if (index < 0) {
            return;
        }
        final DeviceInfo info = cameras.listed.get(index);
        final long handle = JniApi.createCameraHandleByIndex(index);
        Check.equal(info.key, JniApi.getKey(handle), serial + " key");
        Check.equal(info.name, JniApi.getName(handle), serial + " name");
        Check.equal(info.vendorName, JniApi.getVendorName(handle), serial + " vendor");
        Check.equal(info.modelName, JniApi.getModelName(handle), serial + " model");
        Check.equal(info.serialNumber, JniApi.getSerialNumber(handle), serial + " serial");
        Check.equal(info.deviceVersion, JniApi.getDeviceVersion(handle), serial + " device version");
        Check.equal(info.manufactureInfo, JniApi.getManufactureInfo(handle), serial + " manufacture info");
        Check.equal(ECameraType.GIGE, JniApi.getCameraType(handle), serial + " camera type");
        Check.equal(EInterfaceType.GIGE, JniApi.getInterfaceType(handle), serial + " interface type");
        final String card = JniApi.getInterfaceName(handle);
        Check.that(card != null && !card.isEmpty(), serial + " interface name: " + card);
        JniApi.destroyCameraHandle(handle);
    }

    private static void aRefusedOpenMakesNoStreamSource(long fake) {
        Check.notEqual(0L, fake, "a handle of the fake camera");
        LOG.mark();
        Check.equal(false, JniApi.open(fake), "the fake camera, unreachable on its interface, is not opened");
        Check.equal(1, LOG.count("[JNI] Connect fail."), "the refused open logged");
        Check.equal(false, JniApi.isOpen(fake), "the fake camera is not open");
        LOG.mark();
        Check.equal(false, JniApi.startGrabbing(fake, EGrabStrategy.SEQUENTIAL), "no grabbing after a refused open");
        Check.equal(1, LOG.count("[JNI] The stream point check is null."), "the refused open made no stream source");
        JniApi.destroyCameraHandle(fake);
    }

    private static void openCloseAndOpenAgain(long simulator) {
        Check.notEqual(0L, simulator, "a handle of the simulator");
        LOG.mark();
        Check.equal(false, JniApi.startGrabbing(simulator, EGrabStrategy.SEQUENTIAL), "no grabbing before open");
        Check.equal(1, LOG.count("[JNI] The stream point check is null."), "before open logged");
        Check.equal(false, JniApi.isOpen(simulator), "the simulator is not open yet");
        Check.equal(true, JniApi.open(simulator), "the simulator is opened");
        Check.equal(true, JniApi.isOpen(simulator), "the simulator is open");
        Check.equal(true, grabsOneFrame(simulator), "the first open's stream source grabs");
        Check.equal(true, JniApi.close(simulator), "close");
        Check.equal(false, JniApi.isOpen(simulator), "closed");
        LOG.mark();
        Check.equal(false, JniApi.startGrabbing(simulator, EGrabStrategy.SEQUENTIAL), "a closed camera grabs nothing");
        Check.equal(0, LOG.count("[JNI] The stream point check is null."), "the stream source stays after close");
        Check.equal(true, JniApi.open(simulator), "opened again");
        Check.equal(true, grabsOneFrame(simulator), "the second open's stream source grabs");
    }

    private static boolean grabsOneFrame(long handle) {
        if (!JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL)) {
            return false;
        }
        final FrameData frame = new FrameData();
        final boolean got = JniApi.getFrame(handle, frame, WAIT_MS) && frame.valid;
        return JniApi.stopGrabbing(handle) && got;
    }

    private static void configurationFile(long simulator) throws IOException {
        final File saved = File.createTempFile("jnicfg", ".xml");
        final File edited = File.createTempFile("jnicfg-edited", ".xml");
        try {
            Check.equal(true, JniApi.saveDeviceCfg(simulator, saved.getPath()), "saveDeviceCfg to a temporary file");
            final String text = new String(Files.readAllBytes(saved.toPath()), StandardCharsets.UTF_8);
            Check.that(text.contains("<Width>"), "the saved file holds the features: " + text.length() + " bytes");

            final ArrayList<String> restored = new ArrayList<>(Arrays.asList("kept"));
            Check.equal(true, JniApi.loadDeviceCfg(simulator, saved.getPath(), restored), "loadDeviceCfg of it");
            Check.equal(Arrays.asList("kept"), restored, "a whole restore adds nothing to the list");

            // a value the camera refuses: the load goes on and names the feature
            Files.write(edited.toPath(),
                text.replaceFirst("<Width>[^<]*</Width>", "<Width>99999999</Width>").getBytes(StandardCharsets.UTF_8));
            final ArrayList<String> failed = new ArrayList<>(Arrays.asList("kept"));
            Check.equal(true, JniApi.loadDeviceCfg(simulator, edited.getPath(), failed), "loadDeviceCfg, a value refused");
            Check.equal(Arrays.asList("kept", "Width"), failed, "the camera's texts come after the list's entries");

            final ArrayList<String> untouched = new ArrayList<>(Arrays.asList("kept"));
            Check.equal(false, JniApi.loadDeviceCfg(simulator, saved.getPath() + ".missing", untouched),
                "loadDeviceCfg of a missing file");
            Check.equal(Arrays.asList("kept"), untouched, "a failed load leaves the list");
            LOG.mark();
            Check.equal(false, JniApi.saveDeviceCfg(simulator, ""), "saveDeviceCfg of an empty name");
            Check.equal(1, LOG.count("[JNI] The pXmlFile is null."), "the empty name logged");
        } finally {
            saved.delete();
            edited.delete();
        }
    }
}
