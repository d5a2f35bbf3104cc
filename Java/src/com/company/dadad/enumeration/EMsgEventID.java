package com.company.dadad.enumeration;

import java.util.HashMap;
import java.util.Map;

/**
 * Event identifier of a message-channel event; codes from 0x9000 on are the camera maker's own.
 * The codes are an open set: getEnumByValue gives an object for every code, the named constant for a known
 * one, so that no code reaches Java as null; objects of one code are equal.
 */
public final class EMsgEventID {
    public static final EMsgEventID TRIGGER = new EMsgEventID(0x0000, "TRIGGER");
    public static final EMsgEventID START_OF_EXPOSURE = new EMsgEventID(0x0001, "START_OF_EXPOSURE");
    public static final EMsgEventID END_OF_EXPOSURE = new EMsgEventID(0x0002, "END_OF_EXPOSURE");
    public static final EMsgEventID START_OF_TRANSFER = new EMsgEventID(0x0003, "START_OF_TRANSFER");
    public static final EMsgEventID END_OF_TRANSFER = new EMsgEventID(0x0004, "END_OF_TRANSFER");
    public static final EMsgEventID PRIMARY_APP_SWITCH = new EMsgEventID(0x0005, "PRIMARY_APP_SWITCH");
    public static final EMsgEventID LINK_SPEED_CHANGE = new EMsgEventID(0x0006, "LINK_SPEED_CHANGE");
    public static final EMsgEventID ACTION_LATE = new EMsgEventID(0x0007, "ACTION_LATE");

    private static final Map<Integer, EMsgEventID> NAMED = new HashMap<>();

    static {
        for (EMsgEventID constant : new EMsgEventID[] {
                TRIGGER, START_OF_EXPOSURE, END_OF_EXPOSURE, START_OF_TRANSFER, END_OF_TRANSFER,
                PRIMARY_APP_SWITCH, LINK_SPEED_CHANGE, ACTION_LATE
            }) {
            NAMED.put(constant.value, constant);
        }
    }

    private final int value;
    private final String name;

    private EMsgEventID(int value, String name) {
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
    public static EMsgEventID getEnumByValue(int value) {
        EMsgEventID named = NAMED.get(value);
        return named != null ? named : new EMsgEventID(value, null);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof EMsgEventID && ((EMsgEventID) other).value == value;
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
