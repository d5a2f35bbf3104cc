package com.company.dadad.test;

import java.util.function.BooleanSupplier;

/** Bounded waits on state, as the C++ tests' eventually(). */
final class Waits {
    static final long LIMIT_MS = 10000;

    private Waits() {}

    /** Polls every millisecond until condition holds or the limit passed; its last answer. */
    static boolean eventually(BooleanSupplier condition) {
        final long deadline = System.currentTimeMillis() + LIMIT_MS;
        while (!condition.getAsBoolean() && System.currentTimeMillis() < deadline) {
            try {
                Thread.sleep(1);
            } catch (InterruptedException error) {
                Thread.currentThread().interrupt();
                return condition.getAsBoolean();
            }
        }
        return condition.getAsBoolean();
    }

    /** Whether condition holds all through ms milliseconds: an absence can only be watched for a while. */
    static boolean throughout(long ms, BooleanSupplier condition) {
        final long deadline = System.currentTimeMillis() + ms;
        while (System.currentTimeMillis() < deadline) {
            if (!condition.getAsBoolean()) {
                return false;
            }
            try {
                Thread.sleep(1);
            } catch (InterruptedException error) {
                Thread.currentThread().interrupt();
                break;
            }
        }
        return condition.getAsBoolean();
    }
}
