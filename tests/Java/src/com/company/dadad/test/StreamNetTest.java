package com.company.dadad.test;

import com.company.dadad.NativeLibrary;
import com.company.dadad.api.FrameData;
import com.company.dadad.api.ICamera;
import com.company.dadad.api.StreamStatisticsInfo;
import com.company.dadad.enumeration.EBayerDemosaic;
import com.company.dadad.enumeration.ECameraType;
import com.company.dadad.enumeration.EGrabStrategy;
import com.company.dadad.enumeration.EImageOutFormat;
import com.company.dadad.enumeration.EPixelType;
import com.company.dadad.impl.CameraImpl;
import com.company.dadad.impl.JniApi;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The stream natives over the simulator of a network of its own, which sends 640 x 480 Mono8 frames whose block
 * ids start near 65535: frames by fetch across the block id's wrap, output formats, statistics, and frames by Java
 * callback (attach, replace, detach, Ex, a throwing callback, a callback calling back), and the handle destroyed
 * while its callback receives.
 */
public final class StreamNetTest {
    private static final LibraryLog LOG = new LibraryLog();
    private static final int WIDTH = 640;
    private static final int HEIGHT = 480;
    private static final int FRAMES = 50;
    private static final int WAIT_MS = 1000;
    // an absence is watched this long: several frame periods of the simulator's 25 per second
    private static final long QUIET_MS = 400;

    private StreamNetTest() {}

    public static void main(String[] args) {
        NativeLibrary.load();
        final long handle = TestCameras.enumerate().handleOf(TestCameras.simulatorSerial());
        Check.notEqual(0L, handle, "a handle of the simulator");
        LOG.mark();
        Check.equal(false, JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL), "no grabbing before open");
        Check.equal(1, LOG.count("[JNI] The stream point check is null."), "before open logged");
        Check.equal(true, JniApi.open(handle), "open");

        fetchedFramesFollowTheCamerasBlockIds(handle);
        imageSettingsAreRefusedWhileGrabbing(handle);
        statisticsHaveTheGigEVisionPartOnly(handle);
        Check.equal(true, JniApi.stopGrabbing(handle), "stopGrabbing");
        outputFormatsSizeTheImage(handle);

