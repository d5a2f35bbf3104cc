package com.company.dadad.test;

import com.company.dadad.api.EventCallBack;
import com.company.dadad.api.FrameData;
import com.company.dadad.api.ICamera;
import com.company.dadad.enumeration.EInterfaceType;
import com.company.dadad.impl.CameraImpl;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Calls natives through reflection, with fresh non-null arguments made from their parameter types, and tells what
 * each did. Reaching the classes by name keeps a program running whose class path lacks one of them.
 */
final class EveryNative {
    static final String PUBLIC_CLASS = "com.company.dadad.impl.JniApi";
    static final String INTERNAL_CLASS = "com.company.dadad.internal.impl.JniInternalApi";
    /** Outcomes. */
    static final String FAILURE = "its failure result";
    static final String UNBOUND = "UnsatisfiedLinkError";

    private EveryNative() {}

    /** The natives of the class, or none when the class path lacks it. */
    static List<Method> natives(String className) {
        final List<Method> found = new ArrayList<>();
        try {
            for (Method method : Class.forName(className).getDeclaredMethods()) {
                if (Modifier.isNative(method.getModifiers())) {
                    found.add(method);
                }
            }
        } catch (ClassNotFoundException error) {
            // none
        }
        return found;
    }

    static boolean present(String className) {
        try {
            Class.forName(className);
            return true;
        } catch (ClassNotFoundException error) {
            return false;
        }
    }

    /** Whether a native takes a camera handle first: all but the version, enumeration and creation natives. */
    static boolean takesHandle(Method method) {
        final Class<?>[] types = method.getParameterTypes();
        return types.length > 0 && types[0] == long.class;
    }

    /**
     * Calls each native of the class that takes a handle, destroyCameraHandle excepted, with handle; the outcome
     * per native name: FAILURE, UNBOUND, or what it answered or threw instead.
     */
    static Map<String, String> callWithHandle(String className, long handle) {
        final Map<String, String> outcomes = new TreeMap<>();
        for (Method method : natives(className)) {
            if (takesHandle(method) && !method.getName().equals("destroyCameraHandle")) {
                outcomes.put(method.getName(), call(method, handle));
            }
        }
        return outcomes;
    }

    /** Calls one native; a first long parameter takes handle. */
    static String call(Method method, long handle) {
        final Class<?>[] types = method.getParameterTypes();
        final Object[] arguments = new Object[types.length];
        for (int i = 0; i < types.length; ++i) {
            arguments[i] = i == 0 && types[i] == long.class ? (Object) handle : argument(types[i]);
        }
        try {
            final Object result = method.invoke(null, arguments);
            return isFailure(method.getReturnType(), result) ? FAILURE : "answered " + result;
        } catch (InvocationTargetException error) {
            final Throwable cause = error.getCause();
            return cause instanceof UnsatisfiedLinkError ? UNBOUND : "threw " + cause;
        } catch (IllegalAccessException error) {
            return "threw " + error;
        }
    }

    static boolean isFailure(Class<?> type, Object result) {
        if (type == void.class) {
            return true;
        }
        if (type == boolean.class) {
            return Boolean.FALSE.equals(result);
        }
        if (type == int.class) {
            return Integer.valueOf(0).equals(result);
        }
        if (type == long.class) {
            return Long.valueOf(0).equals(result);
        }
        return result == null;
    }

    /** A fresh argument of the type: boxes of their own (never the shared cached ones). */
    @SuppressWarnings("removal")
    static Object argument(Class<?> type) {
        if (type == long.class) {
            return 0L;
        }
        if (type == int.class) {
            return 4;
        }
        if (type == double.class) {
            return 1.5;
        }
        if (type == boolean.class) {
            return true;
        }
        if (type == String.class) {
            return "Width";
        }
        if (type == byte[].class) {
            return new byte[16];
        }
        if (type == Long.class) {
            return new Long(7L);
        }
        if (type == Integer.class) {
            return new Integer(7);
        }
        if (type == Double.class) {
            return new Double(7.0);
        }
        if (type == Boolean.class) {
            return new Boolean(true);
        }
        if (type == StringBuffer.class) {
            return new StringBuffer("kept");
        }
        if (type == ArrayList.class) {
            return new ArrayList<String>();
        }
        if (type == FrameData.class) {
            return new FrameData();
        }
        if (type == EventCallBack.class) {
            return new EventCallBack() {};
        }
        if (type == ICamera.class) {
            return new CameraImpl(0);
        }
        if (type == EInterfaceType.class) {
            // a kind discovery does not scan: no call here may broadcast from where the program runs
            return EInterfaceType.CL;
        }
        if (type.isEnum()) {
            return type.getEnumConstants()[0];
        }
        throw new IllegalArgumentException("no argument for " + type);
    }
}
