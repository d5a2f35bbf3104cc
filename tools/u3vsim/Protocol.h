// USB3 Vision wire constants the emulated camera speaks: GenCP commands and statuses, the bootstrap
// registers (ABRM, SBRM, SIRM, EIRM) and the manifest, the stream blocks, the USB descriptors, and the
// camera's own register map.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dadad::U3vsim {

namespace Gencp {
constexpr uint32_t kPrefix = 0x43563355;  // "U3VC" in wire order
constexpr size_t kHeaderBytes = 12;
constexpr uint16_t kFlagAck = 0x4000;  // an acknowledge is asked for
constexpr size_t kMaxDataBytes = 1024;
// a WRITEMEM of kMaxDataBytes; one READMEM_ACK of as many
constexpr size_t kMaxCommandBytes = kHeaderBytes + 8 + kMaxDataBytes;
constexpr size_t kMaxAckBytes = kHeaderBytes + kMaxDataBytes;
constexpr size_t kReadMemBytes = kHeaderBytes + 12;
constexpr size_t kWriteMemAckBytes = kHeaderBytes + 4;
constexpr size_t kPendingAckBytes = kHeaderBytes + 4;

enum ECommand : uint16_t
{
    ReadMem = 0x0800,
    ReadMemAck = 0x0801,
    WriteMem = 0x0802,
    WriteMemAck = 0x0803,
    PendingAck = 0x0805,
};

enum EStatus : uint16_t
{
    Success = 0x0000,
    NotImplemented = 0x8001,
    InvalidParameter = 0x8002,
    InvalidAddress = 0x8003,
    WriteProtect = 0x8004,
    BadAlignment = 0x8005,
    AccessDenied = 0x8006,
    Busy = 0x8007,
    InvalidHeader = 0x800E,
    GenericError = 0x8FFF,
};
}  // namespace Gencp

// Technology-agnostic bootstrap registers (GenCP).
namespace Abrm {
constexpr uint64_t GencpVersion = 0x0000;
constexpr uint64_t ManufacturerName = 0x0004;  // 64 bytes each, up to DeviceCapability
constexpr uint64_t ModelName = 0x0044;
constexpr uint64_t FamilyName = 0x0084;
constexpr uint64_t DeviceVersion = 0x00C4;
constexpr uint64_t ManufacturerInfo = 0x0104;
constexpr uint64_t SerialNumber = 0x0144;
constexpr uint64_t UserDefinedName = 0x0184;
constexpr size_t kTextBytes = 64;
constexpr uint64_t DeviceCapability = 0x01C4;  // 8
constexpr uint64_t MaxDeviceResponseTime = 0x01CC;
constexpr uint64_t ManifestTableAddress = 0x01D0;  // 8
constexpr uint64_t SbrmAddress = 0x01D8;           // 8
constexpr uint64_t DeviceConfiguration = 0x01E0;   // 8
constexpr uint64_t HeartbeatTimeout = 0x01E8;
constexpr uint64_t MessageChannelId = 0x01EC;
constexpr uint64_t Timestamp = 0x01F0;  // 8
constexpr uint64_t TimestampLatch = 0x01F8;
constexpr uint64_t TimestampIncrement = 0x01FC;  // 8
constexpr uint64_t AccessPrivilege = 0x0204;
constexpr uint64_t ProtocolEndianess = 0x0208;
constexpr uint64_t ImplementationEndianess = 0x020C;
constexpr size_t kBytes = 0x0210;

// device capability bits
constexpr uint64_t CapUserDefinedName = 1u << 0;
constexpr uint64_t CapTimestamp = 1u << 3;
constexpr uint64_t CapFamilyName = 1u << 8;
constexpr uint64_t CapSbrm = 1u << 9;
constexpr uint64_t CapWrittenLength = 1u << 11;
}  // namespace Abrm

// Technology-specific bootstrap registers (USB3 Vision).
namespace Sbrm {
constexpr uint64_t U3vVersion = 0x00;
constexpr uint64_t U3vcpCapability = 0x04;     // 8
constexpr uint64_t U3vcpConfiguration = 0x0C;  // 8
constexpr uint64_t MaxCommandTransfer = 0x14;
constexpr uint64_t MaxAckTransfer = 0x18;
constexpr uint64_t StreamChannels = 0x1C;
constexpr uint64_t SirmAddress = 0x20;  // 8
constexpr uint64_t SirmLength = 0x28;
constexpr uint64_t EirmAddress = 0x2C;  // 8
constexpr uint64_t EirmLength = 0x34;
constexpr uint64_t Iidc2Address = 0x38;  // 8
constexpr uint64_t CurrentSpeed = 0x40;
constexpr size_t kBytes = 0x44;

constexpr uint64_t CapSirm = 1u << 0;
constexpr uint64_t CapEirm = 1u << 1;
// current speed values
constexpr uint32_t SpeedLow = 1;
constexpr uint32_t SpeedFull = 2;
constexpr uint32_t SpeedHigh = 4;
constexpr uint32_t SpeedSuper = 8;
}  // namespace Sbrm

