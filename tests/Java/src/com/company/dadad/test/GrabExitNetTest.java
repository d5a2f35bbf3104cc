package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import com.company.dadad.api.EventCallBack;
import com.company.dadad.api.FrameData;
import com.company.dadad.enumeration.EGrabStrategy;
import com.company.dadad.impl.JniApi;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * A program that ends while the simulator streams into a Java frame callback, without stopping anything: with
 * the argument "exit" through System.exit (from the main thread, or with "callback-exit" from inside the
 * callback), with "return" by returning from main. It must end, with status 0, while the library's delivery
 * thread is running; the harness's time bound catches a hang.
 */
public final class GrabExitNetTest {
    private static final int FRAMES = 5;
    private static final long WAIT_S = 20;

    private GrabExitNetTest() {}

    public static void main(String[] args) throws InterruptedException {
        NativeLibrary.load();
        final String how = args.length > 0 ? args[0] : "exit";
        final TestCameras cameras = TestCameras.enumerate();
        final long handle = cameras.handleOf(TestCameras.simulatorSerial());
        if (handle == 0 || !JniApi.open(handle)) {
            System.out.println("FAIL - the simulator is not opened");
            System.exit(1);
        }
        final CountDownLatch frames = new CountDownLatch(FRAMES);
        final EventCallBack callback = new EventCallBack() {
            @Override
            public void frameArgProc(FrameData frame) {
                frames.countDown();
                if (how.equals("busy-exit") && frames.getCount() == 0) {
                    try {
                        Thread.sleep(3000);
                    } catch (InterruptedException error) {
                        Thread.currentThread().interrupt();
                    }
                }
                if (how.equals("callback-exit") && frames.getCount() == 0) {
                    System.out.println("exiting from the callback");
                    System.exit(0);
                }
            }
        };
        if (!JniApi.attachGrabbing(handle, callback) || !JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL)) {
            System.out.println("FAIL - grabbing does not start");
            System.exit(1);
        }
        if (!frames.await(WAIT_S, TimeUnit.SECONDS)) {
            System.out.println("FAIL - no frames reached the callback");
            System.exit(1);
        }
        if (how.equals("callback-exit")) {
            Thread.sleep(WAIT_S * 1000);
            System.out.println("FAIL - the callback's exit did not end the program");
            System.exit(1);
        }
        System.out.println("ending while grabbing: " + how);
        if (how.equals("exit") || how.equals("busy-exit")) {
            System.exit(0);
        }
    }
}
