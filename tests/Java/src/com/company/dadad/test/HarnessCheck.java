package com.company.dadad.test;

/**
 * The harness's own check in the sanitizer build: a native of a test library of its own writes one byte past a
 * heap block, which AddressSanitizer, preloaded into java, must report.
 */
public final class OverflowTest {
    private OverflowTest() {}

    static native int writePastTheEnd();

    public static void main(String[] args) {
        System.loadLibrary("dadad_java_overflow");
        System.out.println("wrote " + writePastTheEnd());
    }
}