// Streaming interface registers, one block per stream channel.
namespace Sirm {
constexpr uint64_t Info = 0x00;  // bits 24 and up: payload size alignment, as a power of 2
constexpr uint64_t Control = 0x04;
constexpr uint64_t RequiredPayloadSize = 0x08;  // 8
constexpr uint64_t RequiredLeaderSize = 0x10;
constexpr uint64_t RequiredTrailerSize = 0x14;
constexpr uint64_t MaxLeaderSize = 0x18;
constexpr uint64_t PayloadTransferSize = 0x1C;
constexpr uint64_t PayloadTransferCount = 0x20;
constexpr uint64_t FinalTransfer1Size = 0x24;
constexpr uint64_t FinalTransfer2Size = 0x28;
constexpr uint64_t MaxTrailerSize = 0x2C;
constexpr size_t kBytes = 0x40;  // also the distance between the blocks of two channels

constexpr uint32_t ControlEnable = 1;
constexpr unsigned kAlignmentShift = 24;
}  // namespace Sirm

// Event interface registers.
namespace Eirm {
constexpr uint64_t Control = 0x00;
constexpr uint64_t MaxEventTransfer = 0x04;
constexpr uint64_t EventTestControl = 0x08;
constexpr size_t kBytes = 0x10;
}  // namespace Eirm

// The manifest table: an 8-byte entry count, then entries of this layout.
namespace Manifest {
constexpr uint64_t EntryCount = 0x00;  // 8
constexpr uint64_t FirstEntry = 0x08;
constexpr uint64_t FileVersion = 0x00;  // within an entry
constexpr uint64_t FileInfo = 0x04;
constexpr uint64_t RegisterAddress = 0x08;  // 8
constexpr uint64_t FileSize = 0x10;         // 8
constexpr uint64_t Sha1 = 0x18;             // 20 bytes, zero when not given
constexpr size_t kEntryBytes = 0x40;

// file information word: file type in bits 0-9 (0, the device's description), compression in
// bits 10-15 (1, zip), schema version in bits 16-31
constexpr uint32_t InfoZipped = 1u << 10;
constexpr unsigned kSchemaMinorShift = 16;
constexpr unsigned kSchemaMajorShift = 24;
}  // namespace Manifest

// Stream blocks: a leader, the payload, a trailer.
namespace Stream {
constexpr uint32_t kLeaderMagic = 0x4C563355;   // "U3VL"
constexpr uint32_t kTrailerMagic = 0x54563355;  // "U3VT"
enum EPayloadType : uint16_t
{
    Image = 0x0001,
    Chunk = 0x4000,
    ImageExtendedChunk = 0x4001,
};
// the leader of a chunk payload ends after the timestamp; an image leader carries the image fields
constexpr size_t kGenericLeaderBytes = 28;
constexpr size_t kImageLeaderBytes = 52;
constexpr size_t kTrailerBytes = 32;
// leader offsets
constexpr size_t LeaderSize = 6;
constexpr size_t BlockId = 8;
constexpr size_t PayloadType = 18;
constexpr size_t Timestamp = 20;
constexpr size_t PixelFormat = 28;
constexpr size_t SizeX = 32;
constexpr size_t SizeY = 36;
constexpr size_t OffsetX = 40;
constexpr size_t OffsetY = 44;
constexpr size_t PaddingX = 48;
// trailer offsets (block id as in the leader)
constexpr size_t TrailerSize = 6;
constexpr size_t Status = 16;
constexpr size_t ValidPayloadSize = 20;
constexpr size_t TrailerSizeY = 28;
// trailer statuses
constexpr uint16_t StatusDataOverrun = 0xA101;  // the payload did not fit the programmed transfers
// a chunk's data is followed by its id and its data length, each 4 bytes
constexpr size_t kChunkTagBytes = 8;
}  // namespace Stream

