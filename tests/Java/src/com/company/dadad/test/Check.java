package com.company.dadad.test;

import java.util.Objects;

/** The expectations of one test program: a line per failed one, a summary, and exit status 1 if any failed. */
final class Check {
    private static int passed;
    private static int failed;

    private Check() {}

    static void that(boolean condition, String what) {
        if (condition) {
            ++passed;
        } else {
            ++failed;
            System.out.println("FAIL - " + what);
        }
    }

    static void equal(Object expected, Object actual, String what) {
        that(Objects.equals(expected, actual), what + ": expected <" + expected + ">, got <" + actual + ">");
    }

    static void notEqual(Object unexpected, Object actual, String what) {
        that(!Objects.equals(unexpected, actual), what + ": got <" + actual + ">");
    }

    /** Ends the program: status 0 when every expectation held. */
    static void finish() {
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 && passed > 0 ? 0 : 1);
    }
}
