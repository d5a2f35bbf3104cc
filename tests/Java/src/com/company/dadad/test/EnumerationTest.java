package com.company.dadad.test;

import com.company.dadad.enumeration.EBayerDemosaic;
import com.company.dadad.enumeration.ECameraAccessPermission;
import com.company.dadad.enumeration.ECameraType;
import com.company.dadad.enumeration.EConnectStatus;
import com.company.dadad.enumeration.EGrabStrategy;
import com.company.dadad.enumeration.EImageOutFormat;
import com.company.dadad.enumeration.EInterfaceType;
import com.company.dadad.enumeration.EMsgEventID;
import com.company.dadad.enumeration.EPayloadType;
import com.company.dadad.enumeration.EPixelType;
import com.company.dadad.enumeration.EStreamEvent;
import com.company.dadad.impl.CameraImpl;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The enumerations both ways, as a table of every code they name: getEnumByValue of the code gives the constant of
 * that name, whose getValue gives the code. Closed enumerations give null for a code they lack; the open sets give
 * an object for every code, which keeps its value.
 */
public final class EnumerationTest {
    private static final class Row {
        final Class<?> type;
        final int code;
        final String name;

        Row(Class<?> type, int code, String name) {
            this.type = type;
            this.code = code;
            this.name = name;
        }
    }

    private static final List<Row> ROWS = new ArrayList<>();

    private static void row(Class<?> type, int code, String name) {
        ROWS.add(new Row(type, code, name));
    }

