package com.company.dadad.bench;

import com.company.dadad.api.EventCallBack;
import com.company.dadad.api.FrameData;
import com.company.dadad.impl.JniApi;
import java.lang.management.ManagementFactory;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;

/** The Java side of the frame path's benchmark: allocation counters, a counting frame callback, and calls of a handle's
 * natives from Java threads. */
public final class JniBench {
    private static final com.sun.management.ThreadMXBean THREADS =
        (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();

    private JniBench() {}

    /** The bytes the calling thread allocated since it started (the virtual machine's own counter). */
    public static long allocatedBytes() {
        return THREADS.getCurrentThreadAllocatedBytes();
    }

    /**
     * How many calls of isGrabbing on handle (the handle check, the stream check and one question to the stream)
     * threads Java threads make together in about millis milliseconds.
     */
    public static long handleCheckCalls(long handle, int threads, long millis) throws InterruptedException {
        final AtomicLong calls = new AtomicLong();
        final AtomicBoolean stop = new AtomicBoolean();
        final List<Thread> callers = new ArrayList<>();
        for (int i = 0; i < threads; ++i) {
            callers.add(new Thread(() -> {
                long made = 0;
                while (!stop.get()) {
                    JniApi.isGrabbing(handle);
                    ++made;
                }
                calls.addAndGet(made);
            }));
        }
        for (Thread caller : callers) {
            caller.start();
        }
        Thread.sleep(millis);
        stop.set(true);
        for (Thread caller : callers) {
            caller.join();
        }
        return calls.get();
    }

    /**
     * A frame callback counting its frames and the bytes their delivery threads had allocated when the callback began:
     * a thread attached for one delivery starts with nothing, so that is what the delivery allocated.
     */
    public static final class Counting implements EventCallBack {
        public final AtomicLong frames = new AtomicLong();
        public final AtomicLong bytes = new AtomicLong();
        public final AtomicLong imageBytes = new AtomicLong();

        public Counting() {}

        @Override
        public void frameArgProc(FrameData frame) {
            bytes.addAndGet(allocatedBytes());
            imageBytes.addAndGet(frame.imageSize);
            frames.incrementAndGet();
        }
    }
}
