package com.company.dadad.enumeration;

/** Layout of the image bytes a frame carries into Java: the camera's own bytes (RAW, UNDEFINED) or a conversion. */
public enum EImageOutFormat {
    RAW(0),
    BGR24(1),
    RGB24(2),
    MONO8(3),
    BGRA32(4),
    UNDEFINED(255);

    private static final EImageOutFormat[] CONSTANTS = values();
    private final int value;

    EImageOutFormat(int value) {
        this.value = value;
    }

    /** The library's code of this constant. */
    public int getValue() {
        return value;
    }

    /** The constant of a library code; null for a code this enumeration does not know. */
    public static EImageOutFormat getEnumByValue(int value) {
        for (EImageOutFormat constant : CONSTANTS) {
            if (constant.value == value) {
                return constant;
            }
        }
        return null;
    }
}
