package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import java.lang.reflect.Method;
import java.util.Map;

/**
 * What the load hook binds, by the class path it finds (the harness runs one mode per class path):
 * "all" both classes as built; "no-internal" without JniInternalApi; "no-public" without JniApi; "lacking" with a
 * JniApi that lacks the stream native getStatisticsInfo. Only reflection names the two classes, so that a class
 * path lacking one still runs this program.
 */
public final class RegistrationTest {
    private static final String MISSING_NATIVE = "getStatisticsInfo";

    private RegistrationTest() {}

    public static void main(String[] args) throws Exception {
        final String mode = args.length > 0 ? args[0] : "all";
        switch (mode) {
        case "all":
            loads();
            everyNativeBound(EveryNative.PUBLIC_CLASS, 116);
            everyNativeBound(EveryNative.INTERNAL_CLASS, 4);
            break;
        case "no-internal":
            Check.that(!EveryNative.present(EveryNative.INTERNAL_CLASS), "the class path lacks JniInternalApi");
            loads();
            everyNativeBound(EveryNative.PUBLIC_CLASS, 116);
            break;
        case "no-public":
            Check.that(!EveryNative.present(EveryNative.PUBLIC_CLASS), "the class path lacks JniApi");
            loads();
            nothingBound(EveryNative.INTERNAL_CLASS, 4);
            break;
        case "lacking":
            loadFailsNaming(MISSING_NATIVE);
            nothingBound(EveryNative.PUBLIC_CLASS, 115);
            nothingBound(EveryNative.INTERNAL_CLASS, 4);
            // what a native bound before the failed group would do once its library is gone: call into it
            System.gc();
            nothingBound(EveryNative.PUBLIC_CLASS, 115);
            break;
        default:
            Check.that(false, "unknown mode " + mode);
        }
        Check.finish();
    }

    private static void loads() {
        try {
            NativeLibrary.load();
            Check.that(true, "the library loads");
        } catch (Throwable error) {
            Check.that(false, "the library loads: " + error);
        }
    }

    private static void loadFailsNaming(String method) {
        try {
            NativeLibrary.load();
            Check.that(false, "the load fails when " + method + " is missing");
        } catch (NoSuchMethodError error) {
            Check.that(String.valueOf(error.getMessage()).contains(method),
                       "the load's NoSuchMethodError names " + method + ": " + error.getMessage());
        } catch (Throwable error) {
            Check.that(false, "the load throws NoSuchMethodError: " + error);
        }
    }

    /** Every native of the class is bound and, called with handle 0, answers its failure result. */
    private static void everyNativeBound(String className, int expected) throws Exception {
        Check.equal(expected, EveryNative.natives(className).size(), "natives of " + className);
        for (Map.Entry<String, String> outcome : EveryNative.callWithHandle(className, 0).entrySet()) {
            Check.equal(EveryNative.FAILURE, outcome.getValue(), outcome.getKey() + " with handle 0");
        }
        if (!className.equals(EveryNative.PUBLIC_CLASS)) {
            return;
        }
        // the natives without a handle, with arguments that reach no camera
        final Class<?> api = Class.forName(className);
        final Method getVersion = api.getMethod("getVersion");
        Check.equal("V2.3.2.194984", getVersion.invoke(null), "getVersion");
        Check.equal(null, api.getMethod("enumDevices", argumentType(api, "enumDevices")).invoke(null, (Object) null),
                    "enumDevices of no interface type");
        Check.equal(0L, api.getMethod("createCameraHandleByIndex", int.class).invoke(null, -1),
                    "createCameraHandleByIndex(-1)");
        for (String creation : new String[] {"createCameraHandleByCameraKey", "createCameraHandleByDeviceUserID",
                                             "createCameraHandleByIPAddress"}) {
            Check.equal(0L, api.getMethod(creation, String.class).invoke(null, ""), creation + "(\"\")");
        }
        api.getMethod("destroyCameraHandle", long.class).invoke(null, 0L);
    }

    /** No native of the class is bound: each call throws UnsatisfiedLinkError, also those without a handle. */
    private static void nothingBound(String className, int expected) {
        Check.equal(expected, EveryNative.natives(className).size(), "natives of " + className);
        for (Method method : EveryNative.natives(className)) {
            Check.equal(EveryNative.UNBOUND, EveryNative.call(method, 0), method.getName() + " with handle 0");
        }
    }

    private static Class<?> argumentType(Class<?> api, String name) {
        for (Method method : api.getDeclaredMethods()) {
            if (method.getName().equals(name)) {
                return method.getParameterTypes()[0];
            }
        }
        throw new IllegalArgumentException(name);
    }
}
