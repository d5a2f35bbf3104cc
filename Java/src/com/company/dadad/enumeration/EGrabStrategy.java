package com.company.dadad.enumeration;

/** Order in which the stream hands out frames. */
public enum EGrabStrategy {
    SEQUENTIAL(0),
    LATEST_IMAGE(1),
    UPCOMING_IMAGE(2),
    DROP_LATEST_IMAGE(3),
    UNDEFINED(4);

    private static final EGrabStrategy[] CONSTANTS = values();
    private final int value;

    EGrabStrategy(int value) {
        this.value = value;
    }

    /** The library's code of this constant. */
    public int getValue() {
        return value;
    }

    /** The constant of a library code; null for a code this enumeration does not know. */
    public static EGrabStrategy getEnumByValue(int value) {
        for (EGrabStrategy constant : CONSTANTS) {
            if (constant.value == value) {
                return constant;
            }
        }
        return null;
    }
}
