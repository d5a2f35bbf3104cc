package com.company.dadad.api;

import com.company.dadad.enumeration.ECameraType;

/** One camera found by enumeration; texts the camera does not give are empty. */
public class DeviceInfo {
    public ECameraType type;
    public String key;
    public String manufactureInfo;
    public String modelName;
    public String name;
    public String serialNumber;
    public String vendorName;
    public String deviceVersion;

    public DeviceInfo() {}
}
