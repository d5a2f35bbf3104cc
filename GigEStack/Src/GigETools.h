// CGigETools: byte order of GigE Vision wire fields, dotted IPv4 texts, intervals, a CRC-32 and the
// process-wide offline/online notification counters.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace Vorna {
namespace QXGenTL {

// One object per process, built on the first getInstance() (thread-safe) and destroyed at exit. The
// conversions and text helpers touch no shared state; the two counters are atomic.
//
// IPv4 addresses come in three forms here: dotted text; a host-order value whose most significant byte
// is the first number of the text (192.168.0.1 is 0xC0A80001); and the network-order value inet_addr()
// gives. Each operation says which it takes.
class CGigETools
{
public:
    static CGigETools* getInstance();

    CGigETools(const CGigETools&) = delete;
    CGigETools& operator=(const CGigETools&) = delete;

    // Host order to and from big-endian (GVCP, GVSP) and little-endian; unchanged when the host already
    // has the named order.
    unsigned short mhtobe16(unsigned short value) const;
    unsigned short mbe16toh(unsigned short value) const;
    unsigned int mhtobe32(unsigned int value) const;
    unsigned int mbe32toh(unsigned int value) const;
    unsigned long mhtobe64(unsigned long value) const;
    unsigned long mbe64toh(unsigned long value) const;
    unsigned short mhtole16(unsigned short value) const;
    unsigned short mle16toh(unsigned short value) const;
    unsigned int mhtole32(unsigned int value) const;
    unsigned int mle32toh(unsigned int value) const;
    unsigned long mhtole64(unsigned long value) const;
    unsigned long mle64toh(unsigned long value) const;

    // mask in network order: contiguous leading ones, at least eight of them (255.0.0.0 ... 255.255.255.255).
    bool isValidNetMask(unsigned int mask) const;
    // Four "."-separated decimal numbers 0..255 (characters after a number are ignored); the first must
    // be 1..255 unless zeroFirst. Null is invalid.
    static bool isValidIP(const char* text, bool zeroFirst);
    // The number before the first "." is at most 223; false without a ".".
    static bool isValidRange(const std::string& text);
    // The number before the first "." is not 127; false without a ".".
    static bool isNotLookBackIP(const std::string& text);
    // Host-order value of dotted text; 0xFFFFFFFF for a text inet_addr() rejects (and for null).
    static unsigned int ipToUint32(const char* text);
    // Writes the host-order address as dotted text, most significant byte first. Null (buffer untouched)
    // when buffer is null or size is below 16.
    static const char* netip_ntoa(unsigned int ip, char* buffer, unsigned int size);
    // Appends the pieces of text between separator hits, empty ones included; nothing for an empty or
    // null text.
    static void splitStr(const char* text, const char* separator, std::vector<std::string>& pieces);
    // end - start in microseconds, unsigned; a null pointer stands for the monotonic clock's now.
    static unsigned long timer_elapsed(const unsigned long* start, const unsigned long* end);

    // Reflected CRC-32 of 0x04C11DB7 starting at 0 and without a final XOR: not the IEEE 802.3 checksum
    // of the foundation ("123456789" gives 0x2DFD2D88 here).
    unsigned int gigeTools_CRC32(const unsigned char* data, unsigned int length) const;

    // Count the "device offline" and "device online" notifications of every device in the process; each
    // returns the new count (the first call 1). Thread-safe.
    unsigned int offLineFrequency();
    unsigned int onLineFrequency();

private:
    CGigETools();
    ~CGigETools();

    bool bigEndianHost() const { return m_hostByteOrder != 0; }

    const int m_hostByteOrder;  // 0 little-endian, 1 big-endian
    std::atomic<unsigned int> m_offlineCount;
    std::atomic<unsigned int> m_onlineCount;
};

}  // namespace QXGenTL
}  // namespace Vorna
