// CU3VTools: byte order of the little-endian USB3 Vision wire fields, a CRC-32, intervals, and the
// process-wide offline, online and stream-error counters of the transport's log lines.
#pragma once

#include <atomic>

namespace Vorna {
namespace QXGenTL {

// One object per process, built on the first getInstance() (thread-safe) and destroyed at exit. The
// conversions touch no shared state; the counters are atomic, shared by the status and stream threads
// of every device.
class CU3VTools
{
public:
    static CU3VTools* getInstance();

    CU3VTools(const CU3VTools&) = delete;
    CU3VTools& operator=(const CU3VTools&) = delete;

    // Host order to and from big-endian and little-endian; unchanged when the host already has the
    // named order.
    unsigned short mhtobe16(unsigned short value) const;
    unsigned int mhtobe32(unsigned int value) const;
    unsigned long mhtobe64(unsigned long value) const;
    unsigned short mhtole16(unsigned short value) const;
    unsigned int mhtole32(unsigned int value) const;
    unsigned long mhtole64(unsigned long value) const;
    unsigned short mbe16toh(unsigned short value) const;
    unsigned int mbe32toh(unsigned int value) const;
    unsigned long mbe64toh(unsigned long value) const;
    unsigned short mle16toh(unsigned short value) const;
    unsigned int mle32toh(unsigned int value) const;
    unsigned long mle64toh(unsigned long value) const;

    // Reflected CRC-32 of 0x04C11DB7 starting at 0 and without a final XOR: not the IEEE 802.3 checksum
    // ("123456789" gives 0x2DFD2D88 here). data may be null only for length 0.
    unsigned int U3VTools_CRC32(const unsigned char* data, unsigned int length) const;

    // Each adds one and returns the new count (the first call 1).
    unsigned int offLineFrequency();
    unsigned int onLineFrequency();
    void addStreamErrFrequency();
    unsigned int getStreamErrFrequency() const;

    // end - start in microseconds, unsigned; a null pointer stands for the monotonic clock's now.
    static unsigned long timer_elapsed(const unsigned long* start, const unsigned long* end);

private:
    CU3VTools();
    ~CU3VTools();

    bool bigEndianHost() const { return m_hostByteOrder != 0; }

    const unsigned int m_hostByteOrder;  // 0 little-endian, 1 big-endian
    std::atomic<unsigned int> m_offlineCount{0};
    std::atomic<unsigned int> m_onlineCount{0};
    std::atomic<unsigned int> m_streamErrorCount{0};
};

}  // namespace QXGenTL
}  // namespace Vorna
