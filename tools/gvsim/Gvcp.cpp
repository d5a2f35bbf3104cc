/*
 * Reads control datagrams into an SGvcpCommand and writes 8-byte headers, leaving output room to
 * the caller.
 */
#include "Gvcp.h"

#include <algorithm>

#include "Protocol.h"
#include "Wire.h"

namespace Dadad::Gvsim {

bool SGvcpCommand::wantsAck() const
{
    return (flags & Gvcp::kFlagAck) != 0;
}

bool parseGvcpCommand(const uint8_t* datagram, size_t bytes, SGvcpCommand& command)
{
    CWireReader in(datagram, bytes);
    uint8_t key = 0;
    in.readU8(key);
    in.readU8(command.flags);
    in.readU16(command.command);
    in.readU16(command.length);
    in.readU16(command.requestId);
    // By now command may hold part of a bad header, so its fields count only after true.
    if (in.failed() || key != Gvcp::kKey)
        return false;
    command.payload = datagram + Gvcp::kHeaderBytes;
    // A length of 12 with 4 bytes behind the header gives payloadBytes 4 and truncated true;
    // payload points into datagram, which must outlive command.
    command.payloadBytes = std::min<size_t>(command.length, in.remaining());
    command.truncated = command.length > in.remaining();
    return true;
}

void writeGvcpAckHeader(uint8_t* out, uint16_t status, uint16_t ackCode, uint16_t length, uint16_t ackId)
{
    putU16(out, status);
    putU16(out + 2, ackCode);
    putU16(out + 4, length);
    putU16(out + 6, ackId);
}

void writeGvcpCommandHeader(uint8_t* out, uint8_t flags, uint16_t command, uint16_t length, uint16_t requestId)
{
    out[0] = Gvcp::kKey;
    out[1] = flags;
    putU16(out + 2, command);
    putU16(out + 4, length);
    putU16(out + 6, requestId);
}

}  // namespace Dadad::Gvsim
