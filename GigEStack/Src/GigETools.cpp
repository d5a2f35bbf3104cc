/*
 * Converts integers between host and wire byte order, checks and converts dotted IPv4 texts,
 * measures intervals, computes a table-driven CRC and counts notifications. The host's byte order
 * is measured once, when the single object is built, and every conversion then either swaps or
 * passes its value through. The text checks share two parsing helpers and splitStr, and need no
 * object. Apart from the CRC table, built on first use, the only state that changes between calls
 * is the pair of atomic counters.
 */
#include "GigEStack/Src/GigETools.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include <Infra/Time.h>

namespace Vorna {
namespace QXGenTL {

// swap64 shifts by 32 and returns unsigned long, so a platform with a 32-bit long must fail to
// build rather than lose the upper half.
static_assert(sizeof(unsigned long) == 8, "the 64-bit conversions take unsigned long");

namespace {

int detectHostByteOrder()
{
    // The byte at the lowest address decides: 0x22, the low half, comes first on a little-endian
    // host and gives 0; 0x11 first gives 1.
    const uint16_t probe = 0x1122;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0x22 ? 0 : 1;
}

unsigned short swap16(unsigned short v)
{
    // The shift runs in int, so 0x1122 becomes 0x112211 before the cast cuts it to 0x2211.
    return static_cast<unsigned short>((v >> 8) | (v << 8));
}

unsigned int swap32(unsigned int v)
{
    // The halves are swapped inside and change places: 0x11223344 gives 0x44332211. The widening
    // cast comes before the shift because an unsigned short would be promoted to signed int, which
    // a high bit could overflow.
    return (static_cast<unsigned int>(swap16(static_cast<unsigned short>(v))) << 16) |
           swap16(static_cast<unsigned short>(v >> 16));
}

unsigned long swap64(unsigned long v)
{
    return (static_cast<unsigned long>(swap32(static_cast<unsigned int>(v))) << 32) |
           swap32(static_cast<unsigned int>(v >> 32));
}

// The decimal number at the start of text, as "%d" reads it (0 when there is none); out-of-range
// values saturate instead of overflowing.
long leadingNumber(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text)
        return 0;
    return value;
}

// The number before the first "."; false without one.
bool firstNumber(const std::string& text, long& number)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    number = leadingNumber(text.substr(0, dot).c_str());
    return true;
}

struct SCrcTable
{
    unsigned int entry[256];
    SCrcTable()
    {
        for (unsigned int i = 0; i < 256; ++i) {
            unsigned int c = i;
            // Eight steps reduce one byte, lowest bit first. Index 128 shifts down to 1 in seven
            // steps and the eighth yields 0xEDB88320; index 0 stays 0.
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[i] = c;
        }
    }
};

}  // namespace

CGigETools* CGigETools::getInstance()
{
    static CGigETools s_tools;
    return &s_tools;
}

CGigETools::CGigETools()
    : m_hostByteOrder(detectHostByteOrder())
    , m_offlineCount(0)
    , m_onlineCount(0)
{}

CGigETools::~CGigETools()
{
    m_offlineCount = 0;
    m_onlineCount = 0;
}

// A byte swap is its own inverse, so each to/from pair has the same body; the two names only tell
// the reader the direction.
unsigned short CGigETools::mhtobe16(unsigned short value) const
{
    return bigEndianHost() ? value : swap16(value);
}

unsigned short CGigETools::mbe16toh(unsigned short value) const
{
    return bigEndianHost() ? value : swap16(value);
}

unsigned int CGigETools::mhtobe32(unsigned int value) const
{
    return bigEndianHost() ? value : swap32(value);
}

unsigned int CGigETools::mbe32toh(unsigned int value) const
{
    return bigEndianHost() ? value : swap32(value);
}

unsigned long CGigETools::mhtobe64(unsigned long value) const
{
    return bigEndianHost() ? value : swap64(value);
}

unsigned long CGigETools::mbe64toh(unsigned long value) const
{
    return bigEndianHost() ? value : swap64(value);
}

unsigned short CGigETools::mhtole16(unsigned short value) const
{
    return bigEndianHost() ? swap16(value) : value;
}

unsigned short CGigETools::mle16toh(unsigned short value) const
{
    return bigEndianHost() ? swap16(value) : value;
}

unsigned int CGigETools::mhtole32(unsigned int value) const
{
    return bigEndianHost() ? swap32(value) : value;
}

