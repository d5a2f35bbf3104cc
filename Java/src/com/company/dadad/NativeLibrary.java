package com.company.dadad;

/**
 * Loads libdadad.so, whose load hook binds the natives of JniApi and JniInternalApi. Call load once before the
 * first native; a program that already runs inside the library (one that made its Java virtual machine itself
 * and called the hook) must not call it, or a second copy of the library would be loaded.
 */
public final class NativeLibrary {
    private static boolean loaded;

    private NativeLibrary() {}

    /** Loads "dadad" from java.library.path; later calls do nothing once a load succeeded. */
    public static synchronized void load() {
        if (!loaded) {
            System.loadLibrary("dadad");
            loaded = true;
        }
    }

    /** Loads the library file at an absolute path; later calls do nothing once a load succeeded. */
    public static synchronized void load(String path) {
        if (!loaded) {
            System.load(path);
            loaded = true;
        }
    }
}
