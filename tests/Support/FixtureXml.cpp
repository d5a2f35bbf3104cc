#include "Support/FixtureXml.h"

#include <cstring>

#include "Support/GenApiTestMap.h"

namespace Dadad::Test::Fixture {
namespace {

// The description; xml() puts the long symbol and description in place of their placeholders.
const char* const kHead = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription
    ModelName="Fixture"
    VendorName="Dadad"
    ToolTip="Test camera of the camera core"
    StandardNameSpace="GEV"
    SchemaMajorVersion="1"
    SchemaMinorVersion="1"
    SchemaSubMinorVersion="0"
    MajorVersion="1"
    MinorVersion="0"
    SubMinorVersion="0"
    ProductGuid="2f0c8e6a-5b1d-4c3e-9a7f-0d6b1e2c3a41"
    VersionGuid="7a3d9c1e-2b4f-4e6a-8c0d-5f1a2b3c4d52"
    xmlns="http://www.genicam.org/GenApi/Version_1_1"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">

<Category Name="Root" NameSpace="Standard">
    <pFeature>DeviceControl</pFeature>
    <pFeature>ImageFormatControl</pFeature>
    <pFeature>AcquisitionControl</pFeature>
    <pFeature>AnalogControl</pFeature>
    <pFeature>TransportLayerControl</pFeature>
    <pFeature>UserSetControl</pFeature>
    <pFeature>ChunkDataControl</pFeature>
    <pFeature>EventControl</pFeature>
</Category>

<Category Name="DeviceControl" NameSpace="Standard">
    <pFeature>DeviceVendorName</pFeature>
    <pFeature>DeviceModelName</pFeature>
    <pFeature>DeviceSerialNumber</pFeature>
    <pFeature>DeviceUserID</pFeature>
    <pFeature>DeviceScanType</pFeature>
    <pFeature>LUTValueAll</pFeature>
</Category>

<StringReg Name="DeviceVendorName" NameSpace="Standard">
    <Address>0x0000</Address>
    <Length>32</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
</StringReg>

<StringReg Name="DeviceModelName" NameSpace="Standard">
    <Address>0x0020</Address>
    <Length>32</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
</StringReg>

<StringReg Name="DeviceSerialNumber" NameSpace="Standard">
    <Address>0x0040</Address>
    <Length>16</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
</StringReg>

<StringReg Name="DeviceUserID" NameSpace="Standard">
    <Address>0x0050</Address>
    <Length>16</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
</StringReg>

<Enumeration Name="DeviceScanType" NameSpace="Standard">
    <EnumEntry Name="Areascan" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Linescan" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <pValue>DeviceScanTypeReg</pValue>
</Enumeration>

<IntReg Name="DeviceScanTypeReg">
    <Address>0x0100</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Register Name="LUTValueAll" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <Address>0x0200</Address>
    <Length>64</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
</Register>

<Category Name="ImageFormatControl" NameSpace="Standard">
    <pFeature>Width</pFeature>
    <pFeature>Height</pFeature>
    <pFeature>PixelFormat</pFeature>
    <pFeature>ReverseX</pFeature>
    <pFeature>Compress</pFeature>
</Category>

<Integer Name="Width" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>WidthReg</pValue>
    <Min>16</Min>
    <Max>4096</Max>
    <Inc>16</Inc>
</Integer>

<IntReg Name="WidthReg">
    <Address>0x0104</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Integer Name="Height" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>HeightReg</pValue>
    <Min>2</Min>
    <Max>4096</Max>
    <Inc>2</Inc>
</Integer>

<IntReg Name="HeightReg">
    <Address>0x0108</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Enumeration Name="PixelFormat" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <EnumEntry Name="Mono8" NameSpace="Standard"><Value>0x01080001</Value></EnumEntry>
    <EnumEntry Name="Mono16" NameSpace="Standard"><Value>0x01100007</Value></EnumEntry>
    <EnumEntry Name="RGB8" NameSpace="Standard"><Value>0x02180014</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
</Enumeration>

<IntReg Name="PixelFormatReg">
    <Address>0x010C</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Boolean Name="ReverseX" NameSpace="Standard">
    <pValue>ReverseXReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
</Boolean>

<IntReg Name="ReverseXReg">
    <Address>0x0178</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Enumeration Name="Compress" NameSpace="Custom">
    <ToolTip>Compresses line-scan frames in the camera</ToolTip>
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <pValue>CompressReg</pValue>
</Enumeration>

<IntReg Name="CompressReg">
    <Address>0x011C</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Category Name="AcquisitionControl" NameSpace="Standard">
    <pFeature>AcquisitionStart</pFeature>
    <pFeature>AcquisitionStop</pFeature>
    <pFeature>ExposureTime</pFeature>
    <pFeature>TriggerControl</pFeature>
</Category>

<Command Name="AcquisitionStart" NameSpace="Standard">
    <pValue>AcquisitionStartReg</pValue>
    <CommandValue>1</CommandValue>
</Command>

<IntReg Name="AcquisitionStartReg">
    <Address>0x0114</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Command Name="AcquisitionStop" NameSpace="Standard">
    <pValue>AcquisitionStopReg</pValue>
    <CommandValue>1</CommandValue>
</Command>

<IntReg Name="AcquisitionStopReg">
    <Address>0x0118</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Float Name="ExposureTime" NameSpace="Standard">
    <pValue>ExposureTimeReg</pValue>
    <Min>10</Min>
    <Max>1000000</Max>
    <Unit>us</Unit>
</Float>

<FloatReg Name="ExposureTimeReg">
    <Address>0x0180</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
</FloatReg>

<Category Name="TriggerControl" NameSpace="Standard">
    <pFeature>TriggerSelector</pFeature>
    <pFeature>TriggerMode</pFeature>
    <pFeature>TriggerSource</pFeature>
    <pFeature>TriggerSoftware</pFeature>
    <pFeature>TriggerCounters</pFeature>
</Category>

<Enumeration Name="TriggerSelector" NameSpace="Standard">
    <EnumEntry Name="FrameStart" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="LineStart" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <EnumEntry Name="AcquisitionStart" NameSpace="Standard"><Value>2</Value></EnumEntry>
    <pValue>TriggerSelectorReg</pValue>
    <pSelected>TriggerMode</pSelected>
    <pSelected>TriggerSource</pSelected>
</Enumeration>

<IntReg Name="TriggerSelectorReg">
    <Address>0x0130</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Enumeration Name="TriggerMode" NameSpace="Standard">
    <EnumEntry Name="Off" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <pValue>TriggerModeReg</pValue>
</Enumeration>

<IntReg Name="TriggerModeReg">
    <Address>0x0140</Address>
    <pIndex Offset="4">TriggerSelectorReg</pIndex>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Enumeration Name="TriggerSource" NameSpace="Standard">
    <EnumEntry Name="Software" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Line0" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Line1" NameSpace="Standard">
        <Visibility>Invisible</Visibility>
        <Value>2</Value>
    </EnumEntry>
    <EnumEntry Name="Line2" NameSpace="Standard">
        <pIsAvailable>Line2Available</pIsAvailable>
        <Value>3</Value>
    </EnumEntry>
    <EnumEntry Name="Line3" NameSpace="Standard">
        <pIsImplemented>Line3Implemented</pIsImplemented>
        <Value>4</Value>
    </EnumEntry>
    <EnumEntry Name="@LONG_SYMBOL@">
        <Description>@LONG_DESCRIPTION@</Description>
        <Value>5</Value>
    </EnumEntry>
    <pValue>TriggerSourceReg</pValue>
</Enumeration>

<IntReg Name="TriggerSourceReg">
    <Address>0x0150</Address>
    <pIndex Offset="4">TriggerSelectorReg</pIndex>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Integer Name="Line2Available">
    <Value>0</Value>
</Integer>

<Integer Name="Line3Implemented">
    <Value>0</Value>
</Integer>

<Command Name="TriggerSoftware" NameSpace="Standard">
    <pValue>TriggerSoftwareReg</pValue>
    <CommandValue>1</CommandValue>
</Command>

<IntReg Name="TriggerSoftwareReg">
    <Address>0x0160</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Category Name="TriggerCounters" NameSpace="Custom">
    <pFeature>FrameTriggerCount</pFeature>
    <pFeature>FrameTriggerLostCount</pFeature>
    <pFeature>LineTriggerCount</pFeature>
    <pFeature>LineTriggerLostCount</pFeature>
</Category>

<IntReg Name="FrameTriggerCount" NameSpace="Custom">
    <Address>0x0120</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
    <PollingTime>1000</PollingTime>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<IntReg Name="FrameTriggerLostCount" NameSpace="Custom">
    <Address>0x0124</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<IntReg Name="LineTriggerCount" NameSpace="Custom">
    <Address>0x0128</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<IntReg Name="LineTriggerLostCount" NameSpace="Custom">
    <Address>0x012C</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Category Name="AnalogControl" NameSpace="Standard">
    <pFeature>GainRaw</pFeature>
</Category>

<Integer Name="GainRaw" NameSpace="Standard">
    <pValue>GainRawReg</pValue>
    <Min>2</Min>
    <Max>100</Max>
    <Inc>4</Inc>
</Integer>

<IntReg Name="GainRawReg">
    <Address>0x0164</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Category Name="TransportLayerControl" NameSpace="Standard">
    <pFeature>PayloadSize</pFeature>
    <pFeature>TLParamsLocked</pFeature>
    <pFeature>GevCurrentIPAddress</pFeature>
    <pFeature>GevMACAddress</pFeature>
</Category>

<IntSwissKnife Name="PayloadSize" NameSpace="Standard">
    <pVariable Name="W">WidthReg</pVariable>
    <pVariable Name="H">HeightReg</pVariable>
    <pVariable Name="PF">PixelFormatReg</pVariable>
    <Formula>W * H * ((PF &gt;&gt; 16) &amp; 0xFF) / 8</Formula>
</IntSwissKnife>

<Integer Name="TLParamsLocked" NameSpace="Standard">
    <Visibility>Invisible</Visibility>
    <pValue>TLParamsLockedReg</pValue>
    <Min>0</Min>
    <Max>1</Max>
</Integer>

<IntReg Name="TLParamsLockedReg">
    <Address>0x0110</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Integer Name="GevCurrentIPAddress" NameSpace="Standard">
    <pValue>GevCurrentIPAddressReg</pValue>
    <Representation>HexNumber</Representation>
</Integer>

<IntReg Name="GevCurrentIPAddressReg">
    <Address>0x0168</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Integer Name="GevMACAddress" NameSpace="Standard">
    <pValue>GevMACAddressReg</pValue>
    <Representation>HexNumber</Representation>
</Integer>

<IntReg Name="GevMACAddressReg">
    <Address>0x0170</Address>
    <Length>8</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Category Name="UserSetControl" NameSpace="Standard">
    <pFeature>UserSetSelector</pFeature>
    <pFeature>UserSetLoad</pFeature>
    <pFeature>UserSetSave</pFeature>
    <pFeature>UserSetDefault</pFeature>
</Category>

<Enumeration Name="UserSetSelector" NameSpace="Standard">
    <EnumEntry Name="Default" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="UserSet1" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <EnumEntry Name="UserSet2" NameSpace="Standard"><Value>2</Value></EnumEntry>
    <pValue>UserSetSelectorReg</pValue>
    <pSelected>UserSetLoad</pSelected>
    <pSelected>UserSetSave</pSelected>
</Enumeration>

<IntReg Name="UserSetSelectorReg">
    <Address>0x0188</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Command Name="UserSetLoad" NameSpace="Standard">
    <pValue>UserSetLoadReg</pValue>
    <CommandValue>1</CommandValue>
</Command>

<IntReg Name="UserSetLoadReg">
    <Address>0x018C</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Command Name="UserSetSave" NameSpace="Standard">
    <pValue>UserSetSaveReg</pValue>
    <CommandValue>1</CommandValue>
</Command>

<IntReg Name="UserSetSaveReg">
    <Address>0x0190</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Enumeration Name="UserSetDefault" NameSpace="Standard">
    <EnumEntry Name="Default" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="UserSet1" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <EnumEntry Name="UserSet2" NameSpace="Standard"><Value>2</Value></EnumEntry>
    <pValue>UserSetDefaultReg</pValue>
</Enumeration>

<IntReg Name="UserSetDefaultReg">
    <Address>0x0194</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Category Name="ChunkDataControl" NameSpace="Standard">
    <pFeature>ChunkModeActive</pFeature>
    <pFeature>ChunkTimestamp</pFeature>
    <pFeature>ChunkFrameCounter</pFeature>
</Category>

<Boolean Name="ChunkModeActive" NameSpace="Standard">
    <pValue>ChunkModeActiveReg</pValue>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
</Boolean>

<IntReg Name="ChunkModeActiveReg">
    <Address>0x0198</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Port Name="ChunkPortTimestamp">
    <ChunkID>1000</ChunkID>
</Port>

<IntReg Name="ChunkTimestamp" NameSpace="Standard">
    <Address>0</Address>
    <Length>8</Length>
    <AccessMode>RO</AccessMode>
    <pPort>ChunkPortTimestamp</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Port Name="ChunkPortFrameCounter">
    <ChunkID>1001</ChunkID>
</Port>

<IntReg Name="ChunkFrameCounter" NameSpace="Custom">
    <Address>0</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>ChunkPortFrameCounter</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Category Name="EventControl" NameSpace="Standard">
    <pFeature>EventExposureEndFrameID</pFeature>
    <pFeature>EventExposureEndTimestamp</pFeature>
</Category>

<Port Name="EventPortExposureEnd">
    <EventID>9001</EventID>
</Port>

<IntReg Name="EventExposureEndFrameID" NameSpace="Standard">
    <Address>6</Address>
    <Length>2</Length>
    <AccessMode>RO</AccessMode>
    <pPort>EventPortExposureEnd</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<IntReg Name="EventExposureEndTimestamp" NameSpace="Standard">
    <Address>8</Address>
    <Length>8</Length>
    <AccessMode>RO</AccessMode>
    <pPort>EventPortExposureEnd</pPort>
    <Cachable>NoCache</Cachable>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
</IntReg>

<Port Name="Device" NameSpace="Standard"/>

</RegisterDescription>
)";

std::vector<uint8_t> u32Be(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

std::vector<uint8_t> u64Be(uint64_t value)
{
    std::vector<uint8_t> bytes = u32Be(uint32_t(value >> 32));
    const std::vector<uint8_t> low = u32Be(uint32_t(value));
    bytes.insert(bytes.end(), low.begin(), low.end());
    return bytes;
}

// The text zero-padded to the register's length.
std::vector<uint8_t> text(const char* value, size_t length)
{
    std::vector<uint8_t> bytes(length, 0);
    std::memcpy(bytes.data(), value, std::strlen(value));
    return bytes;
}

std::vector<uint8_t> doubleBe(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return u64Be(bits);
}

std::vector<uint8_t> lookUpTable()
{
    std::vector<uint8_t> bytes(64);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = uint8_t(k * 4);
    return bytes;
}

void replace(std::string& text, const std::string& placeholder, std::string_view value)
{
    text.replace(text.find(placeholder), placeholder.size(), value.data(), value.size());
}

}  // namespace

std::string xml()
{
    std::string description = kHead;
    replace(description, "@LONG_SYMBOL@", kLongSymbol);
    replace(description, "@LONG_DESCRIPTION@", kLongDescription);
    return description;
}

std::string zippedXml()
{
    return zipArchive({{"Fixture.xml", xml()}});
}

const std::vector<SRegister>& registers()
{
    static const std::vector<SRegister> all = {
        {0x0000, text("Dadad", 32)},
        {0x0020, text("Fixture", 32)},
        {0x0040, text("FX0001", 16)},
        {0x0050, text("", 16)},
        {0x0100, u32Be(0)},           // DeviceScanType Areascan
        {0x0104, u32Be(640)},         // Width
        {0x0108, u32Be(480)},         // Height
        {0x010C, u32Be(0x01080001)},  // PixelFormat Mono8
        {0x0110, u32Be(0)},           // TLParamsLocked
        {0x0114, u32Be(0)},           // AcquisitionStart
        {0x0118, u32Be(0)},           // AcquisitionStop
        {0x011C, u32Be(0)},           // Compress Off
        {0x0120, u32Be(1200)},        // FrameTriggerCount
        {0x0124, u32Be(3)},           // FrameTriggerLostCount
        {0x0128, u32Be(56000)},       // LineTriggerCount
        {0x012C, u32Be(7)},           // LineTriggerLostCount
        {0x0130, u32Be(0)},           // TriggerSelector FrameStart
        {0x0140, u32Be(1)},           // TriggerMode On, Off, Off
        {0x0144, u32Be(0)},
        {0x0148, u32Be(0)},
        {0x0150, u32Be(1)},  // TriggerSource Line0, Software, Software
        {0x0154, u32Be(0)},
        {0x0158, u32Be(0)},
        {0x0160, u32Be(0)},                      // TriggerSoftware
        {0x0164, u32Be(6)},                      // GainRaw
        {0x0168, u32Be(0xA9FE0A0B)},             // GevCurrentIPAddress
        {0x0170, u64Be(0x00000A1B2C3D4E5FULL)},  // GevMACAddress
        {0x0178, u32Be(0)},                      // ReverseX
        {0x0180, doubleBe(5000.0)},              // ExposureTime
        {0x0188, u32Be(0)},                      // UserSetSelector Default
        {0x018C, u32Be(0)},                      // UserSetLoad
        {0x0190, u32Be(0)},                      // UserSetSave
        {0x0194, u32Be(1)},                      // UserSetDefault UserSet1
        {0x0198, u32Be(0)},                      // ChunkModeActive
        {0x0200, lookUpTable()},                 // LUTValueAll
    };
    return all;
}

std::vector<uint8_t> memory()
{
    std::vector<uint8_t> bytes(kMemoryBytes, 0);
    for (const SRegister& reg : registers())
        std::memcpy(bytes.data() + reg.address, reg.bytes.data(), reg.bytes.size());
    return bytes;
}

std::map<uint64_t, uint64_t> registerValues()
{
    std::map<uint64_t, uint64_t> values;
    for (const SRegister& reg : registers()) {
        if (reg.bytes.size() > sizeof(uint64_t))
            continue;
        uint64_t value = 0;
        std::memcpy(&value, reg.bytes.data(), reg.bytes.size());
        values[reg.address] = value;
    }
    return values;
}

void seed(CMemoryPort& port)
{
    for (const SRegister& reg : registers())
        port.setBytes(static_cast<int64_t>(reg.address), reg.bytes);
}

}  // namespace Dadad::Test::Fixture