unsigned int CGigETools::mle32toh(unsigned int value) const
{
    return bigEndianHost() ? swap32(value) : value;
}

unsigned long CGigETools::mhtole64(unsigned long value) const
{
    return bigEndianHost() ? swap64(value) : value;
}

unsigned long CGigETools::mle64toh(unsigned long value) const
{
    return bigEndianHost() ? swap64(value) : value;
}

bool CGigETools::isValidNetMask(unsigned int mask) const
{
    // The big-endian conversion also undoes itself, so this brings the network-order mask into
    // host order, with the first number of the text in the top byte.
    const unsigned int bits = mhtobe32(mask);
    int ones = 0;
    bool zeroSeen = false;
    for (int bit = 31; bit >= 0; --bit) {
        if (bits & (1u << bit)) {
            if (zeroSeen)
                return false;
            ++ones;
        } else {
            if (ones < 8)
                return false;
            zeroSeen = true;
        }
    }
    return true;
}

bool CGigETools::isValidIP(const char* text, bool zeroFirst)
{
    if (text == nullptr)
        return false;
    std::vector<std::string> pieces;
    splitStr(text, ".", pieces);
    if (pieces.size() != 4)
        return false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // "1.2.3." also splits into four pieces, the last one empty; without this test it would be
        // read as 0 and accepted.
        if (pieces[i].empty())
            return false;
        const long number = leadingNumber(pieces[i].c_str());
        // compared unsigned, so a negative number fails too
        const unsigned long value = static_cast<unsigned long>(number);
        const unsigned long lowest = (i == 0 && !zeroFirst) ? 1 : 0;
        if (number < 0 || value > 255 || value < lowest)
            return false;
    }
    return true;
}

bool CGigETools::isValidRange(const std::string& text)
{
    long number = 0;
    return firstNumber(text, number) && number <= 223;
}

bool CGigETools::isNotLookBackIP(const std::string& text)
{
    long number = 0;
    return firstNumber(text, number) && number != 127;
}

unsigned int CGigETools::ipToUint32(const char* text)
{
    if (text == nullptr)
        return 0xFFFFFFFFu;
    return ntohl(inet_addr(text));
}

const char* CGigETools::netip_ntoa(unsigned int ip, char* buffer, unsigned int size)
{
    if (buffer == nullptr || size < 16)
        return nullptr;
    std::snprintf(buffer, size, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return buffer;
}

void CGigETools::splitStr(const char* text, const char* separator, std::vector<std::string>& pieces)
{
    if (text == nullptr || *text == '\0')
        return;
    const std::string whole(text);
    const std::string sep(separator == nullptr ? "" : separator);
    if (sep.empty()) {
        pieces.push_back(whole);
        return;
    }
    size_t start = 0;
    for (size_t hit = whole.find(sep, start); hit != std::string::npos; hit = whole.find(sep, start)) {
        pieces.push_back(whole.substr(start, hit - start));
        start = hit + 1;
    }
    // The rest after the last hit is added even when empty, so n hits give n + 1 pieces. Pieces
    // already in the vector stay.
    pieces.push_back(whole.substr(start));
}

unsigned long CGigETools::timer_elapsed(const unsigned long* start, const unsigned long* end)
{
    const unsigned long from = start != nullptr ? *start : Infra::CTime::getCurrentMicroSecond();
    const unsigned long to = end != nullptr ? *end : Infra::CTime::getCurrentMicroSecond();
    // If the end lies before the start, the unsigned difference wraps to a huge value.
    return to - from;
}

unsigned int CGigETools::gigeTools_CRC32(const unsigned char* data, unsigned int length) const
{
    static const SCrcTable s_table;
    // Starting at 0 means leading zero bytes leave the result unchanged, and a length of 0 returns
    // 0.
    unsigned int crc = 0;
    for (unsigned int i = 0; i < length; ++i)
        crc = (crc >> 8) ^ s_table.entry[(crc ^ data[i]) & 0xFF];
    return crc;
}

unsigned int CGigETools::offLineFrequency()
{
    // fetch_add returns the old count, so adding 1 to that result gives concurrent callers
    // distinct numbers; reading the counter again could give two of them the same one.
    return m_offlineCount.fetch_add(1) + 1;
}

unsigned int CGigETools::onLineFrequency()
{
    return m_onlineCount.fetch_add(1) + 1;
}

}  // namespace QXGenTL
}  // namespace Vorna
