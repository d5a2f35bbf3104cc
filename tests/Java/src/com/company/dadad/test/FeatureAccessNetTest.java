package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import com.company.dadad.impl.CameraImpl.EParameterNodeType;
import com.company.dadad.impl.JniApi;
import com.company.dadad.internal.impl.JniInternalApi;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;

/**
 * The parameter, register and memory natives over the simulator of a network of its own (its features are
 * changed here): typed feature access by name into the caller's boxes and StringBuffers, the refusals, and raw
 * registers and memory against what the simulator serves. The first argument is the simulator's GenICam file.
 */
@SuppressWarnings("removal")
public final class FeatureAccessNetTest {
    private static final LibraryLog LOG = new LibraryLog();
    private static final long HEARTBEAT_TIMEOUT = 0x0938;
    private static final long MANUFACTURER_NAME = 0x48;
    private static final long FIRST_URL = 0x200;
    private static final long WIDTH_REGISTER = 0x10000;
    private static final long UNMAPPED = 0x7FFFFF00L;

    private FeatureAccessNetTest() {}

    public static void main(String[] args) throws Exception {
        NativeLibrary.load();
        final long handle = TestCameras.enumerate().handleOf(TestCameras.simulatorSerial());
        Check.notEqual(0L, handle, "a handle of the simulator");
        Check.equal(true, JniApi.open(handle), "open");

        integerFeature(handle);
        enumerationFeature(handle);
        otherTypes(handle);
        attributeQueries(handle);
        refusals(handle);
        sharedBoxesAreRefused(handle);

        registers(handle);
        memory(handle, Files.readAllBytes(Paths.get(args[0])));
        lengthsAreRefused(handle);

        JniApi.close(handle);
        JniApi.destroyCameraHandle(handle);
        Check.finish();
    }

    private static void integerFeature(long handle) {
        final Long min = new Long(-1L);
        final Long max = new Long(-1L);
        final Long inc = new Long(-1L);
        Check.equal(true, JniApi.intParamGetMinValue(handle, "Width", min), "Width minimum");
        Check.equal(16L, min, "Width minimum value");
        Check.equal(true, JniApi.intParamGetMaxValue(handle, "Width", max), "Width maximum");
        Check.that(max >= 640, "Width maximum value " + max);
        Check.equal(true, JniApi.intParamGetIncrement(handle, "Width", inc), "Width increment");
        Check.equal(4L, inc, "Width increment value");
        Check.equal(true, JniApi.intParamSetValue(handle, "Width", 320), "Width set");
        final Long width = new Long(-1L);
        Check.equal(true, JniApi.intParamGetValue(handle, "Width", width), "Width get");
        Check.equal(320L, width, "Width as set");
        Check.equal(false, JniApi.intParamSetValue(handle, "Width", 321), "Width off its increment");
        final Long again = new Long(-1L);
        JniApi.intParamGetValue(handle, "Width", again);
        Check.equal(320L, again, "a refused set leaves Width");
        JniApi.intParamSetValue(handle, "Width", 640);
    }

    private static void enumerationFeature(long handle) {
        final ArrayList<String> symbols = JniApi.enumParamGetEnumSymbolList(handle, "PixelFormat");
        Check.that(symbols != null && symbols.contains("Mono8") && symbols.contains("BGR8"),
            "PixelFormat symbols " + symbols);
        Check.equal(true, JniApi.enumParamSetValueSymbol(handle, "PixelFormat", "Mono8"), "PixelFormat set Mono8");
        final StringBuffer symbol = new StringBuffer("xx");
        Check.equal(true, JniApi.enumParamGetValueSymbol(handle, "PixelFormat", symbol), "PixelFormat symbol");
        Check.equal("Mono8", symbol.toString(), "the buffer holds exactly the symbol");
        final Integer value = new Integer(-1);
        Check.equal(true, JniApi.enumParamGetValue(handle, "PixelFormat", value), "PixelFormat value");
        Check.equal(0x01080001, value, "PixelFormat value of Mono8");
        final Integer bySymbol = new Integer(-1);
        Check.equal(true, JniApi.enumParamGetValueBySymbol(handle, "PixelFormat", "BGR8", bySymbol), "by symbol");
        Check.equal(0x02180015, bySymbol, "the value of BGR8");
        final StringBuffer byValue = new StringBuffer("xx");
        Check.equal(true, JniApi.enumParamGetSymbolByValue(handle, "PixelFormat", 0x01080009, byValue), "by value");
        Check.equal("BayerRG8", byValue.toString(), "the symbol of 0x01080009");
        Check.equal(true, JniApi.enumParamSetValue(handle, "PixelFormat", 0x01100003), "PixelFormat set by value");
        final StringBuffer now = new StringBuffer();
        JniApi.enumParamGetValueSymbol(handle, "PixelFormat", now);
        Check.equal("Mono10", now.toString(), "set by value");
        // sign-extended: no entry has every bit set
        Check.equal(false, JniApi.enumParamSetValue(handle, "PixelFormat", -1), "PixelFormat set -1");
        final StringBuffer kept = new StringBuffer("earlier");
        Check.equal(false, JniApi.enumParamGetSymbolByValue(handle, "PixelFormat", 12345, kept), "no such value");
        Check.equal("earlier", kept.toString(), "a failed read keeps the buffer's text");
        JniApi.enumParamSetValueSymbol(handle, "PixelFormat", "Mono8");
    }

