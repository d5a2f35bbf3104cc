package com.company.dadad.api;

import com.company.dadad.enumeration.EStreamEvent;

/** A stream event; block id and time stamp are unsigned decimal texts. */
public class SStreamArg {
    public int channel;
    public String blockID;
    public String timestamp;
    public EStreamEvent streamEventStatus;
    public int status;

    public SStreamArg() {}
}
