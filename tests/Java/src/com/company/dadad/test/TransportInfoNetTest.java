package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import com.company.dadad.enumeration.ECameraAccessPermission;
import com.company.dadad.impl.JniApi;
import com.company.dadad.internal.impl.JniInternalApi;
import java.lang.reflect.Method;
import java.net.NetworkInterface;
import java.util.Arrays;

/**
 * The transport information natives in a network of their own, with the fake camera and the simulator: the
 * cameras' and cards' addresses against the network's, the USB3 Vision natives refused on a GigE Vision handle,
 * and the simulator moved to another address by a forced IP with mask and gateway taken from its card.
 */
public final class TransportInfoNetTest {
    private static final LibraryLog LOG = new LibraryLog();

    private TransportInfoNetTest() {}

    public static void main(String[] args) throws Exception {
        NativeLibrary.load();
        final TestCameras cameras = TestCameras.enumerate();
        final long fake = cameras.handleOf(TestCameras.fakeCameraSerial());
        final long simulator = cameras.handleOf(TestCameras.simulatorSerial());
        Check.notEqual(0L, fake, "a handle of the fake camera");
        Check.notEqual(0L, simulator, "a handle of the simulator");

        addressesAreTheNetworks(fake, "TESTNET_CAMERA_IPS", "TESTNET_HOST_IPS", "TESTNET_HOST_CARDS");
        addressesAreTheNetworks(simulator, "TESTNET_SIM_IPS", "TESTNET_SIM_HOST_IPS", "TESTNET_SIM_HOST_CARDS");
        simulatorDetails(simulator);
        usbNativesAreRefused(simulator);
        forcedAddressMovesTheSimulator(simulator);

        JniApi.destroyCameraHandle(fake);
        Check.finish();
    }

    private static String first(String variable) {
        final String[] values = TestCameras.serials(variable);
        return values.length > 0 ? values[0] : "";
    }

    private static String macText(byte[] mac) {
        final StringBuilder text = new StringBuilder();
        for (int i = 0; mac != null && i < mac.length; ++i) {
            text.append(i == 0 ? "" : ":").append(String.format("%02x", mac[i] & 0xFF));
        }
        return text.toString();
    }

    private static void addressesAreTheNetworks(long handle, String cameraIps, String hostIps, String hostCards)
        throws Exception {
        final String what = JniApi.getSerialNumber(handle);
        Check.equal(first(cameraIps), JniApi.getGigECameraIpAddress(handle), what + " camera address");
        Check.equal(first(hostIps), JniApi.getGigEInterfaceIpAddress(handle), what + " card address");
        final NetworkInterface card = NetworkInterface.getByName(first(hostCards));
        Check.that(card != null, what + " card " + first(hostCards) + " is seen by Java");
        if (card != null) {
            Check.equal(macText(card.getHardwareAddress()), JniApi.getGigEInterfaceMacAddress(handle),
                what + " card MAC");
        }
        final String mask = JniApi.getGigEInterfaceSubnetMask(handle);
        Check.equal("255.255.255.0", mask, what + " card mask");
        Check.that(JniApi.getGigEInterfaceDescription(handle) != null, what + " card description");
        Check.that(JniApi.getGigEInterfaceGateway(handle) != null, what + " card gateway");
        final String mac = JniApi.getGigECameraMacAddress(handle);
        Check.that(mac != null && mac.matches("([0-9a-f]{2}:){5}[0-9a-f]{2}"), what + " camera MAC " + mac);
    }

    private static void simulatorDetails(long simulator) {
        final String version = JniApi.getGigECameraProtocolVersion(simulator);
        Check.that(version != null && !version.isEmpty(), "protocol version " + version);
        final String configuration = JniApi.getGigECameraIPConfiguration(simulator);
        Check.that(configuration != null && !configuration.isEmpty(), "IP configuration " + configuration);
        Check.notEqual(0, JniApi.getGigECameraIpConfigOptions(simulator), "IP configuration options");
        Check.notEqual(0, JniApi.getGigECameraIpConfigCurrent(simulator), "IP configuration current");
        Check.equal(ECameraAccessPermission.OPEN, JniApi.getGigECameraAccessPermission(simulator), "before open");
        Check.equal(true, JniApi.open(simulator), "open");
        Check.equal(ECameraAccessPermission.CONTROL, JniApi.getGigECameraAccessPermission(simulator), "opened");
        Check.equal(JniApi.getGigEInterfaceSubnetMask(simulator), JniApi.getGigECameraSubnetMask(simulator),
            "the simulator's mask is its card's");
        // the bootstrap registers' MAC, high and low word
        final byte[] registers = new byte[8];
        Check.equal(8, JniInternalApi.readMemory(simulator, 0x0008, registers, 8), "the MAC registers");
        Check.equal(macText(Arrays.copyOfRange(registers, 2, 8)), JniApi.getGigECameraMacAddress(simulator),
            "the camera MAC is its registers'");
        Check.equal(true, JniApi.setGigECameraAnswerTimeout(simulator, 3000), "answer timeout 3000");
        for (int refused : new int[] {65536, 70000, -1}) {
            LOG.mark();
            Check.equal(false, JniApi.setGigECameraAnswerTimeout(simulator, refused), "answer timeout " + refused);
            Check.equal(1, LOG.count("[JNI] The answer timeout [" + refused + "] is not expected"),
                "answer timeout " + refused + " logged");
        }
        Check.equal(true, JniApi.close(simulator), "close");
    }

    private static void usbNativesAreRefused(long simulator) {
        int called = 0;
        for (Method method : EveryNative.natives(EveryNative.PUBLIC_CLASS)) {
            if (!method.getName().contains("Usb")) {
                continue;
            }
            LOG.mark();
            Check.equal(EveryNative.FAILURE, EveryNative.call(method, simulator), "GigE handle: " + method.getName());
            Check.equal(1, LOG.count("[JNI] Camera type is not u3v"), "logged: " + method.getName());
            ++called;
        }
        Check.equal(19, called, "USB3 Vision natives called");
    }

    private static void forcedAddressMovesTheSimulator(long simulator) {
        final String serial = TestCameras.simulatorSerial();
        final String old = JniApi.getGigECameraIpAddress(simulator);
        final String mask = JniApi.getGigEInterfaceSubnetMask(simulator);
        final String gateway = JniApi.getGigEInterfaceGateway(simulator);
        final String moved = old.substring(0, old.lastIndexOf('.') + 1) + "200";
        Check.notEqual(old, moved, "another address");
        Check.equal(true, JniApi.forceGigECameraIpAddress(simulator, moved, "", ""), "force " + moved);
        JniApi.destroyCameraHandle(simulator);
        final long again = TestCameras.enumerate().handleOf(serial);
        Check.notEqual(0L, again, "the simulator is found after the force");
        Check.equal(moved, JniApi.getGigECameraIpAddress(again), "the simulator's new address");
        Check.equal(mask, JniApi.getGigECameraSubnetMask(again), "its mask is the card's");
        Check.equal(gateway, JniApi.getGigECameraGateway(again), "its gateway is the card's");
        JniApi.destroyCameraHandle(again);
    }
}
