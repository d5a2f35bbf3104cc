package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import com.company.dadad.api.FrameData;
import com.company.dadad.api.ICamera;
import com.company.dadad.api.SMsgChannelArg;
import com.company.dadad.enumeration.EConnectStatus;
import com.company.dadad.enumeration.EGrabStrategy;
import com.company.dadad.enumeration.EStreamEvent;
import com.company.dadad.impl.CameraImpl;
import com.company.dadad.impl.JniApi;
import java.io.IOException;

/**
 * The event-subscription natives over the simulator of a network of its own: stream events to a plain and an Ex
 * callback, a replaced subscription, parameter updates, generated message-channel events, the connection lost
 * and found again while the simulator is paused (by its pid, from the network's variables), and the handle
 * destroyed while subscribed.
 */
public final class EventNetTest {
    private static final LibraryLog LOG = new LibraryLog();
    // an absence is watched this long: several frame periods of the simulator's 25 per second
    private static final long QUIET_MS = 400;
    // the heartbeat time-out is 3 s; a loaded host may take several to tell and to reconnect
    private static final long CONNECTION_MS = 30000;
    private static final int TEST_EVENT_ID = 0x9001;
    private static final int FRAMES = 3;
    private static final int WAIT_MS = 2000;

    private EventNetTest() {}

    public static void main(String[] args) throws Exception {
        NativeLibrary.load();
        final long handle = TestCameras.enumerate().handleOf(TestCameras.simulatorSerial());
        Check.notEqual(0L, handle, "a handle of the simulator");
        subscribingBeforeOpenIsRefused(handle);
        Check.equal(true, JniApi.open(handle), "open");

        streamEventsReachTheExCallbackWithItsCamera(handle);
        aReplacedSubscriptionIsNotTheOneUnsubscribed(handle);
        aWidthWriteBringsAParameterUpdate(handle);
        generatedEventsArriveOnTheMessageChannel(handle);
        destroyingWhileSubscribedEndsTheDeliveries(handle);
        // last: the simulator gives up control while paused
        final long again = TestCameras.enumerate().handleOf(TestCameras.simulatorSerial());
        Check.notEqual(handle, again, "a new handle of the simulator");
        Check.equal(true, JniApi.open(again), "open makes the new handle's event subscriber");
        pausingTheSimulatorTellsOfflineThenOnline(again);
        JniApi.destroyCameraHandle(again);
        Check.finish();
    }

    /** Fetches up to count frames; a stream event is made as each frame is taken. How many came. */
    private static int fetch(long handle, int count) {
        int fetched = 0;
        for (int i = 0; i < count; ++i) {
            if (JniApi.getFrame(handle, new FrameData(), WAIT_MS)) {
                ++fetched;
            }
        }
        return fetched;
    }

    private static void subscribingBeforeOpenIsRefused(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        LOG.mark();
        Check.equal(false, JniApi.subscribeStreamArg(handle, callback), "subscribe before open");
        Check.equal(false, JniApi.subscribeConnectArgEx(handle, callback, new CameraImpl(handle)), "Ex before open");
        Check.equal(2, LOG.count("[JNI] The event point check is null."), "before open logged");
    }