        Check.equal(true, JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL), "grabbing for the callbacks");
        aCallbackRunsOnALibraryThread(handle);
        aSecondAttachIsRefusedYetItsCallbackReceives(handle);
        anExAttachPassesItsCameraObject(handle);
        aThrowingCallbackKeepsReceiving(handle);
        aCallbackCallingBackIsRefused(handle);
        destroyingWhileACallbackReceivesEndsTheDeliveries(handle);
        Check.finish();
    }

    private static void fetchedFramesFollowTheCamerasBlockIds(long handle) {
        Check.equal(true, JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL), "startGrabbing");
        Check.equal(true, JniApi.isGrabbing(handle), "isGrabbing");
        long previous = -1;
        int wraps = 0;
        int following = 0;
        for (int i = 0; i < FRAMES; ++i) {
            final FrameData frame = new FrameData();
            if (!JniApi.getFrame(handle, frame, WAIT_MS)) {
                Check.that(false, "frame " + i + " fetched");
                return;
            }
            Check.that(frame.valid && frame.imageWidth == WIDTH && frame.imageHeight == HEIGHT
                           && frame.imageSize == WIDTH * HEIGHT && frame.image.length == WIDTH * HEIGHT
                           && frame.imagePixelFormat == EPixelType.MONO8,
                "frame " + i + " is the camera's raw Mono8 image: " + frame.imageWidth + " x " + frame.imageHeight
                    + ", " + frame.imageSize + " bytes");
            final long blockId = Long.parseUnsignedLong(frame.blockID);
            if (previous >= 0) {
                following += blockId == previous + 1 || (previous == 65535 && blockId == 1) ? 1 : 0;
                wraps += previous == 65535 ? 1 : 0;
            }
            previous = blockId;
            Check.that(Long.parseUnsignedLong(frame.imageTimeStamp) >= 0 && frame.payLoadTypesList != null
                           && frame.chunkDataList != null,
                "frame " + i + " has its time stamp and lists");
        }
        Check.equal(FRAMES - 1, following, "block ids follow the camera's sequence");
        Check.equal(1, wraps, "the run crosses the wrap from 65535 to 1");
    }

    private static void imageSettingsAreRefusedWhileGrabbing(long handle) {
        LOG.mark();
        Check.equal(false, JniApi.setImageOutFormat(handle, EImageOutFormat.BGR24), "setImageOutFormat while grabbing");
        Check.equal(1, LOG.count("[JNI] Can not set imageOutFormat in grabbing!"), "setImageOutFormat logged");
        Check.equal(false, JniApi.setImageBayerDemosaic(handle, EBayerDemosaic.NEAREST), "setImageBayerDemosaic");
        Check.equal(1, LOG.count("[JNI] Can not set bayerDemosaic in grabbing!"), "setImageBayerDemosaic logged");
        final FrameData frame = new FrameData();
        Check.that(JniApi.getFrame(handle, frame, WAIT_MS) && frame.imageSize == WIDTH * HEIGHT,
            "the frames keep their raw layout");
    }

    private static void statisticsHaveTheGigEVisionPartOnly(long handle) {
        final StreamStatisticsInfo info = JniApi.getStatisticsInfo(handle);
        Check.that(info != null, "getStatisticsInfo");
        if (info == null) {
            return;
        }
        Check.equal(ECameraType.GIGE, info.cameraType, "statistics camera type");
        Check.that(info.gigeStatisticsInfo != null && info.gigeStatisticsInfo.imageReceived > 0,
            "received images counted");
        Check.equal(null, info.u3vStatisticsInfo, "no USB3 Vision part");
        Check.equal(null, info.pcieStatisticsInfo, "no PCIe part");
        Check.equal(true, JniApi.resetStatisticsInfo(handle), "resetStatisticsInfo");
    }

    private static void outputFormatsSizeTheImage(long handle) {
        final Object[][] rows = {
            {EImageOutFormat.MONO8, WIDTH * HEIGHT},
            {EImageOutFormat.BGR24, 3 * WIDTH * HEIGHT},
            {EImageOutFormat.BGRA32, 4 * WIDTH * HEIGHT},
            {EImageOutFormat.RAW, WIDTH * HEIGHT},
        };
        for (Object[] row : rows) {
            final EImageOutFormat format = (EImageOutFormat) row[0];
            Check.equal(true, JniApi.setImageOutFormat(handle, format), format + " set while stopped");
            Check.equal(true, JniApi.setImageBayerDemosaic(handle, EBayerDemosaic.BILINEAR), format + " demosaic");
            Check.equal(true, JniApi.startGrabbing(handle, EGrabStrategy.SEQUENTIAL), format + " grabbing");
            final FrameData frame = new FrameData();
            Check.equal(true, JniApi.getFrame(handle, frame, WAIT_MS), format + " frame");
            Check.equal(row[1], frame.imageSize, format + " imageSize");
            Check.equal(row[1], frame.image == null ? -1 : frame.image.length, format + " image length");
            Check.equal(true, JniApi.stopGrabbing(handle), format + " stopped");
        }
    }

    private static void aCallbackRunsOnALibraryThread(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        Check.equal(true, JniApi.attachGrabbing(handle, callback), "attachGrabbing");
        Check.that(Waits.eventually(() -> callback.count() >= 3), "frames reach the callback");
        Check.that(callback.lastThread != null && callback.lastThread != Thread.currentThread(),
            "frameArgProc runs on a thread that is not the caller's: " + callback.lastThread);
        final FrameData frame = callback.lastFrame;
        Check.that(frame != null && frame.valid && frame.imageSize == WIDTH * HEIGHT, "the delivered frame");
        Check.equal(0, callback.exCalls.get(), "a plain registration gets the plain method");
        Check.equal(true, JniApi.detachGrabbing(handle, callback), "detachGrabbing");
    }

    private static void aSecondAttachIsRefusedYetItsCallbackReceives(long handle) {
        final RecordingCallBack first = new RecordingCallBack();
        final RecordingCallBack second = new RecordingCallBack();
        Check.equal(true, JniApi.attachGrabbing(handle, first), "the first attach");
        Check.that(Waits.eventually(() -> first.count() > 0), "the first callback receives");
        Check.equal(false, JniApi.attachGrabbing(handle, second), "a second attach is refused");
        Check.that(Waits.eventually(() -> second.count() > 0), "the second callback receives the frames");
        final int firstCount = first.count();
        final int secondCount = second.count();
        Check.that(Waits.eventually(() -> second.count() >= secondCount + 3), "the second callback keeps receiving");
        Check.equal(firstCount, first.count(), "the first callback receives nothing from then on");
        Check.equal(true, JniApi.detachGrabbing(handle, second), "the second callback detached");
        final int left = second.count();
        Check.that(Waits.throughout(QUIET_MS, () -> second.count() == left), "no frame after the detach");
    }

    private static void anExAttachPassesItsCameraObject(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        final ICamera camera = new CameraImpl(handle);
        Check.equal(true, JniApi.attachGrabbingEx(handle, callback, camera), "attachGrabbingEx");
        Check.that(Waits.eventually(() -> callback.exCalls.get() >= 2), "frames reach frameArgProcEx");
        Check.that(callback.lastCamera == camera, "the Ex form passes the very camera object given");
        Check.equal(callback.count(), callback.exCalls.get(), "only the Ex method is called");
        LOG.mark();
        Check.equal(false, JniApi.detachGrabbing(handle, callback), "a plain detach after attachGrabbingEx");
        Check.equal(1, LOG.count("[JNI] extraData is different!"), "the plain detach logged");
        // the one delivery that may have been under way at the detach
        final int left = callback.count() + 1;
        Check.that(Waits.throughout(QUIET_MS, () -> callback.count() <= left), "frames stop after it");
        Check.equal(true, JniApi.attachGrabbing(handle, callback), "attached again, plain");
        Check.equal(true, JniApi.detachGrabbing(handle, callback), "and detached");
    }

    private static void aThrowingCallbackKeepsReceiving(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        callback.throwing = true;
        LOG.mark();
        Check.equal(true, JniApi.attachGrabbing(handle, callback), "a throwing callback attached");
        Check.that(Waits.eventually(() -> callback.count() >= 3), "later deliveries follow a throw");
        Check.equal(true, JniApi.detachGrabbing(handle, callback), "the throwing callback detached");
        Check.that(LOG.count("[JNI] The Java callback raised an exception!") >= 3, "each throw logged");
    }

    private static void aCallbackCallingBackIsRefused(long handle) {
        final AtomicInteger detached = new AtomicInteger(-1);
        final AtomicInteger fetched = new AtomicInteger(-1);
        final RecordingCallBack callback = new RecordingCallBack() {
            @Override
            public void frameArgProc(FrameData frame) {
                super.frameArgProc(frame);
                if (detached.get() < 0) {
                    fetched.set(JniApi.getFrame(handle, new FrameData(), WAIT_MS) ? 1 : 0);
                    detached.set(JniApi.detachGrabbing(handle, this) ? 1 : 0);
                }
            }
        };
        LOG.mark();
        Check.equal(true, JniApi.attachGrabbing(handle, callback), "a callback calling back attached");
        Check.that(Waits.eventually(() -> detached.get() >= 0), "the callback's own detach returns");
        Check.equal(0, detached.get(), "a callback detaching itself gets false");
        Check.equal(0, fetched.get(), "a callback fetching from its own handle gets false");
        Check.equal(2, LOG.count("[JNI] Not allowed in a frame callback of the same camera."), "both logged");
        Check.that(Waits.eventually(() -> callback.count() >= 3), "the callback stays attached");
        Check.equal(true, JniApi.detachGrabbing(handle, callback), "detached from outside");
    }

    private static void destroyingWhileACallbackReceivesEndsTheDeliveries(long handle) {
        final RecordingCallBack callback = new RecordingCallBack();
        Check.equal(true, JniApi.attachGrabbing(handle, callback), "attached before the destroy");
        Check.that(Waits.eventually(() -> callback.count() >= 2), "frames arrive before the destroy");
        JniApi.destroyCameraHandle(handle);
        final int left = callback.count();
        Check.that(Waits.throughout(QUIET_MS, () -> callback.count() == left), "no delivery follows the destroy");
        LOG.mark();
        Check.equal(false, JniApi.isGrabbing(handle), "the destroyed handle is refused");
    }
}
