package com.company.dadad.enumeration;

import java.util.HashMap;
import java.util.Map;

/**
 * Pixel format of a frame, by its GenICam pixel format code.
 * The codes are an open set: getEnumByValue gives an object for every code, the named constant for a known
 * one, so that no code reaches Java as null; objects of one code are equal.
 */
public final class EPixelType {
    public static final EPixelType UNDEFINED = new EPixelType(-1, "UNDEFINED");
    public static final EPixelType MONO1P = new EPixelType(0x01010037, "MONO1P");
    public static final EPixelType MONO2P = new EPixelType(0x01020038, "MONO2P");
    public static final EPixelType MONO4P = new EPixelType(0x01040039, "MONO4P");
    public static final EPixelType MONO8 = new EPixelType(0x01080001, "MONO8");
    public static final EPixelType MONO10 = new EPixelType(0x01100003, "MONO10");
    public static final EPixelType MONO10_PACKED = new EPixelType(0x010C0004, "MONO10_PACKED");
    public static final EPixelType MONO12 = new EPixelType(0x01100005, "MONO12");
    public static final EPixelType MONO12_PACKED = new EPixelType(0x010C0006, "MONO12_PACKED");
    public static final EPixelType MONO16 = new EPixelType(0x01100007, "MONO16");
    public static final EPixelType MONO1C = new EPixelType(0x012000FF, "MONO1C");
    public static final EPixelType BAYER_GR8 = new EPixelType(0x01080008, "BAYER_GR8");
    public static final EPixelType BAYER_RG8 = new EPixelType(0x01080009, "BAYER_RG8");
    public static final EPixelType BAYER_GB8 = new EPixelType(0x0108000A, "BAYER_GB8");
    public static final EPixelType BAYER_BG8 = new EPixelType(0x0108000B, "BAYER_BG8");
    public static final EPixelType BAYER_GR10 = new EPixelType(0x0110000C, "BAYER_GR10");
    public static final EPixelType BAYER_RG10 = new EPixelType(0x0110000D, "BAYER_RG10");
    public static final EPixelType BAYER_GB10 = new EPixelType(0x0110000E, "BAYER_GB10");
    public static final EPixelType BAYER_BG10 = new EPixelType(0x0110000F, "BAYER_BG10");
    public static final EPixelType BAYER_GR12 = new EPixelType(0x01100010, "BAYER_GR12");
    public static final EPixelType BAYER_RG12 = new EPixelType(0x01100011, "BAYER_RG12");
    public static final EPixelType BAYER_GB12 = new EPixelType(0x01100012, "BAYER_GB12");
    public static final EPixelType BAYER_BG12 = new EPixelType(0x01100013, "BAYER_BG12");
    public static final EPixelType BAYER_GR10_PACKED = new EPixelType(0x010C0026, "BAYER_GR10_PACKED");
    public static final EPixelType BAYER_RG10_PACKED = new EPixelType(0x010C0027, "BAYER_RG10_PACKED");
    public static final EPixelType BAYER_GB10_PACKED = new EPixelType(0x010C0028, "BAYER_GB10_PACKED");
    public static final EPixelType BAYER_BG10_PACKED = new EPixelType(0x010C0029, "BAYER_BG10_PACKED");
    public static final EPixelType BAYER_GR12_PACKED = new EPixelType(0x010C002A, "BAYER_GR12_PACKED");
    public static final EPixelType BAYER_RG12_PACKED = new EPixelType(0x010C002B, "BAYER_RG12_PACKED");
    public static final EPixelType BAYER_GB12_PACKED = new EPixelType(0x010C002C, "BAYER_GB12_PACKED");
    public static final EPixelType BAYER_BG12_PACKED = new EPixelType(0x010C002D, "BAYER_BG12_PACKED");
    public static final EPixelType RGB8 = new EPixelType(0x02180014, "RGB8");
    public static final EPixelType BGR8 = new EPixelType(0x02180015, "BGR8");
    public static final EPixelType BGRA8 = new EPixelType(0x02200017, "BGRA8");
    public static final EPixelType YUV411_8_UYYVYY = new EPixelType(0x020C001E, "YUV411_8_UYYVYY");
    public static final EPixelType YUV422_8_UYVY = new EPixelType(0x0210001F, "YUV422_8_UYVY");
    public static final EPixelType YUV8_UYV = new EPixelType(0x02180020, "YUV8_UYV");
    public static final EPixelType YUV422_8 = new EPixelType(0x02100032, "YUV422_8");

    private static final Map<Integer, EPixelType> NAMED = new HashMap<>();

    static {
        for (EPixelType constant : new EPixelType[] {
                UNDEFINED, MONO1P, MONO2P, MONO4P, MONO8, MONO10, MONO10_PACKED, MONO12, MONO12_PACKED,
                MONO16, MONO1C, BAYER_GR8, BAYER_RG8, BAYER_GB8, BAYER_BG8, BAYER_GR10, BAYER_RG10,
                BAYER_GB10, BAYER_BG10, BAYER_GR12, BAYER_RG12, BAYER_GB12, BAYER_BG12, BAYER_GR10_PACKED,
                BAYER_RG10_PACKED, BAYER_GB10_PACKED, BAYER_BG10_PACKED, BAYER_GR12_PACKED, BAYER_RG12_PACKED,
                BAYER_GB12_PACKED, BAYER_BG12_PACKED, RGB8, BGR8, BGRA8, YUV411_8_UYYVYY, YUV422_8_UYVY,
                YUV8_UYV, YUV422_8
            }) {
            NAMED.put(constant.value, constant);
        }
    }

    private final int value;
    private final String name;

    private EPixelType(int value, String name) {
        this.value = value;
        this.name = name;
    }

    /** The library's code. */
    public int getValue() {
        return value;
    }

    /** The name of a named constant; null for a code without one. */
    public String name() {
        return name;
    }

    /** The named constant of a known code, otherwise a new object carrying the code; never null. */
    public static EPixelType getEnumByValue(int value) {
        EPixelType named = NAMED.get(value);
        return named != null ? named : new EPixelType(value, null);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof EPixelType && ((EPixelType) other).value == value;
    }

    @Override
    public int hashCode() {
        return Integer.hashCode(value);
    }

    @Override
    public String toString() {
        return name != null ? name : String.format("0x%08X", value);
    }
}
