// GenCP transfers, both ways: commands parsed and acknowledges built on the device side, commands built
// and acknowledges parsed on the host side (tests, seeds). Free of locks and of any camera state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Dadad::U3vsim {

// One command transfer as it arrived; the pointers point into the caller's bytes.
struct SCommand
{
    uint16_t flags = 0;
    uint16_t command = 0;
    uint16_t length = 0;  // of the command-specific part, as the header says
    uint16_t requestId = 0;
    uint64_t address = 0;           // READMEM, WRITEMEM
    uint16_t readLength = 0;        // READMEM
    const uint8_t* data = nullptr;  // WRITEMEM
    size_t dataBytes = 0;
};

enum class EParse
{
    Ok,
    Short,   // not even a header
    Prefix,  // not "U3VC"
    Length,  // the header's length disagrees with the transfer
    Body,    // READMEM or WRITEMEM too short for its fields
};

// Reads the header and, for READMEM and WRITEMEM, their fields; other commands keep only the header.
EParse parseCommand(const uint8_t* data, size_t size, SCommand& out);

// Acknowledges. `payload` follows the header; the length field counts it.
std::vector<uint8_t> makeAck(uint16_t status, uint16_t command, uint16_t ackId, const uint8_t* payload,
                             size_t payloadBytes);
std::vector<uint8_t> makeWriteMemAck(uint16_t status, uint16_t ackId, uint16_t bytesWritten);
std::vector<uint8_t> makePendingAck(uint16_t ackId, uint16_t timeoutMs);

// Host side.
std::vector<uint8_t> makeReadMem(uint16_t requestId, uint64_t address, uint16_t length, uint16_t flags);
std::vector<uint8_t> makeWriteMem(uint16_t requestId, uint64_t address, const std::vector<uint8_t>& data,
                                  uint16_t flags);

struct SAck
{
    uint32_t prefix = 0;
    uint16_t status = 0;
    uint16_t command = 0;
    uint16_t length = 0;
    uint16_t ackId = 0;
    const uint8_t* payload = nullptr;  // min(length, what follows the header) bytes
    size_t payloadBytes = 0;
};
// False for fewer than a header's bytes.
bool parseAck(const uint8_t* data, size_t size, SAck& out);

}  // namespace Dadad::U3vsim