// USB: descriptor types, classes, standard requests.
namespace Usb {
constexpr uint8_t DescDevice = 1;
constexpr uint8_t DescConfiguration = 2;
constexpr uint8_t DescString = 3;
constexpr uint8_t DescInterface = 4;
constexpr uint8_t DescEndpoint = 5;
constexpr uint8_t DescInterfaceAssociation = 11;
constexpr uint8_t DescDeviceInfo = 0x24;  // USB3 Vision device information, class-specific
constexpr uint8_t DescSsEndpointCompanion = 0x30;
constexpr size_t kDeviceBytes = 18;
constexpr size_t kConfigurationBytes = 9;
constexpr size_t kInterfaceBytes = 9;
constexpr size_t kEndpointBytes = 7;
constexpr size_t kAssociationBytes = 8;
constexpr size_t kDeviceInfoBytes = 20;
constexpr size_t kCompanionBytes = 6;

constexpr uint8_t ClassMiscellaneous = 0xEF;
constexpr uint8_t SubclassCommon = 0x02;
constexpr uint8_t ProtocolAssociation = 0x01;
constexpr uint8_t SubclassU3v = 0x05;
constexpr uint8_t ProtocolControl = 0;
constexpr uint8_t ProtocolEvent = 1;
constexpr uint8_t ProtocolStream = 2;
constexpr uint8_t EndpointControlOut = 0x01;
constexpr uint8_t EndpointControlIn = 0x81;
constexpr uint8_t EndpointEventIn = 0x82;
constexpr uint8_t EndpointStreamIn = 0x83;
constexpr uint8_t AttributesBulk = 0x02;
constexpr uint16_t SuperSpeedBulkPacket = 1024;
constexpr uint16_t HighSpeedBulkPacket = 512;
constexpr uint16_t LanguageEnglishUs = 0x0409;

// endpoint 0
constexpr uint8_t RequestTypeIn = 0x80;
constexpr uint8_t RequestGetStatus = 0;
constexpr uint8_t RequestClearFeature = 1;
constexpr uint8_t RequestSetFeature = 3;
constexpr uint8_t RequestGetDescriptor = 6;
constexpr uint8_t RequestGetConfiguration = 8;
constexpr uint8_t RequestSetConfiguration = 9;
constexpr uint8_t RequestSetInterface = 11;
}  // namespace Usb

// The camera's own registers: those its GenICam file maps, the user data, the device log, the
// software triggers, and where the bootstrap blocks and the description sit.
namespace Map {
constexpr uint64_t Sbrm = 0x00010000;
constexpr uint64_t Sirm = 0x00020000;  // channel n at Sirm + n * Sirm::kBytes
constexpr uint64_t Eirm = 0x00030000;
constexpr uint64_t Manifest = 0x00040000;
constexpr uint64_t Features = 0x00050000;
constexpr uint64_t Xml = 0x00100000;

constexpr uint64_t Width = 0x00050000;
constexpr uint64_t Height = 0x00050004;
constexpr uint64_t PixelFormat = 0x00050008;
constexpr uint64_t PayloadSize = 0x0005000C;
constexpr uint64_t WidthMax = 0x00050010;
constexpr uint64_t HeightMax = 0x00050014;
constexpr uint64_t TLParamsLocked = 0x00050018;
constexpr uint64_t AcquisitionMode = 0x0005001C;
constexpr uint64_t AcquisitionStart = 0x00050020;
constexpr uint64_t AcquisitionStop = 0x00050024;
constexpr uint64_t TriggerSelector = 0x00050028;
constexpr uint64_t TriggerMode = 0x0005002C;
constexpr uint64_t TriggerSource = 0x00050030;
constexpr uint64_t ChunkModeActive = 0x00050040;
constexpr uint64_t ChunkSelector = 0x00050044;
constexpr uint64_t ChunkEnableBase = 0x00050050;  // one per chunk selector value, 4 apart

constexpr uint64_t UserData = 0xEFFF4000;
constexpr size_t kUserDataBytes = 0x8000;
constexpr uint64_t UserDataCommit = 0xEFFFFC8C;
constexpr uint64_t SoftwareTrigger = 0x4E05C188;  // the one the description maps
constexpr uint64_t SoftwareTrigger2 = 0x4E05C18C;
constexpr uint64_t LogSwitch = 0xD4000000;
constexpr uint64_t LogCommand = 0xD4000004;
constexpr size_t kLogCommandBytes = 64;
// commands are written here and the camera's information text read back, 256 bytes a read
constexpr uint64_t LogText = 0xD4000500;
constexpr size_t kLogTextWindow = 0x400;
constexpr uint64_t LogControl = 0xD4000900;
constexpr uint64_t LogMemory = 0xD0000000;

// chunk selector values and chunk ids
constexpr uint32_t ChunkTimestamp = 0;
constexpr uint32_t ChunkFrameId = 1;
constexpr uint32_t ChunkCount = 2;
constexpr uint32_t ImageChunkId = 0x617D18DB;
constexpr uint32_t TimestampChunkId = 0x00010001;
constexpr uint32_t FrameIdChunkId = 0x00010002;
constexpr size_t kChunkValueBytes = 8;
}  // namespace Map

// Pixel formats the camera streams (PFNC codes; bits 16-23 are the bits per pixel).
namespace Pixel {
constexpr uint32_t Mono8 = 0x01080001;
constexpr uint32_t Mono16 = 0x01100007;
constexpr uint32_t BayerRG8 = 0x01080009;
constexpr uint32_t RGB8 = 0x02180014;
constexpr uint32_t bitsPerPixel(uint32_t format)
{
    return (format >> 16) & 0xFF;
}
}  // namespace Pixel

}  // namespace Dadad::U3vsim
