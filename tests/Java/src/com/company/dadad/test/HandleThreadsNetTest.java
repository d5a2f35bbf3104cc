package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import com.company.dadad.api.DeviceInfo;
import com.company.dadad.enumeration.EInterfaceType;
import com.company.dadad.impl.JniApi;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLongArray;

/**
 * Handles made and destroyed on one thread while others call every native on them, destroy them too and enumerate
 * again, for a bounded time: nothing crashes (the sanitizer build runs this too), and afterwards every handle ever
 * made fails every native.
 */
public final class HandleThreadsNetTest {
    private static final long RUN_MS = 3000;
    private static final int MAX_ROUNDS = 20000;
    private static final int SLOTS = 8;
    private static final int CALLERS = 3;
    private static final int ENUMERATIONS = 5;

    private HandleThreadsNetTest() {}

    public static void main(String[] args) throws Exception {
        NativeLibrary.load();
        final String key = "Aravis:" + System.getenv("TESTNET_CAMERA_SERIALS").trim().split(" ")[0];
        final ArrayList<DeviceInfo> cameras = JniApi.enumDevices(EInterfaceType.GIGE);
        Check.that(cameras != null && !cameras.isEmpty(), "the network's cameras are listed");

        final AtomicLongArray slots = new AtomicLongArray(SLOTS);
        final ConcurrentLinkedQueue<Long> made = new ConcurrentLinkedQueue<>();
        final ConcurrentLinkedQueue<String> problems = new ConcurrentLinkedQueue<>();
        final AtomicBoolean stop = new AtomicBoolean(false);
        final long deadline = System.currentTimeMillis() + RUN_MS;

        final List<Thread> threads = new ArrayList<>();
        threads.add(new Thread(() -> {
            for (int round = 0; round < MAX_ROUNDS && System.currentTimeMillis() < deadline; ++round) {
                final long handle = round % 2 == 0 ? JniApi.createCameraHandleByIndex(0)
                                                   : JniApi.createCameraHandleByCameraKey(key);
                if (handle != 0) {
                    made.add(handle);
                }
                slots.set(round % SLOTS, handle);
                JniApi.destroyCameraHandle(slots.get((round * 5 + 3) % SLOTS));
            }
            stop.set(true);
        }));
        for (int c = 0; c < CALLERS; ++c) {
            final int caller = c;
            threads.add(new Thread(() -> {
                for (int round = 0; !stop.get(); ++round) {
                    final long handle = slots.get((round + caller) % SLOTS);
                    for (String className : new String[] {EveryNative.PUBLIC_CLASS, EveryNative.INTERNAL_CLASS}) {
                        for (Map.Entry<String, String> outcome : EveryNative.callWithHandle(className, handle)
                                                                     .entrySet()) {
                            final String what = outcome.getValue();
                            if (what.startsWith("threw") || what.equals(EveryNative.UNBOUND)) {
                                problems.add(outcome.getKey() + " " + what);
                            }
                        }
                    }
                    if (round % 7 == caller) {
                        JniApi.destroyCameraHandle(handle);
                    }
                }
            }));
        }
        // a few enumerations only: each holds the system natives' lock, which creation waits for
        threads.add(new Thread(() -> {
            for (int i = 0; i < ENUMERATIONS && !stop.get(); ++i) {
                if (JniApi.enumDevices(EInterfaceType.GIGE) == null) {
                    problems.add("enumDevices failed meanwhile");
                }
            }
        }));
        for (Thread thread : threads) {
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join();
        }

        System.out.println(made.size() + " handles made meanwhile");
        Check.that(problems.isEmpty(), "no native threw or was unbound: " + problems);
        Check.that(!made.isEmpty(), "handles were made");
        for (int i = 0; i < SLOTS; ++i) {
            JniApi.destroyCameraHandle(slots.get(i));
        }
        int failing = 0;
        for (long handle : made) {
            boolean all = true;
            for (String className : new String[] {EveryNative.PUBLIC_CLASS, EveryNative.INTERNAL_CLASS}) {
                for (String outcome : EveryNative.callWithHandle(className, handle).values()) {
                    all &= outcome.equals(EveryNative.FAILURE);
                }
            }
            failing += all ? 1 : 0;
        }
        Check.equal(made.size(), failing, "destroyed handles that fail every native");
        Check.finish();
    }
}
