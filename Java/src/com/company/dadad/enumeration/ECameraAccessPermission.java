package com.company.dadad.enumeration;

/** Access to a camera: asked for at open, or held as a GigE Vision camera reports it. */
public enum ECameraAccessPermission {
    OPEN(0),
    EXCLUSIVE(1),
    CONTROL(2),
    CONTROL_WITH_SWITCHOVER(3),
    UNREACHABLE(254),
    UNDEFINED(255);

    private static final ECameraAccessPermission[] CONSTANTS = values();
    private final int value;

    ECameraAccessPermission(int value) {
        this.value = value;
    }

    /** The library's code of this constant. */
    public int getValue() {
        return value;
    }

    /** The constant of a library code; null for a code this enumeration does not know. */
    public static ECameraAccessPermission getEnumByValue(int value) {
        for (ECameraAccessPermission constant : CONSTANTS) {
            if (constant.value == value) {
                return constant;
            }
        }
        return null;
    }
}