    static {
        row(EInterfaceType.class, 0, "GIGE");
        row(EInterfaceType.class, 1, "USB3");
        row(EInterfaceType.class, 2, "CL");
        row(EInterfaceType.class, 3, "PCIE");
        row(EInterfaceType.class, 5, "GENTL");
        row(EInterfaceType.class, 255, "ALL");
        row(ECameraType.class, 0, "GIGE");
        row(ECameraType.class, 1, "U3V");
        row(ECameraType.class, 2, "CL");
        row(ECameraType.class, 3, "PCIE");
        row(ECameraType.class, 5, "GENTL");
        row(ECameraType.class, 255, "UNDEFINED");
        row(EGrabStrategy.class, 0, "SEQUENTIAL");
        row(EGrabStrategy.class, 1, "LATEST_IMAGE");
        row(EGrabStrategy.class, 2, "UPCOMING_IMAGE");
        row(EGrabStrategy.class, 3, "DROP_LATEST_IMAGE");
        row(EGrabStrategy.class, 4, "UNDEFINED");
        row(EImageOutFormat.class, 0, "RAW");
        row(EImageOutFormat.class, 1, "BGR24");
        row(EImageOutFormat.class, 2, "RGB24");
        row(EImageOutFormat.class, 3, "MONO8");
        row(EImageOutFormat.class, 4, "BGRA32");
        row(EImageOutFormat.class, 255, "UNDEFINED");
        row(EBayerDemosaic.class, 0, "BILINEAR");
        row(EBayerDemosaic.class, 1, "NEAREST");
        row(EBayerDemosaic.class, 2, "EDGE_AWARE");
        row(ECameraAccessPermission.class, 0, "OPEN");
        row(ECameraAccessPermission.class, 1, "EXCLUSIVE");
        row(ECameraAccessPermission.class, 2, "CONTROL");
        row(ECameraAccessPermission.class, 3, "CONTROL_WITH_SWITCHOVER");
        row(ECameraAccessPermission.class, 254, "UNREACHABLE");
        row(ECameraAccessPermission.class, 255, "UNDEFINED");
        row(EConnectStatus.class, 0, "OFFLINE");
        row(EConnectStatus.class, 1, "ONLINE");
        row(EStreamEvent.class, 1, "FRAME_DELIVERED");
        row(EStreamEvent.class, 2, "FRAME_OVERWRITTEN");
        row(EStreamEvent.class, 3, "PACKET_LOST");
        row(EStreamEvent.class, 4, "IMAGE_ERROR");
        row(EStreamEvent.class, 5, "CHANNEL_ERROR");
        row(EStreamEvent.class, 6, "TOO_MANY_CONSECUTIVE_RESENDS");
        row(EStreamEvent.class, 7, "TOO_MANY_LOST_PACKET");
        row(EStreamEvent.class, 8, "TOO_MANY_RESEND_REQUEST_RETRY_BY_PACKET");
        row(CameraImpl.EParameterNodeType.class, 0, "INT");
        row(CameraImpl.EParameterNodeType.class, 1, "DOUBLE");
        row(CameraImpl.EParameterNodeType.class, 2, "ENUM");
        row(CameraImpl.EParameterNodeType.class, 3, "BOOL");
        row(CameraImpl.EParameterNodeType.class, 4, "STRING");
        row(CameraImpl.EParameterNodeType.class, 5, "CMD");
        row(EPixelType.class, -1, "UNDEFINED");
        row(EPixelType.class, 0x01010037, "MONO1P");
        row(EPixelType.class, 0x01020038, "MONO2P");
        row(EPixelType.class, 0x01040039, "MONO4P");
        row(EPixelType.class, 0x01080001, "MONO8");
        row(EPixelType.class, 0x01100003, "MONO10");
        row(EPixelType.class, 0x010C0004, "MONO10_PACKED");
        row(EPixelType.class, 0x01100005, "MONO12");
        row(EPixelType.class, 0x010C0006, "MONO12_PACKED");
        row(EPixelType.class, 0x01100007, "MONO16");
        row(EPixelType.class, 0x012000FF, "MONO1C");
        row(EPixelType.class, 0x01080008, "BAYER_GR8");
        row(EPixelType.class, 0x01080009, "BAYER_RG8");
        row(EPixelType.class, 0x0108000A, "BAYER_GB8");
        row(EPixelType.class, 0x0108000B, "BAYER_BG8");
        row(EPixelType.class, 0x0110000C, "BAYER_GR10");
        row(EPixelType.class, 0x0110000D, "BAYER_RG10");
        row(EPixelType.class, 0x0110000E, "BAYER_GB10");
        row(EPixelType.class, 0x0110000F, "BAYER_BG10");
        row(EPixelType.class, 0x01100010, "BAYER_GR12");
        row(EPixelType.class, 0x01100011, "BAYER_RG12");
        row(EPixelType.class, 0x01100012, "BAYER_GB12");
        row(EPixelType.class, 0x01100013, "BAYER_BG12");
        row(EPixelType.class, 0x010C0026, "BAYER_GR10_PACKED");
        row(EPixelType.class, 0x010C0027, "BAYER_RG10_PACKED");
        row(EPixelType.class, 0x010C0028, "BAYER_GB10_PACKED");
        row(EPixelType.class, 0x010C0029, "BAYER_BG10_PACKED");
        row(EPixelType.class, 0x010C002A, "BAYER_GR12_PACKED");
        row(EPixelType.class, 0x010C002B, "BAYER_RG12_PACKED");
        row(EPixelType.class, 0x010C002C, "BAYER_GB12_PACKED");
        row(EPixelType.class, 0x010C002D, "BAYER_BG12_PACKED");
        row(EPixelType.class, 0x02180014, "RGB8");
        row(EPixelType.class, 0x02180015, "BGR8");
        row(EPixelType.class, 0x02200017, "BGRA8");
        row(EPixelType.class, 0x020C001E, "YUV411_8_UYYVYY");
        row(EPixelType.class, 0x0210001F, "YUV422_8_UYVY");
        row(EPixelType.class, 0x02180020, "YUV8_UYV");
        row(EPixelType.class, 0x02100032, "YUV422_8");
        row(EPayloadType.class, 0x0001, "IMAGE");
        row(EPayloadType.class, 0x0002, "RAW_DATA");
        row(EPayloadType.class, 0x0003, "FILE");
        row(EPayloadType.class, 0x0004, "CHUNK_DATA");
        row(EPayloadType.class, 0x0005, "EXTENDED_CHUNK_DATA");
        row(EPayloadType.class, 0x0006, "JPEG");
        row(EPayloadType.class, 0x0007, "JPEG2000");
        row(EPayloadType.class, 0x0008, "H264");
        row(EPayloadType.class, 0x0009, "MULTI_ZONE_IMAGE");
        row(EPayloadType.class, 0x8001, "UNDEFINED");
        row(EMsgEventID.class, 0x0000, "TRIGGER");
        row(EMsgEventID.class, 0x0001, "START_OF_EXPOSURE");
        row(EMsgEventID.class, 0x0002, "END_OF_EXPOSURE");
        row(EMsgEventID.class, 0x0003, "START_OF_TRANSFER");
        row(EMsgEventID.class, 0x0004, "END_OF_TRANSFER");
        row(EMsgEventID.class, 0x0005, "PRIMARY_APP_SWITCH");
        row(EMsgEventID.class, 0x0006, "LINK_SPEED_CHANGE");
        row(EMsgEventID.class, 0x0007, "ACTION_LATE");
    }

