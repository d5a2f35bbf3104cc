package com.company.dadad.api;

/** Stream counters of a USB3 Vision camera. */
public class U3VStreamStatisticsInfo {
    public int imageError;
    public int lostPacketBlock;
    public int missingBlockID;
    public int imageReceived;
    public double fps;
    public double bandwidth;

    public U3VStreamStatisticsInfo() {}
}
