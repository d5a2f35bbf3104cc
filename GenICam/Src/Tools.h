// CTools: static helpers of the camera core: class ids of the interface types, byte order, IPv4 text,
// text splitting, GenApi node types as the parameter layer's codes, and two file names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GenApi/Types.h"

namespace Vorna {
namespace GenICam {

// Every operation is reentrant; generateFileName's sequence number is atomic.
class CTools
{
public:
    // The component class id under which the transport of an interface type registers its factories:
    // 0 "GigeVision", 1 "USB3Vision", 2 "CLVision", 3 "PCIeVision", 5 "GenTLVision", anything else
    // "Local". The text is a literal.
    static const char* getClassId(int interfaceType);
    // Register of the first GenICam XML URL: 0x200 for types 0, 1 and 3, else 0xFFFFFFFF.
    static uint32_t getFirstURLAddr(int interfaceType);

    static bool isHostOrderBigEndian();
    static uint16_t bigEndianToHost16(uint16_t value);
    static uint32_t bigEndianToHost32(uint32_t value);
    static uint64_t bigEndianToHost64(uint64_t value);
    static uint16_t littleEndianToHost16(uint16_t value);
    static uint32_t littleEndianToHost32(uint32_t value);
    static uint64_t littleEndianToHost64(uint64_t value);
    static uint16_t hostToBigEndian16(uint16_t value);
    static uint32_t hostToBigEndian32(uint32_t value);
    static uint64_t hostToBigEndian64(uint64_t value);
    static uint16_t hostToLittleEndian16(uint16_t value);
    static uint32_t hostToLittleEndian32(uint32_t value);
    static uint64_t hostToLittleEndian64(uint64_t value);

    // Dotted text of an address as a socket address stores it on this host: the first number from the
    // lowest-order byte. Null (buffer untouched) for a null buffer or a size below 16.
    static const char* netip_ntoa(uint32_t ip, char* buffer, uint32_t size);
    // Reads "a.b.c.d" into a << 24 | b << 16 | c << 8 | d; false (value untouched) unless four numbers of
    // 0 to 255 are there. White space before a number is skipped, text after the fourth is ignored.
    static bool readDottedQuad(const char* text, uint32_t& value);
    // Appends the pieces between separator hits, empty ones included; nothing for an empty text.
    static void splitStr(const std::string& text, const std::string& separator, std::vector<std::string>& pieces);
    // The parameter layer's type code of a node's principal interface; 0 for one it has no code for.
    static uint32_t strToInnerType(GenApi::EInterfaceType type);

    // Kept for callers; the library reads and writes no environment variables, so both do nothing.
    static void getEnvValue(const std::string& name, std::string& value);
    static void setEnvValue(const std::string& name, const std::string& value);

    // "/var/log/DADAD/<executable>/", the two directories made (mode 0755) when missing; empty when
    // the process has no user entry or its executable's path cannot be read.
    static std::string getOutPutPath();
    // A new empty file "/tmp/tmpXML_<pid>_<tid>_<local time>_<n>", created exclusively (mode 0600, no
    // symbolic link followed), so that nobody can have planted the name; its path, or empty text when
    // no such file could be made. The caller removes it.
    static std::string generateFileName();
};

}  // namespace GenICam
}  // namespace Vorna
