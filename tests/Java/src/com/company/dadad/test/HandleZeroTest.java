package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import java.lang.reflect.Method;
import java.util.Map;

/**
 * Every native of both classes is bound, and each one that takes a camera handle, called with handle 0 and fresh
 * non-null arguments, answers its failure result and logs why. Runs in a network namespace of its own: the
 * natives without a handle may look for cameras.
 */
public final class HandleZeroTest {
    private static final LibraryLog LOG = new LibraryLog();
    private static final int NATIVES = 120;

    private HandleZeroTest() {}

    public static void main(String[] args) {
        NativeLibrary.load();
        // the camera system, started by an enumeration, loads the log configuration the harness reads
        TestCameras.enumerate();
        int natives = 0;
        for (String className : new String[] {EveryNative.PUBLIC_CLASS, EveryNative.INTERNAL_CLASS}) {
            for (Method method : EveryNative.natives(className)) {
                ++natives;
                LOG.mark();
                final String outcome = EveryNative.call(method, 0);
                if (EveryNative.takesHandle(method)) {
                    Check.equal(EveryNative.FAILURE, outcome, "handle 0: " + method.getName());
                    Check.that(LOG.count("[JNI] ") >= 1, "handle 0 logged: " + method.getName());
                } else {
                    Check.that(!outcome.equals(EveryNative.UNBOUND) && !outcome.startsWith("threw"),
                        method.getName() + " is bound and answers: " + outcome);
                }
            }
        }
        Check.equal(NATIVES, natives, "natives called");
        for (Map.Entry<String, String> again : EveryNative.callWithHandle(EveryNative.PUBLIC_CLASS, 0).entrySet()) {
            Check.equal(EveryNative.FAILURE, again.getValue(), "a second call with handle 0: " + again.getKey());
        }
        Check.finish();
    }
}
