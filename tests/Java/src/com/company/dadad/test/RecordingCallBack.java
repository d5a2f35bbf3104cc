package com.company.dadad.test;

import com.company.dadad.api.EventCallBack;
import com.company.dadad.api.FrameData;
import com.company.dadad.api.ICamera;
import com.company.dadad.api.SMsgChannelArg;
import com.company.dadad.api.SParamUpdataArg;
import com.company.dadad.api.SStreamArg;
import com.company.dadad.enumeration.EConnectStatus;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A callback object that records what the library hands it: per kind the last record and how many came, the
 * camera object of the last Ex call and the thread of the last call. With throwing set every call throws after
 * recording. Public, so that the embedded-JVM program reads it through JNI.
 */
public class RecordingCallBack implements EventCallBack {
    public volatile boolean throwing;
    public final AtomicInteger calls = new AtomicInteger();
    public final AtomicInteger exCalls = new AtomicInteger();
    public volatile Thread lastThread;
    public volatile ICamera lastCamera;
    public volatile FrameData lastFrame;
    public volatile EConnectStatus lastConnect;
    public volatile SStreamArg lastStream;
    public volatile SParamUpdataArg lastParamUpdate;
    public volatile SMsgChannelArg lastMsgChannel;

    public RecordingCallBack() {}

    /** How many calls came, plain and Ex. */
    public int count() {
        return calls.get();
    }

    private void called(ICamera camera, boolean ex) {
        lastThread = Thread.currentThread();
        if (ex) {
            lastCamera = camera;
            exCalls.incrementAndGet();
        }
        calls.incrementAndGet();
        if (throwing) {
            throw new IllegalStateException("thrown by the test's callback");
        }
    }

    @Override
    public void frameArgProc(FrameData frame) {
        lastFrame = frame;
        called(null, false);
    }

    @Override
    public void frameArgProcEx(FrameData frame, ICamera camera) {
        lastFrame = frame;
        called(camera, true);
    }

    @Override
    public void connectArgProc(EConnectStatus status) {
        lastConnect = status;
        called(null, false);
    }

    @Override
    public void connectArgProcEx(EConnectStatus status, ICamera camera) {
        lastConnect = status;
        called(camera, true);
    }

    @Override
    public void streamArgProc(SStreamArg arg) {
        lastStream = arg;
        called(null, false);
    }

    @Override
    public void streamArgProcEx(SStreamArg arg, ICamera camera) {
        lastStream = arg;
        called(camera, true);
    }

    @Override
    public void paramUpdataProc(SParamUpdataArg arg) {
        lastParamUpdate = arg;
        called(null, false);
    }

    @Override
    public void paramUpdataProcEx(SParamUpdataArg arg, ICamera camera) {
        lastParamUpdate = arg;
        called(camera, true);
    }

    @Override
    public void msgChannelProc(SMsgChannelArg arg) {
        lastMsgChannel = arg;
        called(null, false);
    }

    @Override
    public void msgChannelProcEx(SMsgChannelArg arg, ICamera camera) {
        lastMsgChannel = arg;
        called(camera, true);
    }
}
