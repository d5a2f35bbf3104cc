// CReorderWindow: how long a gap in a stream waits for packets that are only late before it is asked for,
// learnt from the lateness the sender shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vorna {
namespace QXGenTL {

// A sender of several threads, or a host whose cores hand packets on at different times, delivers
// some packets behind later ones: asked for too early they come twice, once late and once resent. The
// window learns how late they come, in time and in packets (a maximum that halves every kHalfLifeUs),
// keeps kMargin times that, never less than the floors, and never more than the bound the frames'
// resend window leaves (a request after it would come too late to fill the frame).
//
// Calls in: the receive thread (and the packet monitor) under the stream's ring mutex; no lock of its own.
class CReorderWindow
{
public:
    static constexpr uint64_t kFloorUs = 2000;
    static constexpr uint64_t kFloorPackets = 64;
    // the time alone after which a gap is asked for, however few packets came since
    static constexpr uint64_t kLongFloorUs = 8000;
    static constexpr uint64_t kHalfLifeUs = 1000000;
    // a packet this long after its gap is no reorder: the same block id after a wrap, a block without a
    // buffer, a duplicate
    static constexpr uint64_t kAskReachUs = kHalfLifeUs;
    static constexpr double kMargin = 1.5;
    // the sincePacket of a gap whose packets are others' (an overtaken frame's tail): time alone
    static constexpr uint64_t kNoPacketClock = UINT64_MAX;

    // Forgets the requests remembered (block ids start again); what was learnt and the bound stay.
    void forgetAsks();
    // The most any window may reach, in microseconds; never below the floor.
    void setBoundUs(uint64_t us);
    uint64_t boundUs() const { return m_boundUs; }

    // A packet came lateUs and latePackets (of the stream) after its gap was seen, at nowUs.
    void observe(uint64_t lateUs, uint64_t latePackets, uint64_t nowUs);
    // Ids first to last of block were asked for at nowUs, for a gap seen at sinceUs when the stream had
    // accepted sincePacket packets.
    void asked(uint64_t blockId, uint32_t first, uint32_t last, uint64_t sinceUs, uint64_t sincePacket);
    // A first transmission of packet id of block came at nowUs with packets accepted so far: when it was
    // asked for, the window was too short and learns the lateness; true then.
    bool cameAfterAsked(uint64_t blockId, uint32_t id, uint64_t nowUs, uint64_t packets);

    // Whether a gap seen at (sinceUs, sincePacket) has outlived its window at (nowUs, packets).
    bool overdue(uint64_t sinceUs, uint64_t sincePacket, uint64_t nowUs, uint64_t packets) const;
    // Whether the tail of a frame overtaken at sinceUs has (time alone: the packets are the next frame's).
    bool tailOverdue(uint64_t sinceUs, uint64_t nowUs) const;

    uint64_t windowUs(uint64_t nowUs) const;
    uint64_t windowPackets(uint64_t nowUs) const;
    uint64_t longWindowUs(uint64_t nowUs) const;

private:
    // A maximum that halves every kHalfLifeUs after it was taken.
    struct SPeak
    {
        double value = 0;
        uint64_t atUs = 0;
        double at(uint64_t nowUs) const;
    };
    // The windows as of m_windowsAtUs: the checks run per packet, the decay moves little in a
    // millisecond.
    struct SWindows
    {
        bool valid = false;
        uint64_t atUs = 0;
        double peakUs = 0;
        double peakPackets = 0;
        uint64_t us = 0;
        uint64_t packets = 0;
        uint64_t longUs = 0;
    };
    static constexpr uint64_t kRefreshUs = 1000;
    const SWindows& windows(uint64_t nowUs) const;
    struct SAsk
    {
        uint64_t blockId;
        uint32_t first;
        uint32_t last;
        uint64_t sinceUs;
        uint64_t sincePacket;
    };
    // the requests remembered, newest last: enough to find what a sender delivers late after them
    static constexpr size_t kAsks = 64;

    SPeak m_us;
    SPeak m_packets;
    uint64_t m_boundUs = 50000;
    mutable SWindows m_windows;
    std::array<SAsk, kAsks> m_asks{};
    size_t m_askCount = 0;
    size_t m_askNext = 0;
    uint64_t m_newestAskUs = 0;  // the latest gap time of the requests remembered
};

}  // namespace QXGenTL
}  // namespace Vorna