    /** Codes a closed enumeration lacks. */
    private static final Object[][] UNKNOWN = {
        {EInterfaceType.class, new int[] {4, -1, 256}},
        {ECameraType.class, new int[] {4, -1}},
        {EGrabStrategy.class, new int[] {5, -1}},
        {EImageOutFormat.class, new int[] {5, 254}},
        {EBayerDemosaic.class, new int[] {3, -1}},
        {ECameraAccessPermission.class, new int[] {4, 253}},
        {EConnectStatus.class, new int[] {2, -1}},
        {EStreamEvent.class, new int[] {0, 9}},
        {CameraImpl.EParameterNodeType.class, new int[] {6, -1}},
    };

    /** Codes the open sets do not name, among them the simulator's event ids. */
    private static final Object[][] UNNAMED = {
        {EPixelType.class, new int[] {0, 0x01080099, 0x7FFFFFFF}},
        {EPayloadType.class, new int[] {0, 0x000A, 0x4001}},
        {EMsgEventID.class, new int[] {0x9000, 0x9001, 0xFFFF}},
    };

    private EnumerationTest() {}

    public static void main(String[] args) throws Exception {
        for (Row row : ROWS) {
            final String what = row.type.getSimpleName() + " " + row.name + " (" + row.code + ")";
            final Object constant = row.type.getField(row.name).get(null);
            Check.equal(row.code, value(constant), what + ": getValue");
            Check.that(byValue(row.type, row.code) == constant, what + ": getEnumByValue gives the constant");
        }
        for (Object[] entry : UNKNOWN) {
            final Class<?> type = (Class<?>) entry[0];
            for (int code : (int[]) entry[1]) {
                Check.equal(null, byValue(type, code), type.getSimpleName() + " of the unknown code " + code);
            }
        }
        for (Object[] entry : UNNAMED) {
            final Class<?> type = (Class<?>) entry[0];
            for (int code : (int[]) entry[1]) {
                final String what = type.getSimpleName() + " of the unnamed code " + code;
                final Object made = byValue(type, code);
                Check.that(made != null, what + " is an object");
                if (made == null) {
                    continue;
                }
                Check.equal(code, value(made), what + " keeps its value");
                Check.equal(null, type.getMethod("name").invoke(made), what + " has no name");
                Check.equal(made, byValue(type, code), what + " equals another of its code");
                Check.equal(String.format("0x%08X", code), made.toString(), what + " reads as its code");
            }
        }
        everyConstantIsInTheTable();
        Check.finish();
    }

    /** So that a constant added without its row, or left out of an open set's index, fails here. */
    private static void everyConstantIsInTheTable() throws Exception {
        final Set<String> listed = new HashSet<>();
        final Set<Class<?>> types = new HashSet<>();
        for (Row row : ROWS) {
            listed.add(row.type.getName() + "." + row.name);
            types.add(row.type);
        }
        for (Class<?> type : types) {
            for (Field field : type.getDeclaredFields()) {
                final int modifiers = field.getModifiers();
                if (Modifier.isPublic(modifiers) && Modifier.isStatic(modifiers) && field.getType() == type) {
                    Check.that(listed.contains(type.getName() + "." + field.getName()),
                               type.getSimpleName() + "." + field.getName() + " is in the table");
                }
            }
        }
    }

    private static Object byValue(Class<?> type, int code) throws Exception {
        final Method method = type.getMethod("getEnumByValue", int.class);
        return method.invoke(null, code);
    }

    private static int value(Object constant) throws Exception {
        return (Integer) constant.getClass().getMethod("getValue").invoke(constant);
    }
}
