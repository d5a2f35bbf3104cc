// GVCP command parsing and acknowledge headers: free of sockets, so tests can feed it bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dadad::Gvsim {

struct SGvcpCommand
{
    uint8_t flags = 0;
    uint16_t command = 0;
    uint16_t length = 0;  // as the header says
    uint16_t requestId = 0;
    const uint8_t* payload = nullptr;
    size_t payloadBytes = 0;  // the smaller of length and what arrived
    bool truncated = false;   // fewer bytes arrived than the length says

    bool wantsAck() const;
};

// False for datagrams that get no answer at all: shorter than a header, or without the GVCP key.
bool parseGvcpCommand(const uint8_t* datagram, size_t bytes, SGvcpCommand& command);
// Writes the 8-byte acknowledge header.
void writeGvcpAckHeader(uint8_t* out, uint16_t status, uint16_t ackCode, uint16_t length, uint16_t ackId);
// Writes a command header (key, flags, command, length, request id), as the device sends EVENT.
void writeGvcpCommandHeader(uint8_t* out, uint8_t flags, uint16_t command, uint16_t length, uint16_t requestId);

}  // namespace Dadad::Gvsim
