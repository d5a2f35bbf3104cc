package com.company.dadad.api;

/** Stream counters of a GigE Vision camera. */
public class GigEStreamStatisticsInfo {
    public int lostPacket;
    public int resendPacket;
    public int resendRequest;
    public int redundantPacket;
    public int recoveredPacket;
    public int invalidFormatPacket;
    public int imageError;
    public int lostPacketBlock;
    public int tooManyConsecutiveResendsBlock;
    public int tooManyLostPacketBlock;
    public int missingBlockID;
    public int imageReceived;
    public double fps;
    public double bandwidth;

    public GigEStreamStatisticsInfo() {}
}
