// Packet resend on the own receive path of CGigeStream: the three detectors that fill the resend list,
// the watch that asks again for what their requests did not bring, the thread that sends the requests,
// and the packet monitor.
#include <algorithm>
#include <cmath>
#include <limits>

#include <Infra/Semaphore.h>
#include <Infra/Time.h>

#include "GigEStack/Src/GigeStreamImpl.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

// What a frame missing packets may hold back newer whole ones without the packet monitor, in ms.
constexpr uint64_t kResendWindowMs = 50;
// A reorder window leaves the rest of the resend window to the request's round trip and the resends.
constexpr uint64_t kReorderShareOfResendWindow = 4;
constexpr double kPeriodSmoothing = 8;
constexpr uint32_t kMaxScanEnd = 65535;

// A request waits for its resend this many times the longest round trip seen lately (a maximum that
// halves every kTripHalfLifeUs), never less than kMinResendWaitUs, below which a loaded host's
// scheduling alone would pass for a lost resend, and never more than its share of the frame's time.
constexpr double kTripMargin = 2;
constexpr uint64_t kMinResendWaitUs = 2000;
constexpr uint64_t kTripHalfLifeUs = 1000000;

// time from since to now; 0 when now is not later (the receive thread takes its time before the lock)
uint64_t elapsed(uint64_t sinceUs, uint64_t nowUs)
{
    return nowUs > sinceUs ? nowUs - sinceUs : 0;
}

}  // namespace

void CGigeStream::Impl::addResendRequest(uint64_t blockId, uint32_t first, uint32_t last)
{
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_resendMutex);
        if (m_resendList.size() >= kMaxResendRequests)
            return;  // dropped: the thread has not caught up
        m_resendList.push_back(FrmLostPktInfo{blockId, first, last});
    }
    m_resendWake.post();
}

void CGigeStream::Impl::trackGaps(CFrame& frame, uint64_t nowUs)
{
    if (!m_bDeviceSupportResend.load())
        return;
    while (frame.settledBelow <= frame.maxPacketId && frame.packetBitmap.test(frame.settledBelow))
        ++frame.settledBelow;
    if (frame.settledBelow > frame.maxPacketId) {
        frame.gapSinceUs = 0;  // whole so far
        return;
    }
    // a gap filled by late packets closes; one still behind them opens its own window
    if (frame.gapSinceUs == 0 || frame.settledBelow >= frame.gapSeenBelow) {
        frame.gapSinceUs = nowUs;
        frame.gapSincePacket = m_acceptedPackets;
        frame.gapSeenBelow = frame.maxPacketId;
    }
}

void CGigeStream::Impl::askOverdueGaps(uint64_t nowUs)
{
    if (!m_bDeviceSupportResend.load())
        return;
    for (int i = 0; i < m_workingFrames.size(); ++i) {
        CFrame& frame = m_workingFrames.at(i);
        if (frame.finished || frame.tailAsked)
            continue;
        if (frame.supersededUs != 0 && m_reorder.tailOverdue(frame.supersededUs, nowUs)) {
            frameScan(frame, 0, nowUs);
            continue;
        }
        if (frame.gapSinceUs == 0 ||
            !m_reorder.overdue(frame.gapSinceUs, frame.gapSincePacket, nowUs, m_acceptedPackets))
            continue;
        KXLOG_TRACE("Current Frame Resend block %lu, LastPacket %u, currPacket %d, start/end %u/%u",
                    static_cast<unsigned long>(frame.blockId), frame.settledBelow, static_cast<int>(frame.gapSeenBelow),
                    frame.settledBelow, frame.gapSeenBelow - 1);
        askMissing(frame, frame.settledBelow, frame.gapSeenBelow, 0, nowUs, frame.gapSinceUs, frame.gapSincePacket);
        frame.settledBelow = frame.gapSeenBelow;
        frame.gapSinceUs = 0;
        trackGaps(frame, nowUs);
    }
    askAgainOverdue(nowUs, true);
}

