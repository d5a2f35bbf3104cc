package com.company.dadad.enumeration;

/** Kinds of interface through which a camera is reached; ALL asks discovery for every kind. */
public enum EInterfaceType {
    GIGE(0),
    USB3(1),
    CL(2),
    PCIE(3),
    GENTL(5),
    ALL(255);

    private static final EInterfaceType[] CONSTANTS = values();
    private final int value;

    EInterfaceType(int value) {
        this.value = value;
    }

    /** The library's code of this constant. */
    public int getValue() {
        return value;
    }

    /** The constant of a library code; null for a code this enumeration does not know. */
    public static EInterfaceType getEnumByValue(int value) {
        for (EInterfaceType constant : CONSTANTS) {
            if (constant.value == value) {
                return constant;
            }
        }
        return null;
    }
}