    private static void otherTypes(long handle) {
        Check.equal(true, JniApi.doubleParamSetValue(handle, "ExposureTime", 2500.0), "ExposureTime set");
        final Double exposure = new Double(-1.0);
        Check.equal(true, JniApi.doubleParamGetValue(handle, "ExposureTime", exposure), "ExposureTime get");
        Check.that(Math.abs(exposure - 2500.0) < 1.0, "ExposureTime as set: " + exposure);
        final Double low = new Double(-1.0);
        final Double high = new Double(-1.0);
        Check.equal(true, JniApi.doubleParamGetMinValue(handle, "ExposureTime", low), "ExposureTime minimum");
        Check.equal(true, JniApi.doubleParamGetMaxValue(handle, "ExposureTime", high), "ExposureTime maximum");
        Check.that(low <= exposure && exposure <= high, "ExposureTime within " + low + " to " + high);

        for (boolean wanted : new boolean[] {true, false}) {
            Check.equal(true, JniApi.booleanParamSetValue(handle, "ReverseX", wanted), "ReverseX set " + wanted);
            final Boolean read = new Boolean(!wanted);
            Check.equal(true, JniApi.booleanParamGetValue(handle, "ReverseX", read), "ReverseX get");
            Check.equal(wanted, read, "ReverseX as set");
        }

        Check.equal(true, JniApi.stringParamSetValue(handle, "DeviceUserID", "java-user"), "DeviceUserID set");
        final StringBuffer user = new StringBuffer("xx");
        Check.equal(true, JniApi.stringParamGetValue(handle, "DeviceUserID", user), "DeviceUserID get");
        Check.equal("java-user", user.toString(), "the buffer holds exactly the value");

        Check.equal(true, JniApi.cmdParamCmdExecute(handle, "AcquisitionStart"), "AcquisitionStart");
        Check.equal(true, JniApi.cmdParamCmdExecute(handle, "AcquisitionStop"), "AcquisitionStop");
    }

    private static void attributeQueries(long handle) {
        // the queries are the node's, whatever type is named
        for (String feature : new String[] {"Width", "PixelFormat", "DeviceUserID", "AcquisitionStart", "Missing"}) {
            final boolean readable = JniApi.paramIsReadable(handle, EParameterNodeType.INT, feature);
            for (EParameterNodeType type : EParameterNodeType.values()) {
                Check.equal(readable, JniApi.paramIsReadable(handle, type, feature), feature + " readable as " + type);
            }
        }
        Check.equal(true, JniApi.paramIsAvailable(handle, EParameterNodeType.INT, "Width"), "Width available");
        Check.equal(true, JniApi.paramIsReadable(handle, EParameterNodeType.INT, "Width"), "Width readable");
        Check.equal(true, JniApi.paramIsWriteable(handle, EParameterNodeType.INT, "Width"), "Width writeable");
        Check.equal(true, JniApi.paramIsValid(handle, EParameterNodeType.INT, "Width"), "Width valid");
        Check.equal(false, JniApi.paramIsValid(handle, EParameterNodeType.INT, "Missing"), "Missing not valid");
        Check.equal(false, JniApi.paramIsWriteable(handle, EParameterNodeType.INT, "WidthMax"), "WidthMax read-only");
        LOG.mark();
        Check.equal(false, JniApi.paramIsReadable(handle, null, "Width"), "a null node type");
    }

