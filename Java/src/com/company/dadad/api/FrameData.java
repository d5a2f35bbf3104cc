package com.company.dadad.api;

import com.company.dadad.enumeration.EPayloadType;
import com.company.dadad.enumeration.EPixelType;
import java.util.ArrayList;

/**
 * One frame: the image in the layout chosen for the camera and its description. A frame that is not valid
 * carries nothing else; block id and time stamp are unsigned decimal texts.
 */
public class FrameData {
    public boolean valid;
    public byte[] image;
    public int imageSize;
    public int frameStatus;
    public int imageWidth;
    public int imageHeight;
    public EPixelType imagePixelFormat;
    public String blockID;
    public String imageTimeStamp;
    public int imagePaddingX;
    public int imagePaddingY;
    public ArrayList<EPayloadType> payLoadTypesList;
    public int chunkCount;
    public ArrayList<FrameChunkData> chunkDataList;

    public FrameData() {}
}
