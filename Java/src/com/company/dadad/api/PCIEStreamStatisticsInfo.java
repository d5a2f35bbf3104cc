package com.company.dadad.api;

/** Stream counters of a PCIe camera. */
public class PCIEStreamStatisticsInfo {
    public int imageError;
    public int lostPacketBlock;
    public int missingBlockID;
    public int imageReceived;
    public double fps;
    public double bandwidth;

    public PCIEStreamStatisticsInfo() {}
}
