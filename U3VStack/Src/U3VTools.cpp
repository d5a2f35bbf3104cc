/*
 * Converts integers between host and wire byte order, computes a table-driven CRC-32, measures
 * intervals and counts connection and stream events. The host's byte order is probed once, in the
 * constructor, and each conversion then either swaps or returns its argument. The from-wire
 * functions simply call the to-wire ones.
 */
#include "U3VStack/Src/U3VTools.h"

#include <cstdint>
#include <cstring>

#include <Infra/Time.h>

namespace Vorna {
namespace QXGenTL {

static_assert(sizeof(unsigned long) == 8, "the 64-bit conversions take unsigned long");

namespace {

unsigned int detectHostByteOrder()
{
    // A little-endian host stores the low byte 0x22 first and yields 0; a big-endian host stores
    // 0x11 first and yields 1.
    const uint16_t probe = 0x1122;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0x22 ? 0 : 1;
}

unsigned short swap16(unsigned short v)
{
    // v is promoted to int, so the left shift keeps bits above 16 that the cast drops: 0x1234
    // gives 0x123412, then 0x3412.
    return static_cast<unsigned short>((v >> 8) | (v << 8));
}

unsigned int swap32(unsigned int v)
{
    // Swaps the bytes within each half and exchanges the halves: 0x11223344 becomes 0x4433 on top
    // of 0x2211, that is 0x44332211.
    return (static_cast<unsigned int>(swap16(static_cast<unsigned short>(v))) << 16) |
           swap16(static_cast<unsigned short>(v >> 16));
}

unsigned long swap64(unsigned long v)
{
    return (static_cast<unsigned long>(swap32(static_cast<unsigned int>(v))) << 32) |
           swap32(static_cast<unsigned int>(v >> 32));
}

struct SCrcTable
{
    unsigned int entry[256];
    SCrcTable()
    {
        for (unsigned int i = 0; i < 256; ++i) {
            unsigned int c = i;
            // Each step shifts out the low bit and applies the bit-reversed polynomial if that bit
            // was 1. For i = 128 seven plain shifts leave 1, and the eighth step gives 0xEDB88320.
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[i] = c;
        }
    }
};

}  // namespace

CU3VTools* CU3VTools::getInstance()
{
    static CU3VTools s_Instance;
    return &s_Instance;
}

CU3VTools::CU3VTools()
    : m_hostByteOrder(detectHostByteOrder())
{}

CU3VTools::~CU3VTools()
{
    m_offlineCount = 0;
    m_onlineCount = 0;
    m_streamErrorCount = 0;
}

unsigned short CU3VTools::mhtobe16(unsigned short value) const
{
    return bigEndianHost() ? value : swap16(value);
}

unsigned int CU3VTools::mhtobe32(unsigned int value) const
{
    return bigEndianHost() ? value : swap32(value);
}

unsigned long CU3VTools::mhtobe64(unsigned long value) const
{
    return bigEndianHost() ? value : swap64(value);
}

unsigned short CU3VTools::mhtole16(unsigned short value) const
{
    return bigEndianHost() ? swap16(value) : value;
}

unsigned int CU3VTools::mhtole32(unsigned int value) const
{
    return bigEndianHost() ? swap32(value) : value;
}

unsigned long CU3VTools::mhtole64(unsigned long value) const
{
    return bigEndianHost() ? swap64(value) : value;
}

unsigned short CU3VTools::mbe16toh(unsigned short value) const
{
    // A byte swap is its own inverse, so one function serves both directions.
    return mhtobe16(value);
}

unsigned int CU3VTools::mbe32toh(unsigned int value) const
{
    return mhtobe32(value);
}

unsigned long CU3VTools::mbe64toh(unsigned long value) const
{
    return mhtobe64(value);
}

unsigned short CU3VTools::mle16toh(unsigned short value) const
{
    return mhtole16(value);
}

unsigned int CU3VTools::mle32toh(unsigned int value) const
{
    return mhtole32(value);
}

unsigned long CU3VTools::mle64toh(unsigned long value) const
{
    return mhtole64(value);
}

unsigned int CU3VTools::U3VTools_CRC32(const unsigned char* data, unsigned int length) const
{
    static const SCrcTable s_table;
    // Because entry[0] is 0, leading zero bytes leave the value at 0: the bytes 00 80 give the
    // same result as 80 alone.
    unsigned int crc = 0;
    for (unsigned int i = 0; i < length; ++i)
        crc = (crc >> 8) ^ s_table.entry[(crc ^ data[i]) & 0xFF];
    return crc;
}

unsigned int CU3VTools::offLineFrequency()
{
    // fetch_add returns the value before the addition, hence the + 1; concurrent callers each get
    // a different count.
    return m_offlineCount.fetch_add(1) + 1;
}

unsigned int CU3VTools::onLineFrequency()
{
    return m_onlineCount.fetch_add(1) + 1;
}

void CU3VTools::addStreamErrFrequency()
{
    m_streamErrorCount.fetch_add(1);
}

unsigned int CU3VTools::getStreamErrFrequency() const
{
    return m_streamErrorCount.load();
}

unsigned long CU3VTools::timer_elapsed(const unsigned long* start, const unsigned long* end)
{
    const unsigned long from = start != nullptr ? *start : Infra::CTime::getCurrentMicroSecond();
    const unsigned long to = end != nullptr ? *end : Infra::CTime::getCurrentMicroSecond();
    // If end lies before start the difference wraps: 10 to 7 gives 2^64 - 3, not a negative
    // number.
    return to - from;
}

}  // namespace QXGenTL
}  // namespace Vorna
