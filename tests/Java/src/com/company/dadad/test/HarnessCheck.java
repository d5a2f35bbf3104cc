package com.company.dadad.test;

/**
 * The harness's own checks: natives of a test library of their own commit a fault that the harness must report.
 * "unchecked" makes a JNI call without checking for an exception (the JNI checks warn); "locals" makes more local
 * references than a native's frame holds (they warn too); "overflow" writes one byte past a heap block
 * (AddressSanitizer, preloaded into java in the sanitizer build, reports it).
 */
public final class HarnessCheck {
    private HarnessCheck() {}

    static native int writePastTheEnd();

    static native void callWithoutChecking();

    static native void makeManyLocals();

    public static void main(String[] args) {
        System.loadLibrary("dadad_java_harness_check");
        if (args.length > 0 && args[0].equals("overflow")) {
            System.out.println("wrote " + writePastTheEnd());
        } else if (args.length > 0 && args[0].equals("locals")) {
            makeManyLocals();
        } else {
            callWithoutChecking();
        }
    }
}
