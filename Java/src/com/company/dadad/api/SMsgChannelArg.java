package com.company.dadad.api;

import com.company.dadad.enumeration.EMsgEventID;
import java.util.ArrayList;

/** A message-channel event of a camera; block id and time stamp are unsigned decimal texts. */
public class SMsgChannelArg {
    public EMsgEventID eventID;
    public int channelID;
    public String blockID;
    public String timestamp;
    public ArrayList<String> paramNamesList;

    public SMsgChannelArg() {}
}
