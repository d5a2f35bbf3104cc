// Packet resend on the own receive path of CGigeStream: the three detectors that fill the resend list,
// the thread that sends its requests, and the packet monitor.
#include <algorithm>

#include <Infra/Semaphore.h>
#include <Infra/Time.h>

#include "GigEStack/Src/GigeStreamImpl.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

constexpr int kIdleWaitMs = 10;  // without requests; one added wakes the thread at once
constexpr int kMonitorPauseMs = 1;
// with nothing to watch (stopped, no time-out or no resend): a start is seen within this
constexpr int kMonitorIdlePauseMs = 10;

// What a frame missing packets may hold back newer whole ones without the packet monitor, in ms.
constexpr uint64_t kResendWindowMs = 50;
// A reorder window leaves the rest of the resend window to the request's round trip and the resends.
constexpr uint64_t kReorderShareOfResendWindow = 4;
constexpr double kPeriodSmoothing = 8;
constexpr uint32_t kMaxScanEnd = 65535;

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
            frameScan(frame, 0);
            continue;
        }
        if (frame.gapSinceUs == 0 ||
            !m_reorder.overdue(frame.gapSinceUs, frame.gapSincePacket, nowUs, m_acceptedPackets))
            continue;
        KXLOG_TRACE("Current Frame Resend block %lu, LastPacket %u, currPacket %d, start/end %u/%u",
                    static_cast<unsigned long>(frame.blockId), frame.settledBelow, static_cast<int>(frame.gapSeenBelow),
                    frame.settledBelow, frame.gapSeenBelow - 1);
        askMissing(frame, frame.settledBelow, frame.gapSeenBelow, 0, frame.gapSinceUs, frame.gapSincePacket);
        frame.settledBelow = frame.gapSeenBelow;
        frame.gapSinceUs = 0;
        trackGaps(frame, nowUs);
    }
}

void CGigeStream::Impl::askMissing(const CFrame& frame, uint32_t first, uint32_t end, int kind, uint64_t sinceUs,
                                   uint64_t sincePacket)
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
        if (kind == 1)
            KXLOG_TRACE("Timeout Frame Resend, block %lu, retryTimes %u start/end %u/%u",
                        static_cast<unsigned long>(frame.blockId), m_MaxRetryTimes.load(), runFirst, id - 1);
        addResendRequest(frame.blockId, runFirst, id - 1);
        if (sinceUs != 0)
            m_reorder.asked(frame.blockId, runFirst, id - 1, sinceUs, sincePacket);
    }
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
void CGigeStream::Impl::frameScan(CFrame& frame, int kind)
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
    askMissing(frame, first, end, kind, sinceUs, CReorderWindow::kNoPacketClock);
    // a frame with no packet accepted at all is asked for by the runs alone
    if (!frame.trailerReceived && frame.receivedCount != 0) {
        addResendRequest(frame.blockId, end, endMarker());
        if (sinceUs != 0)
            m_reorder.asked(frame.blockId, end, endMarker(), sinceUs, CReorderWindow::kNoPacketClock);
    }
}

bool CGigeStream::Impl::monitorAskAgain()
{
    bool asked = false;
    for (int i = 0; i < m_workingFrames.size(); ++i) {
        CFrame& frame = m_workingFrames.at(i);
        if (frame.finished || frame.monitorRetries >= m_MaxRetryTimes.load())
            continue;
        ++frame.monitorRetries;
        frameScan(frame, 1);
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
        m_resendWake.pend(kIdleWaitMs);
    }
    KXLOG_DETAIL("packetResendThread has been destroyed!");
}

void CGigeStream::Impl::monitorThreadProc(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create packetMonitorThread begin.");
    while (thread.looping()) {
        const uint32_t timeoutMs = m_interPacketTimeout.load();
        const bool watching = m_started.load() && timeoutMs != 0 && m_bDeviceSupportResend.load();
        if (watching) {
            Infra::Detail::TScopedLock<Infra::CMutex> guard(m_ringMutex);
            const uint64_t nowUs = Infra::CTime::getCurrentMicroSecond();
            if (m_lastPacketTime != 0 && nowUs - m_lastPacketTime > uint64_t(timeoutMs) * 1000) {
                if (monitorAskAgain()) {
                    m_lastPacketTime = nowUs;
                    continue;
                }
                // out of passes: what still misses packets gives way to the finished frames behind it
                int lastFinished = -1;
                for (int i = 0; i < m_workingFrames.size(); ++i)
                    lastFinished = m_workingFrames.at(i).finished ? i : lastFinished;
                if (lastFinished > 0)
                    giveUpLeadingFrames(lastFinished);
                guard.unlock();
                Infra::CThread::sleep(kMonitorPauseMs);
                guard.relock();
                // re-armed only: the newest frame still missing packets is never given up here
                if (m_lastPacketTime != 0)
                    m_lastPacketTime = Infra::CTime::getCurrentMicroSecond();
                continue;
            }
        }
        Infra::CThread::sleep(watching ? kMonitorPauseMs : kMonitorIdlePauseMs);
    }
    KXLOG_DETAIL("packetMonitorThread has been destroyed!");
}

}  // namespace QXGenTL
}  // namespace Vorna