    private static void refusals(long handle) {
        final Long box = new Long(7L);
        Check.equal(false, JniApi.intParamGetValue(handle, "Missing", box), "an unknown feature");
        Check.equal(7L, box, "the box of an unknown feature is unchanged");
        Check.equal(false, JniApi.intParamGetValue(handle, "PixelFormat", box), "an enumeration read as integer");
        Check.equal(7L, box, "the box of a wrong type is unchanged");
        final ArrayList<String> none = JniApi.enumParamGetEnumSymbolList(handle, "Missing");
        Check.that(none != null && none.isEmpty(), "an unknown feature has an empty symbol list: " + none);

        final String[][] logged = {
            {"empty name", "[JNI] The pParamName is null."},
            {"empty symbol", "[JNI] The pStr is null."},
            {"empty string value", "[JNI] The pStr is null."},
            {"null box", "[JNI] The value object is null."},
            {"null buffer", "[JNI] The value object is null."},
        };
        for (String[] row : logged) {
            LOG.mark();
            final boolean result;
            switch (row[0]) {
                case "empty name":
                    result = JniApi.intParamGetValue(handle, "", new Long(0L))
                        || JniApi.enumParamGetEnumSymbolList(handle, "") != null;
                    break;
                case "empty symbol":
                    result = JniApi.enumParamSetValueSymbol(handle, "PixelFormat", "");
                    break;
                case "empty string value":
                    result = JniApi.stringParamSetValue(handle, "DeviceUserID", "");
                    break;
                case "null box":
                    result = JniApi.intParamGetValue(handle, "Width", null);
                    break;
                default:
                    result = JniApi.stringParamGetValue(handle, "DeviceUserID", null);
                    break;
            }
            Check.equal(false, result, row[0] + " fails");
            Check.that(LOG.count(row[1]) >= 1, row[0] + " logged " + row[1]);
        }
        final StringBuffer user = new StringBuffer();
        JniApi.stringParamGetValue(handle, "DeviceUserID", user);
        Check.equal("java-user", user.toString(), "an empty value sets nothing");
    }

    /**
     * Boxes autoboxing hands out are shared by the whole virtual machine: writing one would change them all. The
     * checks compare primitives, since a corrupted cached box would make boxed comparisons agree.
     */
    private static void sharedBoxesAreRefused(long handle) {
        JniApi.booleanParamSetValue(handle, "ReverseX", true);
        LOG.mark();
        Check.that(!JniApi.booleanParamGetValue(handle, "ReverseX", Boolean.FALSE), "Boolean.FALSE refused");
        Check.that(!Boolean.FALSE.booleanValue(), "Boolean.FALSE stays false");
        Check.equal(1, LOG.count("[JNI] The value object is a shared instance, refused."), "the shared box logged");
        final Long zero = 0L;
        Check.that(!JniApi.intParamGetValue(handle, "Width", zero), "the cached Long 0 refused");
        final Long later = 0L;
        Check.that(later.longValue() == 0, "a later Long 0 reads 0, not " + later.longValue());
        Check.that(JniInternalApi.readReg(handle, HEARTBEAT_TIMEOUT, Long.valueOf(0L), 4) == 0, "readReg, cached Long");
        Check.that(Long.valueOf(0L).longValue() == 0, "Long 0 stays 0");
        final Integer one = 1;
        Check.that(!JniApi.enumParamGetValue(handle, "PixelFormat", one), "the cached Integer 1 refused");
        Check.that(Integer.valueOf(1).intValue() == 1, "Integer 1 stays 1");
        JniApi.booleanParamSetValue(handle, "ReverseX", false);
    }

    private static void registers(long handle) {
        final Long timeout = new Long(0L);
        Check.equal(4, JniInternalApi.readReg(handle, HEARTBEAT_TIMEOUT, timeout, 4), "readReg heartbeat time-out");
        Check.equal(0xB80B0000L, timeout, "3000 ms in the device's byte order");

        Check.equal(true, JniApi.intParamSetValue(handle, "Width", 640), "Width 640");
        final Long width = new Long(0L);
        Check.equal(4, JniInternalApi.readReg(handle, WIDTH_REGISTER, width, 4), "readReg Width");
        final long swapped = Integer.reverseBytes(320) & 0xFFFFFFFFL;
        Check.equal(4, JniInternalApi.writeReg(handle, WIDTH_REGISTER, swapped, 4), "writeReg Width");
        final Long back = new Long(0L);
        Check.equal(4, JniInternalApi.readReg(handle, WIDTH_REGISTER, back, 4), "readReg Width again");
        Check.equal(swapped, back, "the register round-trips");
        JniInternalApi.writeReg(handle, WIDTH_REGISTER, width, 4);

        final Long kept = new Long(99L);
        LOG.mark();
        Check.equal(0, JniInternalApi.readReg(handle, UNMAPPED, kept, 4), "readReg of an unmapped address");
        Check.equal(99L, kept, "a failed read leaves the box");
        Check.equal(1, LOG.count("[JNI] read register address  0x7FFFFF00 size 4 failed"), "the failed read logged");
    }

