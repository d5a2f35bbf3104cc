// Packet resend on the own receive path of CGigeStream: the three detectors that fill the resend list,
// the thread that sends its requests, and the packet monitor.
#include <Infra/Time.h>

#include "GigEStack/Src/GigeStreamImpl.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

constexpr int kBusyPauseMs = 10;
constexpr int kIdlePauseMs = 1;
constexpr int kMonitorPauseMs = 1;

}  // namespace

void CGigeStream::Impl::addResendRequest(uint64_t blockId, uint32_t first, uint32_t last)
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_resendMutex);
    if (m_resendList.size() >= kMaxResendRequests)
        return;  // dropped: the thread has not caught up
    m_resendList.push_back(FrmLostPktInfo{blockId, first, last});
}

void CGigeStream::Impl::currentFrameGapCheck(CFrame& frame, uint32_t packetId)
{
    if (!m_bDeviceSupportResend.load())
        return;
    const uint32_t last = frame.lastInOrderPacketId;
    const uint32_t next = last + 1;
    if (packetId < next)
        return;
    if (packetId == next && frame.receivedCount != 1) {
        frame.lastInOrderPacketId = packetId;
        return;
    }
    const uint32_t start = (!frame.leaderReceived && last == 0) ? 0 : next;
    KXLOG_TRACE("Current Frame Resend block %lu, LastPacket %u, currPacket %d, start/end %u/%u",
                static_cast<unsigned long>(frame.blockId), last, static_cast<int>(packetId), start, packetId - 1);
    addResendRequest(frame.blockId, start, packetId - 1);
    frame.lastInOrderPacketId = packetId;
}

void CGigeStream::Impl::frameScan(const CFrame& frame, int kind)
{
    if (!m_bDeviceSupportResend.load())
        return;
    const uint32_t end = frame.maxPacketId + 1;
    if ((end == frame.receivedCount && frame.trailerReceived) || end > 65535)
        return;
    auto request = [this, &frame, kind](uint32_t first, uint32_t last) {
        if (kind == 0)
            KXLOG_TRACE("Previous Frame Resend, block %lu, start/end %u/%u", static_cast<unsigned long>(frame.blockId),
                        first, last);
        else
            KXLOG_TRACE("Timeout Frame Resend, block %lu, retryTimes %u start/end %u/%u",
                        static_cast<unsigned long>(frame.blockId), m_MaxRetryTimes.load(), first, last);
        addResendRequest(frame.blockId, first, last);
    };
    bool lastRunReachedEnd = false;
    uint32_t id = 0;
    while (id < end) {
        if (frame.packetBitmap.test(id)) {
            ++id;
            continue;
        }
        const uint32_t first = id;
        while (id < end && !frame.packetBitmap.test(id))
            ++id;
        request(first, id - 1);
        lastRunReachedEnd = id == end;
    }
    if (!frame.trailerReceived && !lastRunReachedEnd)
        request(end, endMarker());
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
        int pauseMs = kBusyPauseMs;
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
            pauseMs = kIdlePauseMs;
        }
        Infra::CThread::sleep(pauseMs);
    }
    KXLOG_DETAIL("packetResendThread has been destroyed!");
}

void CGigeStream::Impl::monitorThreadProc(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create packetMonitorThread begin.");
    while (thread.looping()) {
        const uint32_t timeoutMs = m_interPacketTimeout.load();
        if (m_started.load() && timeoutMs != 0 && m_bDeviceSupportResend.load()) {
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
        Infra::CThread::sleep(kMonitorPauseMs);
    }
    KXLOG_DETAIL("packetMonitorThread has been destroyed!");
}

}  // namespace QXGenTL
}  // namespace Vorna
