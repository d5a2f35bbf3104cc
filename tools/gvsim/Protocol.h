// GigE Vision wire constants the simulator speaks: GVCP commands and statuses, bootstrap register
// addresses and bits, and the simulator's own register map.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dadad::Gvsim {

namespace Gvcp {
constexpr uint16_t kPort = 3956;
constexpr uint8_t kKey = 0x42;
constexpr uint8_t kFlagAck = 0x01;
// DISCOVERY and FORCEIP: the answer may go by broadcast. PACKETRESEND and EVENT: 64-bit block ids.
constexpr uint8_t kFlagBroadcastAck = 0x10;
constexpr uint8_t kFlagExtendedIds = 0x10;
constexpr size_t kHeaderBytes = 8;
// 576-byte datagrams less the IP and UDP headers
constexpr size_t kMaxPacketBytes = 548;
constexpr size_t kMaxDataBytes = kMaxPacketBytes - kHeaderBytes;
constexpr size_t kMaxReadRegAddresses = kMaxDataBytes / 4;  // 135
constexpr size_t kMaxWriteRegPairs = kMaxDataBytes / 8;     // 67
constexpr size_t kMaxMemoryBytes = 536;

enum ECommand : uint16_t
{
    Discovery = 0x0002,
    DiscoveryAck = 0x0003,
    ForceIp = 0x0004,
    ForceIpAck = 0x0005,
    PacketResend = 0x0040,
    ReadReg = 0x0080,
    ReadRegAck = 0x0081,
    WriteReg = 0x0082,
    WriteRegAck = 0x0083,
    ReadMem = 0x0084,
    ReadMemAck = 0x0085,
    WriteMem = 0x0086,
    WriteMemAck = 0x0087,
    PendingAck = 0x0089,
    Event = 0x00C0,
    EventAck = 0x00C1,
    EventData = 0x00C2,
    EventDataAck = 0x00C3,
};

enum EStatus : uint16_t
{
    Success = 0x0000,
    PacketResent = 0x0100,
    NotImplemented = 0x8001,
    InvalidParameter = 0x8002,
    InvalidAddress = 0x8003,
    WriteProtect = 0x8004,
    BadAlignment = 0x8005,
    AccessDenied = 0x8006,
    Busy = 0x8007,
    PacketUnavailable = 0x800C,
    GenericError = 0x8FFF,
};
}  // namespace Gvcp

namespace Gvsp {
enum EFormat : uint8_t
{
    Leader = 1,
    Trailer = 2,
    Payload = 3,
};
enum EPayloadType : uint16_t
{
    Image = 0x0001,
    ChunkData = 0x0004,
    ImageExtendedChunk = 0x4001,
};
constexpr size_t kHeaderBytes = 8;
constexpr size_t kExtendedHeaderBytes = 20;
constexpr size_t kIpUdpBytes = 28;
}  // namespace Gvsp

