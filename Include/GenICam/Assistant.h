// IAssistant: raw register and memory access of one camera, below the feature layer.
#pragma once

#include <cstdint>

namespace Vorna {
namespace GenICam {

// Every operation moves `length` bytes at `address` and answers whether the device took the access;
// `length` is read, never written. A refused or failed access records 8 "exception:[%s]" as the
// calling thread's last error; a null value or buffer pointer is refused with nothing recorded.
//
// Register byte order: the bytes of the 64-bit value, as they lie in memory, are the register's bytes
// in the device's order, the first register byte at the value's lowest address. So on a little-endian
// host a 4-byte big-endian register (GigE Vision) reads as the byte-swapped number, and a value to
// write is laid out the same way. Register lengths are 1 to 8 bytes; others are refused, nothing sent.
class IAssistant
{
public:
    virtual ~IAssistant() = default;

    virtual bool readReg(uint64_t address, unsigned long* value, uint32_t& length) = 0;
    virtual bool writeReg(uint64_t address, uint64_t value, uint32_t& length) = 0;
    virtual bool readMemory(uint64_t address, uint8_t* buffer, uint32_t& length) = 0;
    virtual bool writeMemory(uint64_t address, uint8_t* buffer, uint32_t& length) = 0;
};

}  // namespace GenICam
}  // namespace Vorna
