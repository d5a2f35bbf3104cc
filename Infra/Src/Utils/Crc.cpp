/*
 * Computes both CRCs one byte at a time from 256-entry tables built at compile time. The register
 * travels through arguments and results, so nothing is kept between calls.
 */
#include "Infra/Src/Utils/Crc.h"

#include <cstdint>

namespace Vorna {
namespace Utils {

namespace {

// One step per byte of a reflected CRC whose register is shifted right.
template <typename TWord>
struct SReflectedTable
{
    TWord entry[256];
    constexpr explicit SReflectedTable(TWord reflectedPolynomial)
        : entry()
    {
        for (unsigned i = 0; i < 256; ++i) {
            TWord reg = static_cast<TWord>(i);
            // Entry i is byte i after eight shifts. For i = 128, seven shifts leave 1 and the
            // eighth leaves the polynomial itself.
            for (int bit = 0; bit < 8; ++bit)
                reg = static_cast<TWord>((reg & 1) ? (reg >> 1) ^ reflectedPolynomial : reg >> 1);
            entry[i] = reg;
        }
    }
};

constexpr SReflectedTable<uint16_t> kCrc16Table(0xA001);
constexpr SReflectedTable<uint32_t> kCrc32Table(0xEDB88320u);

}  // namespace

unsigned short crc16(unsigned short start, unsigned char const* data, unsigned long n)
{
    uint16_t reg = start;
    for (unsigned long i = 0; i < n; ++i)
        reg = static_cast<uint16_t>((reg >> 8) ^ kCrc16Table.entry[(reg ^ data[i]) & 0xFF]);
    return reg;
}

unsigned int crc32(unsigned int previous, unsigned char const* data, unsigned long n)
{
    // Undoes the final inversion of the earlier call; a previous of 0 becomes the initial
    // 0xFFFFFFFF.
    uint32_t reg = ~uint32_t(previous);
    for (unsigned long i = 0; i < n; ++i)
        reg = (reg >> 8) ^ kCrc32Table.entry[(reg ^ data[i]) & 0xFF];
    return ~reg;
}

unsigned int crc32(unsigned char const* data, unsigned long n)
{
    return crc32(0u, data, n);
}

}  // namespace Utils
}  // namespace Vorna
