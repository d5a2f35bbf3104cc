// GenCP wire codec of the USB3 Vision control channel: the command and acknowledge records and their
// conversion from and to transfer bytes. No pipes, threads or locks, so tests can feed it bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorna {
namespace QXGenTL {

constexpr uint32_t kU3vPrefix = 0x43563355;  // the bytes "U3VC" read little-endian
constexpr size_t kU3vHeaderBytes = 12;
constexpr size_t kU3vMaxDataBytes = 1024;  // data of one READMEM_ACK or one WRITEMEM
constexpr uint16_t kU3vFlagAck = 0x4000;   // an acknowledge is asked for

enum EU3vCommand : uint16_t
{
    U3V_READMEM_CMD = 0x0800,
    U3V_READMEM_ACK = 0x0801,
    U3V_WRITEMEM_CMD = 0x0802,
    U3V_WRITEMEM_ACK = 0x0803,
    U3V_PENDING_ACK = 0x0805,
};

// Not a GenCP status: what the protocol writes into an acknowledge record when no answer of any kind came.
constexpr uint16_t kU3vStatusNoAnswer = 0x9000;
constexpr uint16_t kU3vStatusInvalidParameter = 0x8002;

// Wire sizes of the records (a WRITEMEM command sends only its header's length + 12 of them).
constexpr size_t kU3vReadMemCmdBytes = 24;
constexpr size_t kU3vReadMemAckBytes = kU3vHeaderBytes + kU3vMaxDataBytes;
constexpr size_t kU3vWriteMemCmdBytes = kU3vHeaderBytes + 8 + kU3vMaxDataBytes;
constexpr size_t kU3vWriteMemAckBytes = 16;
constexpr size_t kU3vPendingAckBytes = 16;

// The records hold host-order values; data bytes are carried as they are.

struct U3VComCmdData
{
    uint32_t prefix;
    uint16_t flags;    // kU3vFlagAck, or 0 for no acknowledge
    uint16_t command;  // EU3vCommand
    uint16_t length;   // bytes of the command-specific part after the header
    uint16_t requestId;
};

struct U3VComAckData
{
    uint32_t prefix;
    uint16_t status;   // 0 success, else a device status (or kU3vStatusNoAnswer)
    uint16_t command;  // EU3vCommand of the acknowledge
    uint16_t length;   // bytes of the acknowledge-specific part after the header
    uint16_t ackId;    // the request id answered
};

struct U3VReadMemCmd
{
    U3VComCmdData header;  // length 12
    uint64_t address;
    uint16_t reserved;
    uint16_t readLength;  // bytes to read
};

struct U3VReadMemAck
{
    U3VComAckData header;            // header.length data bytes arrived
    uint8_t data[kU3vMaxDataBytes];  // zero past header.length
};

struct U3VWriteMemCmd
{
    U3VComCmdData header;  // length = 8 + data bytes
    uint64_t address;
    uint8_t data[kU3vMaxDataBytes];
};

struct U3VWriteMemAck
{
    U3VComAckData header;
    uint16_t reserved;
    uint16_t bytesWritten;  // 0 when the acknowledge carries no fields
};

struct U3VPendingAck
{
    U3VComAckData header;
    uint16_t reserved;
    uint16_t timeoutMs;  // the device's time until its real acknowledge
};

// The command's bytes: kU3vReadMemCmdBytes, or header.length + 12 for WRITEMEM; 0 when out lacks the
// room or (WRITEMEM) the length does not fit the record (below 8 or above 8 + 1024).
size_t u3vEncode(const U3VReadMemCmd& cmd, uint8_t* out, size_t capacity);
size_t u3vEncode(const U3VWriteMemCmd& cmd, uint8_t* out, size_t capacity);

// The header of any transfer of at least 12 bytes; nothing is checked.
bool u3vDecode(const uint8_t* data, size_t size, U3VComAckData& header);

// An acknowledge is taken only when its prefix is "U3VC", its header's length field lies within what
// arrived and the acknowledge is no longer than its record. The decoders below check that and the
// command id (a PENDING_ACK needs exactly its 4 bytes of fields); they read nothing past size.
bool u3vAckValid(const uint8_t* data, size_t size, uint16_t command, size_t recordBytes);
bool u3vDecode(const uint8_t* data, size_t size, U3VReadMemAck& ack);
bool u3vDecode(const uint8_t* data, size_t size, U3VWriteMemAck& ack);
bool u3vDecode(const uint8_t* data, size_t size, U3VPendingAck& ack);

// What a received transfer is to the transaction of requestId awaiting ackCommand: its own acknowledge,
// its PENDING_ACK, or a stray answer (another id or command, a cut or malformed transfer).
enum class EU3vAnswer
{
    kOwn,
    kPending,
    kStray,
};
// pendingTimeoutMs receives a PENDING_ACK's timeout.
EU3vAnswer u3vClassifyAnswer(const uint8_t* data, size_t size, uint16_t requestId, uint16_t ackCommand,
                             uint16_t& pendingTimeoutMs);

}  // namespace QXGenTL
}  // namespace Vorna
