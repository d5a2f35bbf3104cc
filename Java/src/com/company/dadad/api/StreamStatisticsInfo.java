package com.company.dadad.api;

import com.company.dadad.enumeration.ECameraType;

/** Statistics of a stream: the part of the camera's transport is set, the others are null. */
public class StreamStatisticsInfo {
    public ECameraType cameraType;
    public PCIEStreamStatisticsInfo pcieStatisticsInfo;
    public U3VStreamStatisticsInfo u3vStatisticsInfo;
    public GigEStreamStatisticsInfo gigeStatisticsInfo;

    public StreamStatisticsInfo() {}
}
