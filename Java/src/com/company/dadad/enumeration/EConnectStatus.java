package com.company.dadad.enumeration;

/** A camera stopped answering (OFFLINE) or answers again (ONLINE). */
public enum EConnectStatus {
    OFFLINE(0),
    ONLINE(1);

    private static final EConnectStatus[] CONSTANTS = values();
    private final int value;

    EConnectStatus(int value) {
        this.value = value;
    }

    /** The library's code of this constant. */
    public int getValue() {
        return value;
    }

    /** The constant of a library code; null for a code this enumeration does not know. */
    public static EConnectStatus getEnumByValue(int value) {
        for (EConnectStatus constant : CONSTANTS) {
            if (constant.value == value) {
                return constant;
            }
        }
        return null;
    }
}
