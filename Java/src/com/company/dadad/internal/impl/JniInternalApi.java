package com.company.dadad.internal.impl;

/**
 * Raw register and memory access to the camera of a handle, past its features. Each native returns the number
 * of bytes moved, 0 on any failure; value and buffer receive data only on success.
 */
public final class JniInternalApi {
    private JniInternalApi() {}

    public static native int readReg(long handle, long address, Long value, int length);

    public static native int writeReg(long handle, long address, long value, int length);

    public static native int readMemory(long handle, long address, byte[] buffer, int length);

    public static native int writeMemory(long handle, long address, byte[] buffer, int length);
}