bool CGigeStream::Impl::askMissing(const CFrame& frame, uint32_t first, uint32_t end, int kind, uint64_t nowUs,
                                   uint64_t sinceUs, uint64_t sincePacket)
{
    uint32_t id = first;
    while (id < end) {
        if (frame.packetBitmap.test(id)) {
            ++id;
            continue;
        }
        const uint32_t runFirst = id;
        while (id < end && !frame.packetBitmap.test(id))
            ++id;
        if (kind == 0 && !watchAsk(frame, runFirst, id - 1, nowUs))
            return false;
        if (kind == 1)
            KXLOG_TRACE("Timeout Frame Resend, block %lu, retryTimes %u start/end %u/%u",
                        static_cast<unsigned long>(frame.blockId), m_MaxRetryTimes.load(), runFirst, id - 1);
        addResendRequest(frame.blockId, runFirst, id - 1);
        if (sinceUs != 0)
            m_reorder.asked(frame.blockId, runFirst, id - 1, sinceUs, sincePacket);
    }
    return true;
}

bool CGigeStream::Impl::watchAsk(const CFrame& frame, uint32_t first, uint32_t last, uint64_t nowUs)
{
    const bool toEnd = last == endMarker();
    // to the end: as far as the trailer is expected, as the resend thread counts it
    const uint64_t runEnd = toEnd ? std::max<uint64_t>(m_lastTrailerPacketId.load(), first) : last;
    uint64_t known = frame.trailerReceived ? frame.expectedCount : uint64_t(frame.maxPacketId) + 1;
    if (toEnd)
        known = std::max<uint64_t>(known, uint64_t(m_lastTrailerPacketId.load()) + 1);
    const uint64_t lost = known > frame.receivedCount ? known - frame.receivedCount : 0;
    if (runEnd + 1 - first > m_MaxResendPacketNum.load()) {
        m_giveUps.emplace_back(frame.blockId, STACK_STREAM_TOO_MANY_CONSECUTIVE_RESENDS);
        return false;
    }
    if (lost > m_MaxLostPacketNum.load()) {
        m_giveUps.emplace_back(frame.blockId, STACK_STREAM_TOO_MANY_LOST_PACKET);
        return false;
    }
    // beyond the bound the run is asked for once, as before any was watched
    if (m_watchedAsks.size() + m_lastAsks.size() < kMaxWatchedAsks)
        watch(SWatchedAsk{frame.blockId, first, last, 1, 0, 0, nowUs, nowUs});
    return true;
}

void CGigeStream::Impl::watch(const SWatchedAsk& ask)
{
    // the frame is given up if this request goes unanswered too
    if (ask.unanswered >= m_MaxRetryTimes.load()) {
        m_lastAsks.push_back(ask);
        return;
    }
    m_watchedAsks.push_back(ask);
    // the monitor asks again between bursts: it is not to sleep past this one's resend wait
    if (ask.askedUs + resendWaitUs(ask.askedUs) < m_monitorDueUs) {
        m_monitorDueUs = 0;
        m_monitorWake.post();
    }
}

int CGigeStream::Impl::workingIndexOf(uint64_t blockId)
{
    for (int i = 0; i < m_workingFrames.size(); ++i)
        if (m_workingFrames.at(i).blockId == blockId)
            return i;
    return -1;
}