// Bootstrap registers of a GigE Vision device.
namespace Bootstrap {
constexpr uint32_t Version = 0x0000;
constexpr uint32_t DeviceMode = 0x0004;
constexpr uint32_t MacHigh = 0x0008;
constexpr uint32_t MacLow = 0x000C;
constexpr uint32_t IpConfigOptions = 0x0010;
constexpr uint32_t IpConfigCurrent = 0x0014;
constexpr uint32_t CurrentIp = 0x0024;
constexpr uint32_t CurrentMask = 0x0034;
constexpr uint32_t CurrentGateway = 0x0044;
constexpr uint32_t ManufacturerName = 0x0048;  // 32 bytes
constexpr uint32_t ModelName = 0x0068;         // 32
constexpr uint32_t DeviceVersion = 0x0088;     // 32
constexpr uint32_t ManufacturerInfo = 0x00A8;  // 48
constexpr uint32_t SerialNumber = 0x00D8;      // 16
constexpr uint32_t UserName = 0x00E8;          // 16
constexpr uint32_t FirstUrl = 0x0200;          // 512
constexpr uint32_t SecondUrl = 0x0400;         // 512
constexpr uint32_t NetworkInterfaces = 0x0600;
constexpr uint32_t PersistentIp = 0x064C;
constexpr uint32_t PersistentMask = 0x065C;
constexpr uint32_t PersistentGateway = 0x066C;
constexpr uint32_t LinkSpeed = 0x0670;
constexpr uint32_t MessageChannels = 0x0900;
constexpr uint32_t StreamChannels = 0x0904;
constexpr uint32_t GvspConfiguration = 0x0920;
constexpr uint32_t GvspCapability = 0x092C;
constexpr uint32_t MessageCapability = 0x0930;
constexpr uint32_t GvcpCapability = 0x0934;
constexpr uint32_t HeartbeatTimeout = 0x0938;
constexpr uint32_t TickFrequencyHigh = 0x093C;
constexpr uint32_t TickFrequencyLow = 0x0940;
constexpr uint32_t TimestampControl = 0x0944;
constexpr uint32_t TimestampValueHigh = 0x0948;
constexpr uint32_t TimestampValueLow = 0x094C;
constexpr uint32_t GvcpConfiguration = 0x0954;
constexpr uint32_t PendingTimeout = 0x0958;
constexpr uint32_t Ccp = 0x0A00;
constexpr uint32_t PrimaryPort = 0x0A04;
constexpr uint32_t PrimaryAddress = 0x0A14;
constexpr uint32_t Mcp = 0x0B00;
constexpr uint32_t Mcda = 0x0B10;
constexpr uint32_t Mctt = 0x0B14;
constexpr uint32_t Mcrc = 0x0B18;
constexpr uint32_t Mcsp = 0x0B1C;
constexpr uint32_t Scp = 0x0D00;
constexpr uint32_t Scps = 0x0D04;
constexpr uint32_t Scpd = 0x0D08;
constexpr uint32_t Scda = 0x0D18;
constexpr uint32_t Scsp = 0x0D1C;

// GVCP capability bits, as configured
constexpr uint32_t CapUserName = 0x80000000;
constexpr uint32_t CapSerialNumber = 0x40000000;
constexpr uint32_t CapHeartbeatDisable = 0x20000000;
constexpr uint32_t CapLinkSpeed = 0x10000000;
constexpr uint32_t CapCcpApplication = 0x08000000;
constexpr uint32_t CapExtendedStatus = 0x00400000;
constexpr uint32_t CapConcatenation = 0x00000001;
constexpr uint32_t CapWriteMem = 0x00000002;
constexpr uint32_t CapPacketResend = 0x00000004;
constexpr uint32_t CapEvent = 0x00000008;
constexpr uint32_t CapEventData = 0x00000010;
constexpr uint32_t CapPendingAck = 0x00000020;
// GVSP capability: SCSP present, legacy 16-bit block ids supported; configuration: 64-bit block ids on
constexpr uint32_t GvspCapScsp = 0x80000000;
constexpr uint32_t GvspCapLegacyBlockId = 0x40000000;
constexpr uint32_t GvspConfigExtendedIds = 0x40000000;
// CCP bits
constexpr uint32_t CcpExclusive = 0x1;
constexpr uint32_t CcpControl = 0x2;
constexpr uint32_t CcpSwitchover = 0x4;
// SCPS bits
constexpr uint32_t ScpsFireTestPacket = 0x80000000;
constexpr uint32_t ScpsDoNotFragment = 0x40000000;
// GVCP configuration: heartbeat disabled
constexpr uint32_t GvcpConfigHeartbeatDisable = 0x1;
// timestamp control
constexpr uint32_t TimestampReset = 0x1;
constexpr uint32_t TimestampLatch = 0x2;
}  // namespace Bootstrap

