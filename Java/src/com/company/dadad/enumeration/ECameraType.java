package com.company.dadad.enumeration;

/** Transport of a camera; UNDEFINED is what a camera the library no longer knows reports. */
public enum ECameraType {
    GIGE(0),
    U3V(1),
    CL(2),
    PCIE(3),
    GENTL(5),
    UNDEFINED(255);

    private static final ECameraType[] CONSTANTS = values();
    private final int value;

    ECameraType(int value) {
        this.value = value;
    }

    /** The library's code of this constant. */
    public int getValue() {
        return value;
    }

    /** The constant of a library code; null for a code this enumeration does not know. */
    public static ECameraType getEnumByValue(int value) {
        for (ECameraType constant : CONSTANTS) {
            if (constant.value == value) {
                return constant;
            }
        }
        return null;
    }
}