void CGigeStream::Impl::askAgainOverdue(uint64_t nowUs, bool judge)
{
    // A run's last request waits out the frame's share, not the round trip: a host that was busy for a
    // while hands over the resends that came meanwhile only now, maybe after this very packet.
    const uint64_t shareUs = resendShareUs();
    for (size_t n = judge ? m_lastAsks.size() : 0; n != 0 && elapsed(m_lastAsks.front().askedUs, nowUs) >= shareUs;
         --n) {
        const SWatchedAsk ask = m_lastAsks.front();
        m_lastAsks.pop_front();
        askAgain(ask, nowUs, true);
    }
    // the front has waited longest: nothing is due while it has waited less than any wait can be
    if (!m_watchedAsks.empty() && elapsed(m_watchedAsks.front().askedUs, nowUs) >= kMinResendWaitUs) {
        const uint64_t waitUs = resendWaitUs(nowUs);
        // each run at most once: one asked again goes to the back
        for (size_t n = m_watchedAsks.size(); n != 0 && !m_watchedAsks.empty(); --n) {
            if (elapsed(m_watchedAsks.front().askedUs, nowUs) < waitUs)
                break;
            const SWatchedAsk ask = m_watchedAsks.front();
            m_watchedAsks.pop_front();
            askAgain(ask, nowUs, judge);
        }
    }
    for (const auto& [blockId, status] : m_giveUps) {
        const int index = workingIndexOf(blockId);
        if (index < 0 || m_workingFrames.at(index).finished)
            continue;
        KXLOG_DETAIL("block %lu given up: it misses more packets than the resend settings let it ask for (%u)",
                     static_cast<unsigned long>(blockId), static_cast<unsigned int>(status));
        abandonWorking(index, status);
    }
    m_giveUps.clear();
}

void CGigeStream::Impl::askAgain(SWatchedAsk ask, uint64_t nowUs, bool judge)
{
    const int index = workingIndexOf(ask.blockId);
    if (index < 0 || m_workingFrames.at(index).finished)
        return;  // whole, given up or pushed out meanwhile
    const CFrame& frame = m_workingFrames.at(index);
    const bool toEnd = ask.last == endMarker();
    // without the trailer the ids past the highest accepted are the open tail, asked for as one
    const bool openTail = toEnd && !frame.trailerReceived;
    uint32_t last = ask.last;
    if (frame.trailerReceived)
        last = std::min(last, frame.expectedCount - 1);
    else if (toEnd)
        last = frame.maxPacketId;
    bool missing = openTail;
    for (uint32_t id = ask.first; !missing && id <= last && id < CFrame::kPacketIds; ++id)
        missing = !frame.packetBitmap.test(id);
    if (!missing)
        return;
    // A request during whose wait other resends of the frame came reached the camera, and only some of
    // its answer was lost: the retries bound the requests nothing answered, the frame's budget the rest.
    if (judge && resendSeenUs(ask.blockId) <= ask.askedUs)
        ++ask.unanswered;
    const uint64_t since = frame.supersededUs != 0 ? frame.supersededUs : ask.firstAskUs;
    const bool overBudget = elapsed(since, nowUs) >= resendWindowUs();
    if (judge && (ask.unanswered > m_MaxRetryTimes.load() || overBudget)) {
        KXLOG_DETAIL("block %lu given up: packets from %u still missing after %u requests",
                     static_cast<unsigned long>(ask.blockId), ask.first, ask.asks);
        abandonWorking(index, STACK_STREAM_PACKET_LOST);
        return;
    }
    // between bursts a run is asked again as often as the retries allow, and never past the budget
    // (after the camera stopped, nothing else would end it); then it waits for the receive thread
    if (!judge && (ask.quiet >= m_MaxRetryTimes.load() || overBudget)) {
        ask.askedUs = nowUs;
        watch(ask);
        return;
    }
    if (!judge)
        ++ask.quiet;
    KXLOG_TRACE("Resend again, block %lu, request %u start/end %u/%u", static_cast<unsigned long>(ask.blockId),
                ask.asks + 1, ask.first, ask.last);
    if (ask.first <= last)
        askMissing(frame, ask.first, last + 1, 2, nowUs);
    if (openTail)
        addResendRequest(ask.blockId, std::max(ask.first, frame.maxPacketId + 1), endMarker());
    ++ask.asks;
    ask.askedUs = nowUs;
    watch(ask);
}

