package com.company.dadad.api;

import com.company.dadad.enumeration.EConnectStatus;

/**
 * What the library calls on its own threads for a registered callback object: the plain method of a kind when it
 * was registered without a camera object, the Ex method with the camera object given at registration. Every
 * method does nothing unless overridden.
 */
public interface EventCallBack {
    default void frameArgProc(FrameData frame) {}

    default void frameArgProcEx(FrameData frame, ICamera camera) {}

    default void connectArgProc(EConnectStatus status) {}

    default void connectArgProcEx(EConnectStatus status, ICamera camera) {}

    default void streamArgProc(SStreamArg arg) {}

    default void streamArgProcEx(SStreamArg arg, ICamera camera) {}

    default void paramUpdataProc(SParamUpdataArg arg) {}

    default void paramUpdataProcEx(SParamUpdataArg arg, ICamera camera) {}

    default void msgChannelProc(SMsgChannelArg arg) {}

    default void msgChannelProcEx(SMsgChannelArg arg, ICamera camera) {}
}
