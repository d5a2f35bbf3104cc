/*
 * Converts GenCP transfers between bytes and structs for both the device and the host side. Every
 * builder starts from header(), whose length argument must equal the number of bytes the builder
 * appends afterwards. The parsers copy no payload: SCommand and SAck point into the caller's
 * buffer, which must outlive them. parseCommand insists on an exact length, while parseAck
 * tolerates a mismatch and leaves the prefix and status for its caller to judge.
 */
#include "Gencp.h"

#include <algorithm>

#include "Protocol.h"
#include "Wire.h"

namespace Dadad::U3vsim {
namespace {

std::vector<uint8_t> header(uint16_t flagsOrStatus, uint16_t command, uint16_t length, uint16_t id)
{
    std::vector<uint8_t> out;
    out.reserve(Gencp::kHeaderBytes + length);
    appendLe32(out, Gencp::kPrefix);
    appendLe16(out, flagsOrStatus);
    appendLe16(out, command);
    appendLe16(out, length);
    appendLe16(out, id);
    return out;
}

}  // namespace

// The header fields are stored before any check, so `out` is already partly filled when Prefix or
// Length is returned. Fields that a command does not use keep their earlier values, so pass a
// fresh SCommand.
EParse parseCommand(const uint8_t* data, size_t size, SCommand& out)
{
    CLeReader reader(data, size);
    const uint32_t prefix = reader.u32();
    out.flags = reader.u16();
    out.command = reader.u16();
    out.length = reader.u16();
    out.requestId = reader.u16();
    if (reader.failed())
        return EParse::Short;
    if (prefix != Gencp::kPrefix)
        return EParse::Prefix;
    // Must match exactly, neither more nor less: a 24-byte READMEM has 12 bytes after the header
    // and has to say 12.
    if (reader.remaining() != out.length)
        return EParse::Length;
    if (out.command == Gencp::ReadMem) {
        out.address = reader.u64();
        reader.u16();  // reserved
        out.readLength = reader.u16();
        return reader.failed() ? EParse::Body : EParse::Ok;
    }
    if (out.command == Gencp::WriteMem) {
        out.address = reader.u64();
        if (reader.failed())
            return EParse::Body;
        // Whatever follows the address is data. A body of exactly 8 bytes is accepted as a write
        // of zero bytes.
        out.dataBytes = reader.remaining();
        out.data = reader.bytes(out.dataBytes);
    }
    return EParse::Ok;
}

std::vector<uint8_t> makeAck(uint16_t status, uint16_t command, uint16_t ackId, const uint8_t* payload,
                             size_t payloadBytes)
{
    // the length field has 16 bits; a longer payload is the caller's mistake and is cut
    payloadBytes = std::min<size_t>(payloadBytes, 0xFFFF);
    std::vector<uint8_t> out = header(status, command, static_cast<uint16_t>(payloadBytes), ackId);
    // With no payload the pointer is never used, so it may be null.
    if (payloadBytes > 0)
        out.insert(out.end(), payload, payload + payloadBytes);
    return out;
}

std::vector<uint8_t> makeWriteMemAck(uint16_t status, uint16_t ackId, uint16_t bytesWritten)
{
    // The 4 covers a reserved 16-bit field and the 16-bit count that follow.
    std::vector<uint8_t> out = header(status, Gencp::WriteMemAck, 4, ackId);
    appendLe16(out, 0);
    appendLe16(out, bytesWritten);
    return out;
}

std::vector<uint8_t> makePendingAck(uint16_t ackId, uint16_t timeoutMs)
{
    std::vector<uint8_t> out = header(Gencp::Success, Gencp::PendingAck, 4, ackId);
    appendLe16(out, 0);
    appendLe16(out, timeoutMs);
    return out;
}

std::vector<uint8_t> makeReadMem(uint16_t requestId, uint64_t address, uint16_t length, uint16_t flags)
{
    // 12 is the 8-byte address, the 2 reserved bytes and the 2-byte read length, in the order
    // parseCommand reads them.
    std::vector<uint8_t> out = header(flags, Gencp::ReadMem, 12, requestId);
    appendLe64(out, address);
    appendLe16(out, 0);
    appendLe16(out, length);
    return out;
}

std::vector<uint8_t> makeWriteMem(uint16_t requestId, uint64_t address, const std::vector<uint8_t>& data,
                                  uint16_t flags)
{
    // Leaves room for the address in the 16-bit length: at most 65527 data bytes, and 8 + 65527 =
    // 65535. Data beyond that is dropped.
    const size_t bytes = std::min<size_t>(data.size(), 0xFFFF - 8);
    std::vector<uint8_t> out = header(flags, Gencp::WriteMem, static_cast<uint16_t>(8 + bytes), requestId);
    appendLe64(out, address);
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bytes));
    return out;
}

bool parseAck(const uint8_t* data, size_t size, SAck& out)
{
    CLeReader reader(data, size);
    out.prefix = reader.u32();
    out.status = reader.u16();
    out.command = reader.u16();
    out.length = reader.u16();
    out.ackId = reader.u16();
    if (reader.failed())
        return false;
    // A header claiming 100 bytes with 40 present yields 40, and bytes beyond the claimed length
    // are left out. `length` keeps the claimed value, so callers can compare the two.
    out.payloadBytes = std::min<size_t>(out.length, reader.remaining());
    out.payload = reader.bytes(out.payloadBytes);
    return true;
}

}  // namespace Dadad::U3vsim