// The simulator's own registers, described by its GenICam XML. Later tools may add areas above
// kFeatureEnd (serial bridge, upgrade) without moving these.
namespace Feature {
constexpr uint32_t Base = 0x00010000;
constexpr uint32_t Width = 0x00010000;
constexpr uint32_t Height = 0x00010004;
constexpr uint32_t OffsetX = 0x00010008;
constexpr uint32_t OffsetY = 0x0001000C;
constexpr uint32_t PixelFormat = 0x00010010;
constexpr uint32_t PayloadSize = 0x00010014;
constexpr uint32_t WidthMax = 0x00010018;
constexpr uint32_t HeightMax = 0x0001001C;
constexpr uint32_t SensorWidth = 0x00010020;
constexpr uint32_t SensorHeight = 0x00010024;
constexpr uint32_t TLParamsLocked = 0x00010030;
constexpr uint32_t AcquisitionMode = 0x00010040;
constexpr uint32_t AcquisitionStart = 0x00010044;
constexpr uint32_t AcquisitionStop = 0x00010048;
constexpr uint32_t AcquisitionFrameCount = 0x0001004C;
constexpr uint32_t AcquisitionFrameRate = 0x00010050;  // IEEE 754 single, frames per second
constexpr uint32_t AcquisitionFrameRateEnable = 0x00010054;
constexpr uint32_t AcquisitionLineRate = 0x00010058;  // single, lines per second
constexpr uint32_t AcquisitionLineRateEnable = 0x0001005C;
constexpr uint32_t TriggerSelector = 0x00010060;
constexpr uint32_t TriggerSoftware = 0x0001006C;
constexpr uint32_t TriggerDelay = 0x00010070;  // single, microseconds
constexpr uint32_t ExposureMode = 0x00010074;
constexpr uint32_t ExposureAuto = 0x00010078;
constexpr uint32_t ExposureTime = 0x00010080;  // single, microseconds
constexpr uint32_t Gain = 0x00010084;          // single, dB
constexpr uint32_t GainRaw = 0x00010088;       // single, a factor
constexpr uint32_t GainAuto = 0x0001008C;
constexpr uint32_t Gamma = 0x00010090;  // single
constexpr uint32_t BlackLevelSelector = 0x00010094;
constexpr uint32_t BlackLevel = 0x00010098;
constexpr uint32_t BlackLevelAuto = 0x0001009C;
constexpr uint32_t ChunkModeActive = 0x000100A0;
constexpr uint32_t ChunkSelector = 0x000100A4;
constexpr uint32_t ChunkEnableBase = 0x000100B0;  // one per chunk selector value, 4 apart
constexpr uint32_t EventSelector = 0x000100C0;
constexpr uint32_t EventNotificationBase = 0x000100D0;  // one per event selector value, 4 apart
constexpr uint32_t UserSetSelector = 0x000100E0;
constexpr uint32_t UserSetLoad = 0x000100E4;
constexpr uint32_t UserSetSave = 0x000100E8;
constexpr uint32_t UserSetDefault = 0x000100EC;
constexpr uint32_t TestEventGenerate = 0x000100F0;  // writes queue an event with this id
// one per trigger selector value, 4 apart
constexpr uint32_t TriggerModeBase = 0x00010100;
constexpr uint32_t TriggerSourceBase = 0x00010110;
constexpr uint32_t TriggerActivationBase = 0x00010120;
constexpr uint32_t BalanceRatioSelector = 0x00010130;
constexpr uint32_t BalanceWhiteAuto = 0x00010134;
constexpr uint32_t BalanceRatioBase = 0x00010140;  // single; one per balance ratio selector value, 4 apart
constexpr uint32_t ReverseX = 0x00010150;
constexpr uint32_t ReverseY = 0x00010154;
constexpr uint32_t PixelSize = 0x00010158;  // bits per pixel of the pixel format
constexpr uint32_t Brightness = 0x00010160;
constexpr uint32_t Contrast = 0x00010164;
constexpr uint32_t Sharpness = 0x00010168;
constexpr uint32_t SharpnessEnabled = 0x0001016C;
constexpr uint32_t SharpnessAuto = 0x00010170;
constexpr uint32_t Hue = 0x00010174;
constexpr uint32_t Saturation = 0x00010178;
constexpr uint32_t LineSelector = 0x00010180;
constexpr uint32_t LineDebouncerTimeAbs = 0x00010184;  // single, microseconds
constexpr uint32_t UserOutputSelector = 0x00010188;
constexpr uint32_t LineSourceBase = 0x00010190;       // one per line selector value, 4 apart
constexpr uint32_t UserOutputValueBase = 0x000101B0;  // one per user output selector value, 4 apart
constexpr uint32_t End = 0x00020000;

constexpr uint32_t XmlBase = 0x00100000;
constexpr uint32_t UserDataBase = 0xEFFF4000;
constexpr uint32_t UserDataBytes = 0x8000;
constexpr uint32_t UserDataCommit = 0xEFFFFC8C;
// serial bridge: a transfer writes the command (2) and its byte count, then moves chunks through the
// window, reading after each how many bytes the device put in or took
constexpr uint32_t SerialCount = 0xEFFFFC74;
constexpr uint32_t SerialCommand = 0xEFFFFC7C;
constexpr uint32_t SerialAvailable = 0xEFFFFC80;
constexpr uint32_t SerialWindow = 0xEFF00000;
constexpr uint32_t SerialWindowBytes = 532;
constexpr uint32_t SerialCommandUart = 2;

// chunk selector values and chunk ids
constexpr uint32_t ChunkTimestamp = 0;
constexpr uint32_t ChunkFrameId = 1;
constexpr uint32_t ChunkCount = 2;
constexpr uint32_t ImageChunkId = 0x617D18DB;
constexpr uint32_t TimestampChunkId = 0x00010001;
constexpr uint32_t FrameIdChunkId = 0x00010002;
// event selector values and their event ids
constexpr uint32_t EventAcquisitionStart = 0;
constexpr uint32_t EventFrameEnd = 1;
constexpr uint32_t EventCount = 2;
constexpr uint16_t AcquisitionStartEventId = 0x9000;
constexpr uint16_t FrameEndEventId = 0x9001;
constexpr uint32_t UserSetCount = 3;  // Default, UserSet1, UserSet2
// trigger selector values: FrameStart, AcquisitionStart, LineStart; only the frame start trigger holds
// frames back
constexpr uint32_t TriggerFrameStart = 0;
constexpr uint32_t TriggerSelectorCount = 3;
constexpr uint32_t TriggerMode = TriggerModeBase + 4 * TriggerFrameStart;
constexpr uint32_t TriggerSourceCount = 8;      // Software, Line0 to Line6
constexpr uint32_t TriggerActivationCount = 2;  // RisingEdge, FallingEdge
constexpr uint32_t BalanceRatioCount = 3;       // Red, Green, Blue
constexpr uint32_t LineCount = 7;               // Line0 to Line6
constexpr uint32_t LineSourceCount = 6;
constexpr uint32_t UserOutputCount = 5;  // UserOutput0 to UserOutput4
constexpr uint32_t AutoModeCount = 3;    // Off, Once, Continuous
}  // namespace Feature

}  // namespace Dadad::Gvsim