uint64_t CGigeStream::Impl::resendSeenUs(uint64_t blockId) const
{
    for (const SResendSeen& seen : m_resendSeen)
        if (seen.blockId == blockId)
            return seen.atUs;
    return 0;
}

void CGigeStream::Impl::resendCame(uint64_t blockId, uint32_t packetId, uint64_t nowUs)
{
    // the frame's slot, else the one seen longest ago: a frame in assembly had a resend more lately
    SResendSeen* slot = &m_resendSeen[0];
    for (SResendSeen& seen : m_resendSeen) {
        if (seen.blockId == blockId) {
            slot = &seen;
            break;
        }
        if (seen.atUs < slot->atUs)
            slot = &seen;
    }
    *slot = SResendSeen{blockId, nowUs};
    // the whole lists: the slowest answers, which the wait must cover, belong to the oldest requests
    for (const std::deque<SWatchedAsk>* asks : {&m_watchedAsks, &m_lastAsks}) {
        for (const SWatchedAsk& ask : *asks) {
            if (ask.blockId != blockId || packetId < ask.first || (ask.last != endMarker() && packetId > ask.last))
                continue;
            const double tripUs = double(elapsed(ask.askedUs, nowUs));
            const double peakUs = m_tripPeakUs * std::exp2(-double(elapsed(m_tripPeakAtUs, nowUs)) / kTripHalfLifeUs);
            if (tripUs > peakUs) {
                m_tripPeakUs = tripUs;
                m_tripPeakAtUs = nowUs;
            }
            return;
        }
    }
}

uint64_t CGigeStream::Impl::resendShareUs() const
{
    uint64_t timeUs = resendWindowUs();
    // an overtaken frame is abandoned once newer blocks fill the working ring: its requests fit before
    if (m_framePeriodUs > 0)
        timeUs = std::min(timeUs, static_cast<uint64_t>(m_framePeriodUs * (kWorkingFrames - 1)));
    return std::max(timeUs / (uint64_t(m_MaxRetryTimes.load()) + 1), kMinResendWaitUs);
}

uint64_t CGigeStream::Impl::resendWaitUs(uint64_t nowUs) const
{
    const uint64_t shareUs = resendShareUs();
    if (m_tripPeakUs <= 0)
        return shareUs;  // nothing learnt yet
    const double peakUs = m_tripPeakUs * std::exp2(-double(elapsed(m_tripPeakAtUs, nowUs)) / kTripHalfLifeUs);
    return std::clamp(static_cast<uint64_t>(kTripMargin * peakUs), kMinResendWaitUs, shareUs);
}

void CGigeStream::Impl::resetResendWatch()
{
    // what the round trips taught stays: the camera and the host do
    m_watchedAsks.clear();
    m_lastAsks.clear();
    m_resendSeen = {};
    m_giveUps.clear();
}

void CGigeStream::Impl::learnLateness(const CFrame& frame, uint32_t packetId, bool accepted, uint64_t nowUs)
{
    if (!m_bDeviceSupportResend.load())
        return;
    // one asked for already: the window was too short for it
    if (!accepted || packetId < frame.settledBelow || frame.tailAsked) {
        m_reorder.cameAfterAsked(frame.blockId, packetId, nowUs, m_acceptedPackets);
        return;
    }
    if (frame.gapSinceUs != 0 && packetId < frame.gapSeenBelow) {
        m_reorder.observe(nowUs - std::min(nowUs, frame.gapSinceUs), m_acceptedPackets - frame.gapSincePacket, nowUs);
        return;
    }
    // the tail of an overtaken frame: the packets since are the next frame's
    if (frame.supersededUs != 0)
        m_reorder.observe(nowUs - std::min(nowUs, frame.supersededUs), 0, nowUs);
}

