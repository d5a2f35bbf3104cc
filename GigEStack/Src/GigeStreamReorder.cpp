// CReorderWindow: the reorder window of the stream's gap checks, learnt from late packets.
#include "GigEStack/Src/GigeStreamReorder.h"

#include <algorithm>
#include <cmath>

namespace Vorna {
namespace QXGenTL {

namespace {

// time from since to now; 0 when now is not later (clocks of callers that went back)
uint64_t elapsed(uint64_t sinceUs, uint64_t nowUs)
{
    return nowUs > sinceUs ? nowUs - sinceUs : 0;
}

}  // namespace

double CReorderWindow::SPeak::at(uint64_t nowUs) const
{
    if (value <= 0)
        return 0;
    // Halves for each kHalfLifeUs gone by: a peak of 800 reads 400 after one half-life and 200
    // after two. A clock that went back gives an exponent of 0, so the result never exceeds the
    // stored value.
    return value * std::exp2(-double(elapsed(atUs, nowUs)) / double(kHalfLifeUs));
}

const CReorderWindow::SWindows& CReorderWindow::windows(uint64_t nowUs) const
{
    SWindows& w = m_windows;
    // The order of the tests matters: nowUs >= atUs must hold before the unsigned subtraction, or
    // a clock that went back would wrap.
    if (w.valid && nowUs >= w.atUs && nowUs - w.atUs < kRefreshUs)
        return w;
    w.valid = true;
    w.atUs = nowUs;
    w.peakUs = m_us.at(nowUs);
    w.peakPackets = m_packets.at(nowUs);
    // std::clamp needs kFloorUs <= m_boundUs, which setBoundUs keeps by raising smaller bounds.
    w.us = std::clamp(static_cast<uint64_t>(kMargin * w.peakUs), kFloorUs, m_boundUs);
    w.packets = std::max(static_cast<uint64_t>(kMargin * w.peakPackets), kFloorPackets);
    // Twice the short window, raised to kLongFloorUs but cut at the bound: with us at 30000 and a
    // bound of 50000 this gives 50000.
    w.longUs = std::max(w.us, std::min(std::max(kLongFloorUs, 2 * w.us), m_boundUs));
    return w;
}

void CReorderWindow::forgetAsks()
{
    // The slots keep their old contents; a zero count stops cameAfterAsked before it reads them.
    // The learnt peaks stay.
    m_askCount = 0;
    m_askNext = 0;
    m_newestAskUs = 0;
}

void CReorderWindow::setBoundUs(uint64_t us)
{
    const uint64_t bound = std::max(us, kFloorUs);
    // The cached windows were cut to the old bound, so a changed one forces a recalculation.
    m_windows.valid = m_windows.valid && bound == m_boundUs;
    m_boundUs = bound;
}

void CReorderWindow::observe(uint64_t lateUs, uint64_t latePackets, uint64_t nowUs)
{
    // against the peaks as of the last refresh: a sample below them changes nothing
    const SWindows& w = windows(nowUs);
    const bool longer = double(lateUs) > w.peakUs;
    const bool further = double(latePackets) > w.peakPackets;
    if (longer)
        m_us = SPeak{double(lateUs), nowUs};
    if (further)
        m_packets = SPeak{double(latePackets), nowUs};
    // A new peak must show in the next query, even within kRefreshUs.
    m_windows.valid = m_windows.valid && !longer && !further;
}

void CReorderWindow::asked(uint64_t blockId, uint32_t first, uint32_t last, uint64_t sinceUs, uint64_t sincePacket)
{
    // A ring: once kAsks entries are held, the oldest is overwritten.
    m_asks[m_askNext] = SAsk{blockId, first, last, sinceUs, sincePacket};
    m_askNext = (m_askNext + 1) % kAsks;
    m_askCount = std::min(m_askCount + 1, kAsks);
    m_newestAskUs = std::max(m_newestAskUs, sinceUs);
}

bool CReorderWindow::cameAfterAsked(uint64_t blockId, uint32_t id, uint64_t nowUs, uint64_t packets)
{
    // also keeps the per-packet calls of an overloaded host, which asks for nothing, off the list
    if (m_askCount == 0 || elapsed(m_newestAskUs, nowUs) > kAskReachUs)
        return false;
    // Newest first, so a repeated ask is measured from its latest entry. Adding kAsks keeps the
    // unsigned index from wrapping: m_askNext 0 and n 1 give slot kAsks - 1.
    for (size_t n = 1; n <= m_askCount; ++n) {
        const SAsk& ask = m_asks[(m_askNext + kAsks - n) % kAsks];
        if (ask.blockId != blockId || id < ask.first || id > ask.last || elapsed(ask.sinceUs, nowUs) > kAskReachUs)
            continue;
        const bool counted = ask.sincePacket != kNoPacketClock && packets > ask.sincePacket;
        // Without a usable packet count the 0 passed here can't raise the packet peak; only the
        // time is learnt.
        observe(elapsed(ask.sinceUs, nowUs), counted ? packets - ask.sincePacket : 0, nowUs);
        return true;
    }
    return false;
}

uint64_t CReorderWindow::windowUs(uint64_t nowUs) const
{
    return windows(nowUs).us;
}

uint64_t CReorderWindow::windowPackets(uint64_t nowUs) const
{
    return windows(nowUs).packets;
}

uint64_t CReorderWindow::longWindowUs(uint64_t nowUs) const
{
    return windows(nowUs).longUs;
}

bool CReorderWindow::overdue(uint64_t sinceUs, uint64_t sincePacket, uint64_t nowUs, uint64_t packets) const
{
    const SWindows& w = windows(nowUs);
    const uint64_t waited = elapsed(sinceUs, nowUs);
    // Time alone is enough here, so a gap still ends when few packets follow it.
    if (waited >= w.longUs)
        return true;
    const uint64_t came = packets > sincePacket ? packets - sincePacket : 0;
    return waited >= w.us && came >= w.packets;
}

bool CReorderWindow::tailOverdue(uint64_t sinceUs, uint64_t nowUs) const
{
    // Goes by the short window with no packet condition, unlike overdue.
    return elapsed(sinceUs, nowUs) >= windowUs(nowUs);
}

}  // namespace QXGenTL
}  // namespace Vorna
