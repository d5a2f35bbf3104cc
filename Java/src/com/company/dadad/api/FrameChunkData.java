package com.company.dadad.api;

import java.util.ArrayList;

/** One chunk of a frame: its id and the names of the features it carries. */
public class FrameChunkData {
    public int chunkID;
    public ArrayList<String> chunkNameList;

    public FrameChunkData() {}
}