void CGigeStream::Impl::frameStarted(uint64_t nowUs)
{
    if (m_lastFrameStartUs != 0 && nowUs > m_lastFrameStartUs) {
        const double periodUs = double(nowUs - m_lastFrameStartUs);
        m_framePeriodUs += m_framePeriodUs == 0 ? periodUs : (periodUs - m_framePeriodUs) / kPeriodSmoothing;
    }
    m_lastFrameStartUs = nowUs;
    uint64_t bound = resendWindowUs() / kReorderShareOfResendWindow;
    // an overtaken frame is abandoned when the working ring fills, kWorkingFrames - 1 blocks after it:
    // its window takes one frame period of that, the rest is for the round trip and the resends, which
    // on a loaded host take as long again
    constexpr double kPeriods = 1;
    if (m_framePeriodUs > 0)
        bound = std::min(bound, static_cast<uint64_t>(m_framePeriodUs * kPeriods));
    m_reorder.setBoundUs(bound);
}

uint64_t CGigeStream::Impl::resendWindowUs() const
{
    const uint64_t timeoutMs = m_interPacketTimeout.load();
    // with the monitor, as long as its passes take
    const uint64_t ms = timeoutMs != 0 ? timeoutMs * (uint64_t(m_MaxRetryTimes.load()) + 1) : kResendWindowMs;
    return ms * 1000;
}

// Asks for everything the frame still misses; later gap checks then leave it alone (a monitor pass
// asks again on purpose).
void CGigeStream::Impl::frameScan(CFrame& frame, int kind, uint64_t nowUs)
{
    if (!m_bDeviceSupportResend.load())
        return;
    const uint32_t end = frame.maxPacketId + 1;
    const uint32_t first = kind == 0 ? std::min(frame.settledBelow, end) : 0;
    frame.settledBelow = std::max(frame.settledBelow, end);
    frame.gapSinceUs = 0;
    frame.tailAsked = true;
    if ((end == frame.receivedCount && frame.trailerReceived) || end > kMaxScanEnd)
        return;
    if (kind == 0)
        KXLOG_TRACE("Previous Frame Resend, block %lu, start/end %u/%u", static_cast<unsigned long>(frame.blockId),
                    first, end - 1);
    // the monitor's passes are no reorder window's
    const uint64_t sinceUs = kind == 0 ? frame.supersededUs : 0;
    if (!askMissing(frame, first, end, kind, nowUs, sinceUs, CReorderWindow::kNoPacketClock))
        return;
    // a frame with no packet accepted at all is asked for by the runs alone
    if (!frame.trailerReceived && frame.receivedCount != 0) {
        if (kind == 0 && !watchAsk(frame, end, endMarker(), nowUs))
            return;
        addResendRequest(frame.blockId, end, endMarker());
        if (sinceUs != 0)
            m_reorder.asked(frame.blockId, end, endMarker(), sinceUs, CReorderWindow::kNoPacketClock);
    }
}

bool CGigeStream::Impl::monitorAskAgain(uint64_t nowUs)
{
    bool asked = false;
    for (int i = 0; i < m_workingFrames.size(); ++i) {
        CFrame& frame = m_workingFrames.at(i);
        if (frame.finished || frame.monitorRetries >= m_MaxRetryTimes.load())
            continue;
        ++frame.monitorRetries;
        frameScan(frame, 1, nowUs);
        asked = true;
    }
    return asked;
}

void CGigeStream::Impl::resendThreadProc(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create packetResendThread begin.");
    while (thread.looping()) {
        if (m_bDeviceSupportResend.load()) {
            Infra::Detail::TScopedLock<Infra::CMutex> guard(m_resendMutex);
            if (!m_resendList.empty()) {
                const FrmLostPktInfo request = m_resendList.front();
                m_resendList.pop_front();
                // the list is free again before the command goes out: the detectors, which run on the
                // receive thread under the ring mutex, never wait for the control channel
                guard.unlock();
                uint32_t count = 0;
                if (request.lastPacketId == 0xFFFFFFFFu || request.lastPacketId == 0xFFFFFFu) {
                    // to the end of the block: as far as the trailer is expected, never below none
                    const uint64_t end = uint64_t(m_lastTrailerPacketId.load()) + 1;
                    count = end > request.firstPacketId ? static_cast<uint32_t>(end - request.firstPacketId) : 0;
                } else if (request.lastPacketId >= request.firstPacketId) {
                    count = request.lastPacketId - request.firstPacketId + 1;
                }
                m_counters.resendPacket.add(count);
                m_counters.resendRequest.add();
                sendResendRequest(request);
                continue;
            }
        }
        m_resendWake.pend();  // posted per request added and by the thread's end
    }
    KXLOG_DETAIL("packetResendThread has been destroyed!");
}

