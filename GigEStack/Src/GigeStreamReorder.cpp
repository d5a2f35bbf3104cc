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
    return value * std::exp2(-double(elapsed(atUs, nowUs)) / double(kHalfLifeUs));
}

void CReorderWindow::SPeak::take(double sample, uint64_t nowUs)
{
    if (sample < at(nowUs))
        return;
    value = sample;
    atUs = nowUs;
}

void CReorderWindow::forgetAsks()
{
    m_askCount = 0;
    m_askNext = 0;
}

void CReorderWindow::setBoundUs(uint64_t us)
{
    m_boundUs = std::max(us, kFloorUs);
}

void CReorderWindow::observe(uint64_t lateUs, uint64_t latePackets, uint64_t nowUs)
{
    m_us.take(double(lateUs), nowUs);
    m_packets.take(double(latePackets), nowUs);
}

void CReorderWindow::asked(uint64_t blockId, uint32_t first, uint32_t last, uint64_t sinceUs, uint64_t sincePacket)
{
    m_asks[m_askNext] = SAsk{blockId, first, last, sinceUs, sincePacket};
    m_askNext = (m_askNext + 1) % kAsks;
    m_askCount = std::min(m_askCount + 1, kAsks);
}

bool CReorderWindow::cameAfterAsked(uint64_t blockId, uint32_t id, uint64_t nowUs, uint64_t packets)
{
    for (size_t n = 1; n <= m_askCount; ++n) {
        const SAsk& ask = m_asks[(m_askNext + kAsks - n) % kAsks];
        if (ask.blockId != blockId || id < ask.first || id > ask.last)
            continue;
        const bool counted = ask.sincePacket != kNoPacketClock && packets > ask.sincePacket;
        observe(elapsed(ask.sinceUs, nowUs), counted ? packets - ask.sincePacket : 0, nowUs);
        return true;
    }
    return false;
}

uint64_t CReorderWindow::windowUs(uint64_t nowUs) const
{
    const double learnt = kMargin * m_us.at(nowUs);
    return std::clamp(static_cast<uint64_t>(learnt), kFloorUs, m_boundUs);
}

uint64_t CReorderWindow::windowPackets(uint64_t nowUs) const
{
    return std::max(static_cast<uint64_t>(kMargin * m_packets.at(nowUs)), kFloorPackets);
}

uint64_t CReorderWindow::longWindowUs(uint64_t nowUs) const
{
    const uint64_t window = windowUs(nowUs);
    return std::max(window, std::min(std::max(kLongFloorUs, 2 * window), m_boundUs));
}

bool CReorderWindow::overdue(uint64_t sinceUs, uint64_t sincePacket, uint64_t nowUs, uint64_t packets) const
{
    const uint64_t waited = elapsed(sinceUs, nowUs);
    if (waited >= longWindowUs(nowUs))
        return true;
    const uint64_t came = packets > sincePacket ? packets - sincePacket : 0;
    return waited >= windowUs(nowUs) && came >= windowPackets(nowUs);
}

bool CReorderWindow::tailOverdue(uint64_t sinceUs, uint64_t nowUs) const
{
    return elapsed(sinceUs, nowUs) >= windowUs(nowUs);
}

}  // namespace QXGenTL
}  // namespace Vorna