    private static void memory(long handle, byte[] xmlFile) {
        final byte[] name = new byte[32];
        Check.equal(32, JniInternalApi.readMemory(handle, MANUFACTURER_NAME, name, 32), "readMemory manufacturer");
        Check.equal(JniApi.getVendorName(handle), cText(name), "the manufacturer text");

        final byte[] url = new byte[512];
        Check.equal(512, JniInternalApi.readMemory(handle, FIRST_URL, url, 512), "readMemory first URL");
        final String[] parts = cText(url).split(";");
        Check.equal(3, parts.length, "the URL names the file, its address and size: " + cText(url));
        if (parts.length == 3) {
            final byte[] description = new byte[600];
            Check.equal(512, JniInternalApi.readMemory(handle, Long.parseLong(parts[1], 16), description, 512),
                "readMemory of the description");
            Check.equal(true, Arrays.equals(Arrays.copyOf(xmlFile, 512), Arrays.copyOf(description, 512)),
                "the description's first 512 bytes are the file's");
            Check.equal(true, Arrays.equals(new byte[88], Arrays.copyOfRange(description, 512, 600)),
                "nothing past the length is written");
        }

        final byte[] user = "memory-user".getBytes(StandardCharsets.US_ASCII);
        final byte[] padded = Arrays.copyOf(user, 16);
        Check.equal(16, JniInternalApi.writeMemory(handle, 0xE8, padded, 16), "writeMemory DeviceUserID");
        final byte[] back = new byte[16];
        Check.equal(16, JniInternalApi.readMemory(handle, 0xE8, back, 16), "readMemory DeviceUserID");
        Check.equal("memory-user", cText(back), "the memory round-trips");

        final byte[] kept = {1, 2, 3, 4};
        Check.equal(0, JniInternalApi.readMemory(handle, UNMAPPED, kept, 4), "readMemory of an unmapped address");
        Check.equal(true, Arrays.equals(new byte[] {1, 2, 3, 4}, kept), "a failed read leaves the array");
    }

    private static void lengthsAreRefused(long handle) {
        for (int length : new int[] {0, -1, 9}) {
            final Long box = new Long(5L);
            LOG.mark();
            Check.equal(0, JniInternalApi.readReg(handle, HEARTBEAT_TIMEOUT, box, length), "readReg length " + length);
            Check.equal(5L, box, "readReg length " + length + " leaves the box");
            Check.equal(0, JniInternalApi.writeReg(handle, WIDTH_REGISTER, 0, length), "writeReg length " + length);
            Check.equal(2, LOG.count(length == 0 ? "length is 0" : "length [" + length + "] is not expected"),
                "length " + length + " logged");
        }
        final Long width = new Long(0L);
        JniInternalApi.readReg(handle, WIDTH_REGISTER, width, 4);
        Check.equal(Integer.reverseBytes(640) & 0xFFFFFFFFL, width.longValue(), "no refused write reached the camera");
        for (int length : new int[] {0, -1, 5}) {
            final byte[] bytes = {1, 2, 3, 4};
            Check.equal(0, JniInternalApi.readMemory(handle, MANUFACTURER_NAME, bytes, length),
                "readMemory length " + length + " into 4 bytes");
            Check.equal(true, Arrays.equals(new byte[] {1, 2, 3, 4}, bytes), "the array is left, length " + length);
            Check.equal(0, JniInternalApi.writeMemory(handle, 0xE8, bytes, length), "writeMemory length " + length);
        }
        final byte[] user = new byte[16];
        JniInternalApi.readMemory(handle, 0xE8, user, 16);
        Check.equal("memory-user", cText(user), "no refused memory write reached the camera");
        LOG.mark();
        Check.equal(0, JniInternalApi.readMemory(handle, MANUFACTURER_NAME, null, 4), "a null array");
        Check.equal(1, LOG.count("[JNI] The byte array is null."), "the null array logged");
    }

    /** The text before the first zero byte. */
    private static String cText(byte[] bytes) {
        int end = 0;
        while (end < bytes.length && bytes[end] != 0) {
            ++end;
        }
        return new String(bytes, 0, end, StandardCharsets.UTF_8);
    }
}
