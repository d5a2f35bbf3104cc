package com.company.dadad.enumeration;

/** Method by which a Bayer image is turned into colour. */
public enum EBayerDemosaic {
    BILINEAR(0),
    NEAREST(1),
    EDGE_AWARE(2);

    private static final EBayerDemosaic[] CONSTANTS = values();
    private final int value;

    EBayerDemosaic(int value) {
        this.value = value;
    }

    /** The library's code of this constant. */
    public int getValue() {
        return value;
    }

    /** The constant of a library code; null for a code this enumeration does not know. */
    public static EBayerDemosaic getEnumByValue(int value) {
        for (EBayerDemosaic constant : CONSTANTS) {
            if (constant.value == value) {
                return constant;
            }
        }
        return null;
    }
}
