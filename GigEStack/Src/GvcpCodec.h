// GVCP wire codec: the command and acknowledge records of the control client and their conversion from
// and to datagram bytes. No sockets, threads or locks, so tests can feed it bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorna {
namespace QXGenTL {

class CTLInfo;

constexpr uint8_t kGvcpKey = 0x42;
constexpr uint16_t kGvcpPort = 3956;
constexpr size_t kGvcpHeaderBytes = 8;
// What the records below hold: registers of one READREG or WRITEREG, data bytes of one READMEM or WRITEMEM.
constexpr size_t kGvcpMaxRegisters = 136;
constexpr size_t kGvcpMaxMemoryBytes = 536;
constexpr size_t kGvcpDiscoveryAckBytes = 256;
constexpr size_t kGvcpForceIpCmdBytes = 64;

// Flag bytes of a command.
constexpr uint8_t kGvcpFlagAck = 0x01;          // acknowledge requested
constexpr uint8_t kGvcpFlagExtendedIds = 0x10;  // 64-bit block ids (PACKETRESEND, EVENT)
constexpr uint8_t kGvcpFlagBroadcast =
    0x11;  // DISCOVERY and FORCEIP by broadcast: acknowledge, may answer by broadcast

// Command and acknowledge codes.
enum EGvcpCode : uint16_t
{
    GVCP_DISCOVERY_CMD = 0x0002,
    GVCP_DISCOVERY_ACK = 0x0003,
    GVCP_FORCEIP_CMD = 0x0004,
    GVCP_FORCEIP_ACK = 0x0005,
    GVCP_PACKETRESEND_CMD = 0x0040,
    GVCP_READREG_CMD = 0x0080,
    GVCP_READREG_ACK = 0x0081,
    GVCP_WRITEREG_CMD = 0x0082,
    GVCP_WRITEREG_ACK = 0x0083,
    GVCP_READMEM_CMD = 0x0084,
    GVCP_READMEM_ACK = 0x0085,
    GVCP_WRITEMEM_CMD = 0x0086,
    GVCP_WRITEMEM_ACK = 0x0087,
    GVCP_PENDING_ACK = 0x0089,
    GVCP_EVENT_CMD = 0x00C0,
    GVCP_EVENT_ACK = 0x00C1,
    GVCP_EVENTDATA_CMD = 0x00C2,
    GVCP_EVENTDATA_ACK = 0x00C3,
};

// Not a GVCP status: what the client writes into an acknowledge record when the command's acknowledge
// never arrived.
constexpr uint16_t kGvcpStatusNoAnswer = 0x9000;
constexpr uint16_t kGvcpStatusInvalidParameter = 0x8002;

// Device addresses are 32 bits on the wire: true when address and the length bytes after it lie below
// 2^32, so that no cast carries a wider address to the register its low bits name.
constexpr bool gvcpAddressFits(uint64_t address, uint64_t length)
{
    constexpr uint64_t kAddressSpace = uint64_t(1) << 32;
    return address < kAddressSpace && length <= kAddressSpace - address;
}

// All records hold host-order values, except where a name ends in Be: register values stay in wire
// order, as the device layer gives and takes them.

struct GvcpCmdHeader
{
    uint8_t key;  // 0x42
    uint8_t flag;
    uint16_t command;
    uint16_t length;  // bytes after the header
    uint16_t reqId;
};
static_assert(sizeof(GvcpCmdHeader) == kGvcpHeaderBytes, "GVCP command header");

struct GvcpAckHeader
{
    uint16_t status;  // 0 success
    uint16_t ackCode;
    uint16_t length;  // decoded: the payload bytes that arrived, at most the wire's length field
    uint16_t ackId;   // the request id answered
};
static_assert(sizeof(GvcpAckHeader) == kGvcpHeaderBytes, "GVCP acknowledge header");

struct GvcpReadRegCmd
{
    uint32_t count;  // addresses; not sent
    GvcpCmdHeader header;
    uint32_t address[kGvcpMaxRegisters];
};

struct GvcpReadRegAck
{
    uint32_t count;  // values that arrived (length / 4), at most kGvcpMaxRegisters
    GvcpAckHeader header;
    uint32_t valueBe[kGvcpMaxRegisters];
};

struct GvcpRegPair
{
    uint32_t address;
    uint32_t valueBe;
};

struct GvcpWriteRegCmd
{
    uint32_t count;  // pairs; not sent
    GvcpCmdHeader header;
    GvcpRegPair pair[kGvcpMaxRegisters];
};

// Also the WRITEMEM acknowledge.
struct GvcpWriteRegAck
{
    GvcpAckHeader header;
    uint16_t reserved;
    uint16_t index;  // registers written, or the index of the failing one; 0 when the answer lacks it
};
using GvcpWriteMemAck = GvcpWriteRegAck;

struct GvcpReadMemCmd
{
    GvcpCmdHeader header;
    uint32_t address;
    uint16_t reserved;  // sent as given
    uint16_t count;     // bytes to read
};
static_assert(sizeof(GvcpReadMemCmd) == 16, "READMEM command layout");

struct GvcpReadMemAck
{
    GvcpAckHeader header;  // header.length - 4 data bytes arrived
    uint32_t address;
    uint8_t data[kGvcpMaxMemoryBytes];
};
static_assert(sizeof(GvcpReadMemAck) == 548, "READMEM acknowledge layout");

struct GvcpWriteMemCmd
{
    GvcpCmdHeader header;  // length = 4 + data bytes, set by the caller
    uint32_t address;
    uint8_t data[kGvcpMaxMemoryBytes];
};

struct GvcpPendingACK
{
    GvcpAckHeader header;
    uint16_t reserved;
    uint16_t timeToCompletion;  // milliseconds
};

struct GvcpResendPacketCmd
{
    GvcpCmdHeader header;  // flag and length (12, or 20 with 64-bit block ids) set by the caller
    uint16_t channel;
    uint16_t blockId16;  // 0 in the extended form
    uint32_t firstPacketId;
    uint32_t lastPacketId;
    uint64_t blockId64;  // sent in the extended form only
};

struct GvcpForceIpCmd
{
    GvcpCmdHeader header;  // length 56, set by the caller
    uint16_t reserved0;
    uint16_t macHigh;  // MAC bytes 0 and 1
    uint32_t macLow;   // MAC bytes 2 to 5
    uint32_t reserved1[3];
    uint32_t staticIp;
    uint32_t reserved2[3];
    uint32_t subnetMask;
    uint32_t reserved3[3];
    uint32_t gateway;
};
static_assert(sizeof(GvcpForceIpCmd) == kGvcpForceIpCmdBytes, "FORCEIP command layout");

struct GvcpForceIpAck
{
    GvcpAckHeader header;
};

// Texts are copied as they arrived: not terminated when they fill their field.
struct GvcpDiscoveryAck
{
    GvcpAckHeader header;
    uint16_t specVersionMajor;
    uint16_t specVersionMinor;
    uint32_t deviceMode;
    uint16_t reserved0;
    uint8_t mac[6];  // most significant byte first
    uint32_t ipConfigOptions;
    uint32_t ipConfigCurrent;
    uint8_t reserved1[12];
    uint32_t currentIp;
    uint8_t reserved2[12];
    uint32_t subnetMask;
    uint8_t reserved3[12];
    uint32_t defaultGateway;
    char manufacturerName[32];
    char modelName[32];
    char deviceVersion[32];
    char manufacturerInfo[48];
    char serialNumber[16];
    char userDefinedName[16];
};
static_assert(sizeof(GvcpDiscoveryAck) == kGvcpDiscoveryAckBytes, "DISCOVERY acknowledge layout");

// An EVENT or EVENTDATA command of a device's message channel.
struct SGvcpEventCommand
{
    GvcpCmdHeader header;
    bool extended;           // the flag has 0x10: 24-byte entries with 64-bit block ids
    const uint8_t* payload;  // into the datagram: lives as long as it
    size_t payloadBytes;     // after the header: the length field clamped to what arrived
    uint32_t entryCount;     // whole entries within payloadBytes (EVENTDATA: 1 when its entry is there)
};

// One entry of an EVENT or EVENTDATA, in host order.
struct SGvcpEventEntry
{
    uint16_t eventId;
    uint16_t channel;
    uint64_t blockId;  // 64 bits with extended ids, else the 16-bit one widened
    uint64_t timestamp;
    const uint8_t* bytes;  // the entry as received, into the payload
};

// Encoders write one datagram into out and return its size, or 0 (out unspecified) when the record is
// inconsistent or out is too small: a READREG needs count <= 136 and length == 4 x count, a WRITEREG
// count <= 136 and length == 8 x count, a WRITEMEM 4 <= length <= 540, a PACKETRESEND length 12 or 20.
size_t gvcpEncode(const GvcpCmdHeader& header, uint8_t* out, size_t capacity);  // DISCOVERY: the header alone
size_t gvcpEncode(const GvcpReadRegCmd& cmd, uint8_t* out, size_t capacity);
size_t gvcpEncode(const GvcpWriteRegCmd& cmd, uint8_t* out, size_t capacity);
size_t gvcpEncode(const GvcpReadMemCmd& cmd, uint8_t* out, size_t capacity);
size_t gvcpEncode(const GvcpWriteMemCmd& cmd, uint8_t* out, size_t capacity);
size_t gvcpEncode(const GvcpResendPacketCmd& cmd, uint8_t* out, size_t capacity);
size_t gvcpEncode(const GvcpForceIpCmd& cmd, uint8_t* out, size_t capacity);
// The acknowledge of an EVENT or EVENTDATA: status 0, the command's code + 1, length 0, its request id.
size_t gvcpEncodeEventAck(const GvcpCmdHeader& command, uint8_t* out, size_t capacity);

// Decoders read one received datagram of size bytes and never past it. False when it is shorter than
// what the record needs; the record is then unspecified. A length field is never trusted beyond the bytes
// that arrived, nor beyond the record.
bool gvcpDecode(const uint8_t* data, size_t size, GvcpAckHeader& header);
// True when the datagram holds all its acknowledge header announces: a cut answer decodes as a shorter
// one above, but it is no answer to trust (a write's would read as success).
bool gvcpAckComplete(const uint8_t* data, size_t size);
bool gvcpDecode(const uint8_t* data, size_t size, GvcpReadRegAck& ack);
bool gvcpDecode(const uint8_t* data, size_t size, GvcpWriteRegAck& ack);
// A successful answer must carry at least its address; an error answer may be the header alone.
bool gvcpDecode(const uint8_t* data, size_t size, GvcpReadMemAck& ack);
bool gvcpDecode(const uint8_t* data, size_t size, GvcpPendingACK& ack);
// Refused when fewer than the 248 bytes of device information arrived.
bool gvcpDecode(const uint8_t* data, size_t size, GvcpDiscoveryAck& ack);
// Refused without a full header or without the 0x42 key.
bool gvcpDecodeEventCommand(const uint8_t* data, size_t size, SGvcpEventCommand& command);
// Bytes of one event entry: 16, or 24 with extended ids.
size_t gvcpEventEntryBytes(bool extended);
// Entry index of an EVENT's payload (the size bytes after its header; an EVENTDATA has entry 0 only):
// entries sit at the fixed entry size, so bytes after the last whole entry belong to none. False when
// the entry's fixed fields did not arrive.
bool gvcpDecodeEventEntry(const uint8_t* payload, size_t size, bool extended, uint32_t index, SGvcpEventEntry& entry);

// The device record of a DISCOVERY answer: "MAC", "IP Address", "Subnet Mask", "Default Gateway",
// "Vendor", "Model", "Manufacture Info", "Version", "Serial Number", "User Defined Name",
// "Protocal Version", "DeviceClass", "IP Config Options", "IP Config Current", appended in this order.
void gvcpDeviceInfo(const GvcpDiscoveryAck& ack, CTLInfo& info);

// Appends record unless list holds one with as many metas, each of which has the same value in record.
// True when appended.
bool gvcpAddDistinctDevice(std::vector<CTLInfo>& list, const CTLInfo& record);

}  // namespace QXGenTL
}  // namespace Vorna
