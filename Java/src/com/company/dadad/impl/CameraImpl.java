package com.company.dadad.impl;

import com.company.dadad.api.ICamera;

/** The application's camera object over one camera handle. */
public class CameraImpl implements ICamera {
    /** The kind of feature node the attribute queries of JniApi make for a name. */
    public enum EParameterNodeType {
        INT(0),
        DOUBLE(1),
        ENUM(2),
        BOOL(3),
        STRING(4),
        CMD(5);

        private static final EParameterNodeType[] CONSTANTS = values();
        private final int value;

        EParameterNodeType(int value) {
            this.value = value;
        }

        /** The library's code of this constant. */
        public int getValue() {
            return value;
        }

        /** The constant of a library code; null for a code this enumeration does not know. */
        public static EParameterNodeType getEnumByValue(int value) {
            for (EParameterNodeType constant : CONSTANTS) {
                if (constant.value == value) {
                    return constant;
                }
            }
            return null;
        }
    }

    private final long handle;

    public CameraImpl(long handle) {
        this.handle = handle;
    }

    @Override
    public long getHandle() {
        return handle;
    }
}
