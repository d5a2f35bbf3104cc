package com.company.dadad.enumeration;

import java.util.HashMap;
import java.util.Map;

/**
 * Payload type of a frame as its transport gave it, or inside a chunk payload the kind of one chunk record; UNDEFINED when the buffer did not say.
 * The codes are an open set: getEnumByValue gives an object for every code, the named constant for a known
 * one, so that no code reaches Java as null; objects of one code are equal.
 */
public final class EPayloadType {
    public static final EPayloadType IMAGE = new EPayloadType(0x0001, "IMAGE");
    public static final EPayloadType RAW_DATA = new EPayloadType(0x0002, "RAW_DATA");
    public static final EPayloadType FILE = new EPayloadType(0x0003, "FILE");
    public static final EPayloadType CHUNK_DATA = new EPayloadType(0x0004, "CHUNK_DATA");
    public static final EPayloadType EXTENDED_CHUNK_DATA = new EPayloadType(0x0005, "EXTENDED_CHUNK_DATA");
    public static final EPayloadType JPEG = new EPayloadType(0x0006, "JPEG");
    public static final EPayloadType JPEG2000 = new EPayloadType(0x0007, "JPEG2000");
    public static final EPayloadType H264 = new EPayloadType(0x0008, "H264");
    public static final EPayloadType MULTI_ZONE_IMAGE = new EPayloadType(0x0009, "MULTI_ZONE_IMAGE");
    public static final EPayloadType UNDEFINED = new EPayloadType(0x8001, "UNDEFINED");

    private static final Map<Integer, EPayloadType> NAMED = new HashMap<>();

    static {
        for (EPayloadType constant : new EPayloadType[] {
                IMAGE, RAW_DATA, FILE, CHUNK_DATA, EXTENDED_CHUNK_DATA, JPEG, JPEG2000, H264,
                MULTI_ZONE_IMAGE, UNDEFINED
            }) {
            NAMED.put(constant.value, constant);
        }
    }

    private final int value;
    private final String name;

    private EPayloadType(int value, String name) {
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
    public static EPayloadType getEnumByValue(int value) {
        EPayloadType named = NAMED.get(value);
        return named != null ? named : new EPayloadType(value, null);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof EPayloadType && ((EPayloadType) other).value == value;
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