void CGigeStream::Impl::wakeMonitorLocked()
{
    if (!m_monitorIdle)
        return;
    m_monitorIdle = false;
    m_monitorWake.post();
}

uint64_t CGigeStream::Impl::monitorPassLocked(uint64_t nowUs, uint32_t timeoutMs)
{
    const uint64_t timeoutUs = uint64_t(timeoutMs) * 1000;
    // between bursts no packet has the receive thread look at the watched requests
    if (m_lastPacketTime != 0 && elapsed(m_lastPacketTime, nowUs) >= resendWaitUs(nowUs))
        askAgainOverdue(nowUs, false);
    if (m_lastPacketTime != 0 && elapsed(m_lastPacketTime, nowUs) > timeoutUs) {
        if (!monitorAskAgain(nowUs)) {
            // out of passes: what still misses packets gives way to the finished frames behind it
            int lastFinished = -1;
            for (int i = 0; i < m_workingFrames.size(); ++i)
                lastFinished = m_workingFrames.at(i).finished ? i : lastFinished;
            if (lastFinished > 0)
                giveUpLeadingFrames(lastFinished);
        }
        bool assembling = !m_watchedAsks.empty();
        for (int i = 0; i < m_workingFrames.size() && !assembling; ++i)
            assembling = !m_workingFrames.at(i).finished;
        // nothing waits for a packet: the next accepted one wakes the monitor
        if (!assembling)
            return 0;
        // re-armed only: the newest frame still missing packets is never given up here
        m_lastPacketTime = nowUs;
    }
    if (m_lastPacketTime == 0)
        return 0;
    uint64_t dueUs = m_lastPacketTime + timeoutUs + 1;
    if (!m_watchedAsks.empty()) {
        const uint64_t waitUs = resendWaitUs(nowUs);
        dueUs = std::min(dueUs, std::max(m_lastPacketTime, m_watchedAsks.front().askedUs) + waitUs);
    }
    return std::max(dueUs, nowUs + 1);
}

void CGigeStream::Impl::monitorThreadProc(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create packetMonitorThread begin.");
    while (thread.looping()) {
        const uint32_t timeoutMs = m_interPacketTimeout.load();
        const bool watching = m_started.load() && timeoutMs != 0 && m_bDeviceSupportResend.load();
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_ringMutex);
        const uint64_t nowUs = Infra::CTime::getCurrentMicroSecond();
        // The wait lasts until the time-out of the last packet or a request's resend wait, whichever
        // comes first; with nothing in assembly until an accepted packet.
        const uint64_t dueUs = watching ? monitorPassLocked(nowUs, timeoutMs) : 0;
        // idle for want of a packet, a packet wakes it; not watching, only what changes that
        m_monitorIdle = watching && dueUs == 0;
        m_monitorDueUs = dueUs == 0 ? std::numeric_limits<uint64_t>::max() : dueUs;
        guard.unlock();
        if (dueUs == 0)
            m_monitorWake.pend();
        else
            m_monitorWake.pend(static_cast<unsigned int>(std::min<uint64_t>((dueUs - nowUs + 999) / 1000, timeoutMs)));
    }
    KXLOG_DETAIL("packetMonitorThread has been destroyed!");
}

}  // namespace QXGenTL
}  // namespace Vorna
