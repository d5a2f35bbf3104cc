// Table-driven CRC-16 (polynomial 0x8005, reflected) and CRC-32 of IEEE 802.3.
#pragma once

namespace Vorna {
namespace Utils {

// CRC-16 with polynomial 0x8005, input and output reflected, no final XOR. The caller passes the
// starting register and gets it back, so calls chain: start 0 is CRC-16/ARC, start 0xFFFF CRC-16/MODBUS.
unsigned short crc16(unsigned short start, unsigned char const* data, unsigned long n);

// CRC-32 of IEEE 802.3 (reflected 0x04C11DB7, initial value and final XOR 0xFFFFFFFF).
unsigned int crc32(unsigned char const* data, unsigned long n);

// Continues a CRC-32: previous is the result of an earlier call over the bytes before these, or 0 to
// start, so crc32(0, data, n) == crc32(data, n).
unsigned int crc32(unsigned int previous, unsigned char const* data, unsigned long n);

}  // namespace Utils
}  // namespace Vorna