    private static void streamEventsReachTheExCallbackWithItsCamera(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        final ICamera camera = new CameraImpl(handle);
        Check.equal(true, JniApi.subscribeStreamArgEx(handle, callback, camera), "subscribeStreamArgEx");
        Check.equal(true, JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL), "grabbing");
        Check.equal(FRAMES, fetch(handle, FRAMES), "frames fetched");
        Check.equal(true, Waits.eventually(() -> callback.exCalls.get() >= FRAMES), "stream events by the Ex method");
        Check.that(callback.lastCamera == camera, "the camera object subscribed with, the same object");
        Check.equal(callback.exCalls.get(), callback.calls.get(), "only the Ex method is called");
        Check.equal(EStreamEvent.FRAME_DELIVERED, callback.lastStream.streamEventStatus, "a frame delivered");
        Check.that(Long.parseUnsignedLong(callback.lastStream.blockID) > 0, "its block id " + callback.lastStream.blockID);
        Check.equal(true, JniApi.unsubscribeStreamArgEx(handle, callback, camera), "the matching unsubscribe");
        final int after = callback.count();
        fetch(handle, FRAMES);
        Check.equal(true, Waits.throughout(QUIET_MS, () -> callback.count() == after), "no events after it");
        Check.equal(true, JniApi.stopGrabbing(handle), "stop");
    }

    private static void aReplacedSubscriptionIsNotTheOneUnsubscribed(long handle) {
        final RecordingCallBack a = new RecordingCallBack();
        final RecordingCallBack b = new RecordingCallBack();
        Check.equal(true, JniApi.subscribeStreamArg(handle, a), "subscribe A");
        Check.equal(true, JniApi.subscribeStreamArg(handle, b), "subscribe B, the same library delegate");
        LOG.mark();
        Check.equal(false, JniApi.unsubscribeStreamArg(handle, a), "unsubscribe A, not the one held");
        Check.equal(1, LOG.count("[JNI] Proc is not attached!"), "A is not attached");
        Check.equal(true, JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL), "grabbing");
        Check.equal(FRAMES, fetch(handle, FRAMES), "frames fetched");
        Check.equal(true, Waits.throughout(QUIET_MS, () -> a.count() == 0 && b.count() == 0),
            "the library subscription went all the same");
        // B is still the one held: it needs a subscription of the library again, and its own unsubscribe
        Check.equal(true, JniApi.subscribeStreamArg(handle, b), "subscribe B again");
        fetch(handle, FRAMES);
        Check.equal(true, Waits.eventually(() -> b.count() > 0), "B receives");
        Check.equal(0, a.count(), "A never received");
        Check.equal(true, JniApi.unsubscribeStreamArg(handle, b), "unsubscribe B");
        Check.equal(true, JniApi.stopGrabbing(handle), "stop");
    }

    private static void aWidthWriteBringsAParameterUpdate(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        Check.equal(true, JniApi.subscribeParamUpdate(handle, callback), "subscribeParamUpdate");
        Check.equal(true, JniApi.intParamSetValue(handle, "Width", 320), "Width 320");
        Check.equal(true, Waits.eventually(() -> callback.lastParamUpdate != null
            && callback.lastParamUpdate.paramNamesList.contains("Width")), "an update naming Width");
        Check.equal(true, JniApi.unsubscribeParamUpdate(handle, callback), "unsubscribeParamUpdate");
        JniApi.intParamSetValue(handle, "Width", 640);
    }

    private static void generatedEventsArriveOnTheMessageChannel(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        final ICamera camera = new CameraImpl(handle);
        Check.equal(true, JniApi.subscribeMsgChannelEx(handle, callback, camera), "subscribeMsgChannelEx");
        Check.equal(true, JniApi.intParamSetValue(handle, "TestEventGenerate", TEST_EVENT_ID), "generate an event");
        Check.equal(true, Waits.eventually(() -> callback.lastMsgChannel != null), "a message-channel event");
        final SMsgChannelArg event = callback.lastMsgChannel;
        if (event != null) {
            Check.equal(TEST_EVENT_ID, event.eventID.getValue(), "its event id, a maker's own kept");
            Check.equal("0", event.blockID, "the simulator's generated events name no block");
            Check.that(Long.parseUnsignedLong(event.timestamp) != 0, "its time stamp " + event.timestamp);
            Check.that(callback.lastCamera == camera, "the camera object subscribed with");
        }
        Check.equal(true, JniApi.unsubscribeMsgChannelEx(handle, callback, camera), "unsubscribeMsgChannelEx");
    }

    private static void signal(String signal, String pid) throws IOException, InterruptedException {
        final Process kill = new ProcessBuilder("kill", "-" + signal, pid).inheritIO().start();
        Check.equal(0, kill.waitFor(), "kill -" + signal + " " + pid);
    }

    private static void pausingTheSimulatorTellsOfflineThenOnline(long handle) throws Exception {
        final String[] pids = TestCameras.serials("TESTNET_SIM_PIDS");
        Check.equal(1, pids.length, "the simulator's pid from the network");
        if (pids.length != 1) {
            return;
        }
        final RecordingCallBack callback = new RecordingCallBack();
        Check.equal(true, JniApi.subscribeConnectArg(handle, callback), "subscribeConnectArg");
        signal("STOP", pids[0]);
        try {
            final long deadline = System.currentTimeMillis() + CONNECTION_MS;
            while (callback.lastConnect != EConnectStatus.OFFLINE && System.currentTimeMillis() < deadline) {
                Thread.sleep(10);
            }
            Check.equal(EConnectStatus.OFFLINE, callback.lastConnect, "offline while paused");
        } finally {
            signal("CONT", pids[0]);
        }
        final long deadline = System.currentTimeMillis() + CONNECTION_MS;
        while (callback.lastConnect != EConnectStatus.ONLINE && System.currentTimeMillis() < deadline) {
            Thread.sleep(10);
        }
        Check.equal(EConnectStatus.ONLINE, callback.lastConnect, "online after it resumed");
        Check.equal(true, JniApi.unsubscribeConnectArg(handle, callback), "unsubscribeConnectArg");
    }

    private static void destroyingWhileSubscribedEndsTheDeliveries(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        Check.equal(true, JniApi.subscribeStreamArg(handle, callback), "subscribe for the destroy");
        Check.equal(true, JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL), "grabbing");
        fetch(handle, FRAMES);
        Check.equal(true, Waits.eventually(() -> callback.count() > 0), "events before the destroy");
        JniApi.destroyCameraHandle(handle);
        final int after = callback.count();
        Check.equal(true, Waits.throughout(QUIET_MS, () -> callback.count() == after), "no events after it");
        LOG.mark();
        Check.equal(false, JniApi.unsubscribeStreamArg(handle, callback), "the destroyed handle");
        Check.equal(1, LOG.count("[JNI] The event point check is null."), "the destroyed handle logged");
    }
}
