package com.company.dadad.enumeration;

/** What the transport reported about a frame or the stream. */
public enum EStreamEvent {
    FRAME_DELIVERED(1),
    FRAME_OVERWRITTEN(2),
    PACKET_LOST(3),
    IMAGE_ERROR(4),
    CHANNEL_ERROR(5),
    TOO_MANY_CONSECUTIVE_RESENDS(6),
    TOO_MANY_LOST_PACKET(7),
    TOO_MANY_RESEND_REQUEST_RETRY_BY_PACKET(8);

    private static final EStreamEvent[] CONSTANTS = values();
    private final int value;

    EStreamEvent(int value) {
        this.value = value;
    }

    /** The library's code of this constant. */
    public int getValue() {
        return value;
    }

    /** The constant of a library code; null for a code this enumeration does not know. */
    public static EStreamEvent getEnumByValue(int value) {
        for (EStreamEvent constant : CONSTANTS) {
            if (constant.value == value) {
                return constant;
            }
        }
        return null;
    }
}
