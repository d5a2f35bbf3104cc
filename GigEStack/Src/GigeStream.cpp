#include "GigEStack/Src/GigeStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <arpa/inet.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Infra/Error.h>
#include <Infra/PrintLog.h>
#include <Infra/Time.h>
#include <KXNet/SockDgram.h>

#include "GigEStack/Src/GigECompress.h"
#include "GigEStack/Src/GigeStreamImpl.h"
#include "GigEStack/Src/GvspCodec.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

constexpr uint32_t kOpenStreamChannelError = 0x2000000F;
constexpr uint32_t kCapabilityRegister = 0x0934;
constexpr uint32_t kCapabilityResend = 0x4;
constexpr uint32_t kScpsRegister = 0x0D04;
constexpr uint32_t kChannelStride = 0x40;
constexpr uint32_t kIpUdpBytes = 28;  // IPv4 and UDP headers in the SCPS packet size
// the smallest packet that carries a byte of payload in the extended-id form
constexpr uint32_t kExtendedPacketOverhead = kIpUdpBytes + kGvspExtendedHeaderBytes;
constexpr uint32_t kMaxPacketsPerBlock = 0xFFFF;
constexpr unsigned int kQueuedBufferMax = 200;
constexpr int kMaxBufferCount = 199;
constexpr int kDrainLimit = 100000;
constexpr uint32_t kImageErrorCode = 0x30000003;
constexpr uintptr_t kHugePageBytes = uintptr_t(2) << 20;  // as the frame buffer maps its memory
#ifdef MADV_POPULATE_WRITE
constexpr int kMadvisePopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kMadvisePopulateWrite = 23;  // the kernel's value, for older C library headers
#endif

}  // namespace

CGigeStream::CFrame::CFrame()
    : frameInfo()
    , blockId(0)
    , receivedCount(0)
    , expectedCount(0)
    , maxPacketId(0)
    , settledBelow(0)
    , gapSinceUs(0)
    , gapSincePacket(0)
    , gapSeenBelow(0)
    , supersededUs(0)
    , tailAsked(false)
    , payloadBytes(0)
    , shortPacketCount(0)
    , shortPacketIds()
    , shortPacketBytes()
    , leaderReceived(false)
    , trailerReceived(false)
    , monitorRetries(0)
    , finished(false)
    , packetBitmap()
    , startTime(0)
    , frameBuffer()
    , gigeBuffer(nullptr)
{}

CGigeStream::CFrame::CFrame(const Component::TComPtr<ITLFrameBuffer>& buffer)
    : CFrame()
{
    frameBuffer = buffer;
    // once per queued buffer, not per packet
    gigeBuffer = dynamic_cast<CGigeFrameBuffer*>(buffer.get());
}

void CGigeStream::CFrame::reset()
{
    blockId = 0;
    receivedCount = 0;
    expectedCount = 0;
    maxPacketId = 0;
    settledBelow = 0;
    gapSinceUs = 0;
    gapSincePacket = 0;
    gapSeenBelow = 0;
    supersededUs = 0;
    tailAsked = false;
    payloadBytes = 0;
    shortPacketCount = 0;
    leaderReceived = false;
    trailerReceived = false;
    monitorRetries = 0;
    finished = false;
    packetBitmap.reset();
    startTime = 0;
}

CGigeStream::CFactory::~CFactory()
{
    unregisterFactory(ITLStream::interfaceName());
}

const char* CGigeStream::CFactory::clsid()
{
    return "GigeVision";
}

ITLStream* CGigeStream::CFactory::create(unsigned short channel)
{
    return new CGigeStream(channel);
}

CGigeStream::Impl::Impl(CGigeStream& self, unsigned short channel)
    : m_self(self)
    , m_channel(channel)
    , m_freeFrames(kFreeFrames)
    , m_workingFrames(kWorkingFrames)
    , m_completedFrames(kCompletedFrames)
    , m_framesReady(0)
    , m_recvThread(Infra::TFunction1<void, Infra::CThreadLite&>(&Impl::recvThreadProc, this), "packetRecvThread")
    , m_resendThread(Infra::TFunction1<void, Infra::CThreadLite&>(&Impl::resendThreadProc, this), "packetResendThread")
    , m_monitorThread(Infra::TFunction1<void, Infra::CThreadLite&>(&Impl::monitorThreadProc, this),
                      "packetMonitorThread")
{}

CGigeStream::Impl::~Impl()
{
    m_runId.store(0);
    m_started.store(false);
    m_framesReady.post();
    endThreads();
    closeRing();
}

void CGigeStream::Impl::endThreads()
{
    // each waits without a time-out for what wakes it
    for (Infra::CThreadLite* thread : {&m_recvThread, &m_resendThread, &m_monitorThread})
        if (thread->looping())
            thread->cancelThread();
    m_recvWake.post();
    m_resendWake.post();
    m_monitorWake.post();
    for (Infra::CThreadLite* thread : {&m_recvThread, &m_resendThread, &m_monitorThread})
        if (!thread->isThreadOver())
            thread->destroyThread();
}

void CGigeStream::Impl::setPendingError(uint32_t code, const char* text, uint64_t blockId, uint32_t imageStatus)
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_pendingMutex);
    m_pending = true;
    m_pendingCode = code;
    m_pendingText = text;
    m_pendingBlockId = blockId;
    m_pendingImageStatus = imageStatus;
}

void CGigeStream::Impl::clearPendingError(uint64_t blockId)
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_pendingMutex);
    m_pending = false;
    m_pendingBlockId = blockId;
}

void CGigeStream::Impl::setPendingBlock(uint64_t blockId)
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_pendingMutex);
    m_pendingBlockId = blockId;
}

void CGigeStream::Impl::reportPendingError()
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_pendingMutex);
    if (!m_pending)
        return;
    m_pending = false;
    if (m_pendingCode == kImageErrorCode)
        KXLOG_ERROR("%s(%lu), imageErrStatus = 0x%x, SerialNumber=[%s]", m_pendingText,
                    static_cast<unsigned long>(m_pendingBlockId), m_pendingImageStatus, m_serialNumber.c_str());
    else
        KXLOG_ERROR("%s(%lu), SerialNumber=[%s]", m_pendingText, static_cast<unsigned long>(m_pendingBlockId),
                    m_serialNumber.c_str());
}

// A fresh buffer's pages fault in on first write: at stream rates in the first frames that costs more
// per packet than the packets leave between them. Populated without changing a byte, once per memory:
// walking the pages of a buffer that comes back costs a tenth of its frame's receive. Only the
// payload's extent: a buffer is sized by a minimum that a small frame leaves mostly unused.
void CGigeStream::Impl::prefault(const Component::TComPtr<ITLFrameBuffer>& buffer, uint64_t payloadBytes)
{
    auto* gige = dynamic_cast<CGigeFrameBuffer*>(buffer.get());
    unsigned char* data = nullptr;
    unsigned int bytes = 0;
    if (gige == nullptr || !gige->getBufferData(data) || data == nullptr || !gige->getBufferSize(bytes) || bytes == 0)
        return;
    const uint64_t extent = payloadBytes != 0 ? std::min<uint64_t>(bytes, payloadBytes) : bytes;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const uintptr_t page = pageSize > 0 ? static_cast<uintptr_t>(pageSize) : 4096;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + extent;
    // Asked of the kernel at every queue, not remembered by address: memory freed and taken again at
    // an address seen before is fresh, and faulted in a page per first write in the receive thread
    // (8,000 faults and a start's first frames lost at 10 Gbit/s). A buffer queued again is resident,
    // and the check costs a page-table walk.
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_prefaultMutex);
        m_residency.resize((end - begin + page - 1) / page);
        if (::mincore(reinterpret_cast<void*>(begin), end - begin, m_residency.data()) == 0 &&
            std::all_of(m_residency.begin(), m_residency.end(), [](unsigned char p) { return (p & 1) != 0; }))
            return;
    }
    // The huge page the payload ends in, where it fills only part of it, takes small pages: whole it
    // would hold memory no frame writes (the kernel's collapse would fill it as well). Buffers of a
    // huge page or more are mapped by the buffer, and the advice goes with its memory.
    const uintptr_t tail = end & ~(kHugePageBytes - 1);
    const uintptr_t mappedEnd = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    if (bytes >= kHugePageBytes && end != tail && tail >= begin)
        ::madvise(reinterpret_cast<void*>(tail), std::min<uintptr_t>(tail + kHugePageBytes, mappedEnd) - tail,
                  MADV_NOHUGEPAGE);
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, kMadvisePopulateWrite) == 0)
        return;
    // older kernels: a write of each page's own first byte
    for (uintptr_t at = reinterpret_cast<uintptr_t>(data); at < end; at = (at & ~(page - 1)) + page) {
        volatile unsigned char* byte = reinterpret_cast<volatile unsigned char*>(at);
        *byte = *byte;
    }
}

void CGigeStream::Impl::drainSocket()
{
    const int fd = m_socketFd.load();
    if (fd < 0)
        return;
    uint8_t scratch[64];
    for (int n = 0; n < kDrainLimit; ++n) {
        if (::recv(fd, scratch, sizeof(scratch), MSG_DONTWAIT | MSG_TRUNC) < 0)
            return;
    }
}

bool CGigeStream::Impl::ownGetNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, unsigned int timeoutMs)
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_ringMutex);
    if (m_grabStrategy.load() == grabStrategyUpcomingImage) {
        recycleRing(m_completedFrames);
        while (!m_workingFrames.empty())
            moveWorkingTo(0, m_freeFrames, true);
    }
    const uint64_t deadlineUs = Infra::CTime::getCurrentMicroSecond() + uint64_t(timeoutMs) * 1000;
    while (m_completedFrames.empty()) {
        guard.unlock();
        if (!m_started.load())
            return false;
        // the semaphore also counts frames that left the ring otherwise: wait out what remains
        const uint64_t nowUs = Infra::CTime::getCurrentMicroSecond();
        const unsigned int leftMs =
            nowUs < deadlineUs ? static_cast<unsigned int>((deadlineUs - nowUs + 999) / 1000) : 0;
        m_waitingReaders.fetch_add(1);
        const bool woken = leftMs != 0 && m_framesReady.pend(leftMs) >= 0;
        m_waitingReaders.fetch_sub(1);
        if (!woken) {
            KXLOG_TRACE("GetFrame Timeout=[%u]us", timeoutMs * 1000);
            return false;
        }
        guard.relock();
    }
    if (!m_started.load())
        return false;
    if (m_grabStrategy.load() == grabStrategyLatestImage) {
        while (m_completedFrames.size() >= 2) {
            m_freeFrames.push(m_completedFrames.front());
            m_completedFrames.pop();
            m_freeFrames.back().reset();
        }
    }
    const CFrame& frame = m_completedFrames.front();
    buffer = frame.frameBuffer;
    const uint64_t blockId = frame.blockId;
    const uint64_t timestamp = frame.frameInfo.timestamp;
    m_completedFrames.pop();
    guard.unlock();
    // one a frame: it would wake the device's event thread for each, listened to or not
    if (streamEventsListened())
        queueStreamEvent(STACK_EVENT_FRAME, STACK_STREAM_FRAME_DELIVERED, 0, blockId, timestamp);
    return true;
}

CGigeStream::CGigeStream(unsigned short channel)
    : m_impl(std::make_unique<Impl>(*this, channel))
{}

CGigeStream::~CGigeStream() = default;

void CGigeStream::destroy()
{
    delete this;
}

Infra::CVersion CGigeStream::getVersion()
{
    return Infra::CVersion("GigeVisionStream", 0, 0, 1, "", "Mar 31 2022");
}

bool CGigeStream::acquisitionStart(EGrabStrategy strategy)
{
    Impl& s = *m_impl;
    if (s.m_detached.load())
        return Impl::deviceMissing();
    uint32_t capability = 0;
    s.m_bDeviceSupportResend.store(s.readDeviceRegister(kCapabilityRegister, capability) &&
                                   (capability & kCapabilityResend) != 0);
    KXLOG_DETAIL("m_bDeviceSupportResend=[%d]", static_cast<int>(s.m_bDeviceSupportResend.load()));

    uint32_t scps = 0;
    const bool scpsRead = s.readDeviceRegister(kScpsRegister + kChannelStride * s.m_channel, scps);
    const uint32_t packetSize = scps & 0xFFFF;
    const uint64_t payloadSize = s.m_payloadSize.load();
    const bool valid = scpsRead && packetSize > kExtendedPacketOverhead &&
                       payloadSize / (packetSize - kExtendedPacketOverhead) + 1 <= kMaxPacketsPerBlock;
    // intended: an unusable size is recorded for the caller to find, and the start goes on with the
    // length the channel was opened with (cameras that misreport SCPS still stream)
    if (!valid) {
        char text[128];
        std::snprintf(text, sizeof(text), "acquisitionStart(%u) packetSize is not valid", s.m_channel);
        Infra::logFilter(Infra::logLevelError, "DADAD", __FILE__, __func__, __LINE__, "", "%s", text);
        Infra::setErrMsg(kOpenStreamChannelError, text);
        Infra::setLastError(kOpenStreamChannelError);
    }
    // an unreadable register keeps the length the channel was opened with
    if (scpsRead)
        s.m_packetLength.store(packetSize >= kIpUdpBytes ? packetSize - kIpUdpBytes : 0);
    s.m_grabStrategy.store(strategy);

    s.startDeviceStreamEvents();
    s.m_softwareTriggers.store(0);
    KXLOG_DETAIL("Grab strategy=[%d]", static_cast<int>(strategy));

    if (s.m_driverInUse) {
        if (s.m_imageProcessInfo.compress)
            s.m_decoder = std::make_unique<CGigECompress>(s.m_imageProcessInfo.height, s.m_imageProcessInfo.width);
        if (!s.driverStart(strategy)) {
            s.stopDeviceStreamEvents();
            return false;
        }
        s.m_started.store(true);
        return true;
    }

    s.m_socketBufferBytes.store(Impl::sizeSocketBuffer(s.m_socketFd.load()));
    std::vector<Component::TComPtr<ITLFrameBuffer>> queued;
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(s.m_ringMutex);
        s.resetAssembly();
        s.resetResendWatch();
        for (TCircularQueue<CFrame>* ring : {&s.m_freeFrames, &s.m_workingFrames, &s.m_completedFrames})
            for (int i = 0; i < ring->size(); ++i)
                ring->at(i).reset();
        for (int i = 0; i < s.m_freeFrames.size(); ++i)
            queued.push_back(s.m_freeFrames.at(i).frameBuffer);
    }
    for (const Component::TComPtr<ITLFrameBuffer>& buffer : queued)
        s.prefault(buffer, s.m_payloadSize.load());
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(s.m_statsMutex);
        s.m_windowHead = 0;
        s.m_windowCount = 0;
        s.m_windowBytes = 0;
    }
    s.m_kernelFiltered.store(Impl::attachSourceFilter(s.m_socketFd.load(), s.m_deviceIpNet));
    // datagrams of an earlier acquisition would pass for new blocks
    s.drainSocket();
    // off while the path is chosen: a ring opened now must not see runs the card coalesced for an
    // earlier acquisition's socket path
    Impl::takeCoalesced(s.m_socketFd.load(), false);
    s.choosePath();
    s.m_coalesced.store(!s.m_ringOpen.load() && Impl::takeCoalesced(s.m_socketFd.load(), true));
    s.openFirewallPath();
    // started before the threads run or wake: the first packet is received, not left to a sleep
    s.m_started.store(true);
    s.m_runId.store(s.m_starts.fetch_add(1) + 1);
    for (Infra::CThreadLite* thread : {&s.m_recvThread, &s.m_resendThread, &s.m_monitorThread})
        if (thread->isThreadOver())
            thread->createThread();
    s.m_recvWake.post();
    s.m_monitorWake.post();
    return true;
}

bool CGigeStream::acquisitionStop()
{
    Impl& s = *m_impl;
    StreamStatisticsInfo info;
    std::memset(&info, 0, sizeof(info));
    if (getStatisticsInfo(info))
        KXLOG_DETAIL("GIGE statistics info:softwareTrigger=[%lu], imageReceived=[%u], fps=[%0.2f], lostPacket=[%u], "
                     "resendPacket=[%u], errorImage=[%u], lostPacketImage=[%u], overrideImage=[%u], "
                     "missingBlock=[%u], SerialNumber=[%s]",
                     static_cast<unsigned long>(s.m_softwareTriggers.load()), info.resultReceived, info.fps,
                     info.lostPacket, info.resendPacket, info.resultImageError, info.resultLostPacket,
                     info.resultDropFrame, info.resultMissingBlockID, s.m_serialNumber.c_str());
    s.m_softwareTriggers.store(0);
    s.m_runId.store(0);
    s.m_started.store(false);
    s.m_framesReady.post();
    s.stopDeviceStreamEvents();
    if (s.m_driverInUse) {
        s.driverStop();
    } else {
        {
            Infra::Detail::TScopedLock<Infra::CMutex> guard(s.m_ringMutex);
            s.emptyRings();
        }
        Infra::Detail::TScopedLock<Infra::CMutex> guard(s.m_resendMutex);
        s.m_resendList.clear();
    }
    // the detach stopped what ran; this stop only let the buffers go
    return !s.m_detached.load() || Impl::deviceMissing();
}

bool CGigeStream::setPayloadSize(unsigned int bytes)
{
    m_impl->m_payloadSize.store(bytes);
    return true;
}

bool CGigeStream::getQueuedBufferMax(unsigned int* count)
{
    if (count != nullptr)
        *count = kQueuedBufferMax;
    // intended: this getter also empties the rings; the stream source asks it right before it queues
    // fresh buffers, and frames left from before would hold buffers it no longer owns
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl->m_ringMutex);
    m_impl->emptyRings();
    return true;
}

bool CGigeStream::queueBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer)
{
    Impl& s = *m_impl;
    // before the ring lock: the receive thread need not wait for it; before a start the payload size
    // may still change, and the start populates what is queued
    if (!s.m_driverInUse && s.m_started.load())
        s.prefault(buffer, s.m_payloadSize.load());
    Infra::Detail::TScopedLock<Infra::CMutex> guard(s.m_ringMutex);
    if (s.m_driverInUse)
        return s.driverQueueBuffer(buffer);
    // every frame the stream holds must find room in the free ring when it is given up
    const int held = s.m_freeFrames.size() + s.m_workingFrames.size() + s.m_completedFrames.size();
    if (s.m_freeFrames.full() || held >= s.m_freeFrames.capacity())
        return false;
    return s.m_freeFrames.push(CFrame(buffer));
}

bool CGigeStream::getNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, unsigned int timeoutMs)
{
    m_impl->reportPendingError();
    if (m_impl->m_driverInUse)
        return m_impl->driverGetNextBuffer(buffer, timeoutMs);
    return m_impl->ownGetNextBuffer(buffer, timeoutMs);
}

bool CGigeStream::getLostFrameCount(unsigned int* count)
{
    if (count == nullptr)
        return false;
    const Impl& s = *m_impl;
    if (s.m_driverInUse)
        return m_impl->driverLostFrameCount(*count);
    const Detail::SStreamCounters& c = s.m_counters;
    *count = c.resultLostPacket.get() + c.resultImageError.get() + c.resultTooManyConsecutiveResends.get() +
             c.resultTooManyLostPacket.get() + c.resultMissingBlockID.get();
    return true;
}

bool CGigeStream::setBufferCount(unsigned int count)
{
    int n = static_cast<int>(count);
    if (n < 0 || n > kMaxBufferCount)
        n = static_cast<int>(kQueuedBufferMax);
    if (n == 0)
        return true;
    Impl& s = *m_impl;
    Infra::Detail::TScopedLock<Infra::CMutex> guard(s.m_ringMutex);
    if (!s.m_driverInUse && n > s.m_freeFrames.capacity())
        s.m_freeFrames.renewQueue(n);
    if (n > s.m_completedFrames.capacity())
        s.m_completedFrames.renewQueue(n);
    return true;
}

bool CGigeStream::getStatisticsInfo(StreamStatisticsInfo& info)
{
    const Impl& s = *m_impl;
    if (s.m_driverInUse)
        return m_impl->driverStatistics(info);
    const Detail::SStreamCounters& c = s.m_counters;
    info.lostPacket = c.lostPacket.get();
    info.resendPacket = c.resendPacket.get();
    info.resendRequest = c.resendRequest.get();
    info.redundantPacket = c.redundantPacket.get();
    info.recoveredPacket = c.recoveredPacket.get();
    info.invalidFormatPacket = c.invalidFormatPacket.get();
    info.resultImageError = c.resultImageError.get();
    info.resultLostPacket = c.resultLostPacket.get();
    info.resultDropFrame = c.resultDropFrame.get();
    info.resultTooManyConsecutiveResends = c.resultTooManyConsecutiveResends.get();
    info.resultTooManyLostPacket = c.resultTooManyLostPacket.get();
    info.resultTooManyResendRequestRetryByPacket = c.resultTooManyResendRequestRetryByPacket.get();
    info.resultMissingBlockID = c.resultMissingBlockID.get();
    info.resultReceived = c.resultReceived.get();
    Infra::Detail::TScopedLock<Infra::CMutex> guard(s.m_statsMutex);
    info.fps = s.m_fps;
    info.bandwidth = s.m_bandwidth;
    return true;
}

bool CGigeStream::resetStatisticsInfo()
{
    if (m_impl->m_driverInUse)
        return m_impl->driverResetStatistics();
    m_impl->m_counters.clear();
    return true;
}

bool CGigeStream::clearFrameBuffer()
{
    Impl& s = *m_impl;
    if (s.m_driverInUse)
        return s.driverClearFrameBuffer();
    Infra::Detail::TScopedLock<Infra::CMutex> guard(s.m_ringMutex);
    s.recycleRing(s.m_completedFrames);
    while (!s.m_workingFrames.empty())
        s.moveWorkingTo(0, s.m_freeFrames, true);
    return true;
}

bool CGigeStream::setInterPacketTimeout(unsigned int ms)
{
    Impl& s = *m_impl;
    s.m_interPacketTimeout.store(ms);
    s.m_monitorWake.post();
    if (s.m_driverInUse && s.m_started.load())
        return s.driverSetInterPacketTimeout(ms);
    KXLOG_DETAIL("setStreamControlInfo success, interPacketTimeout:%d.", static_cast<int>(ms));
    return true;
}

// The own receiver bounds its resend requests by both as the driver does: neither is refused without it.
bool CGigeStream::setSingleResendMaxPacketNum(unsigned int count)
{
    Impl& s = *m_impl;
    s.m_MaxResendPacketNum.store(count);
    if (!s.m_driverInUse) {
        KXLOG_DETAIL("setSingleResendMaxPacketNum success, m_MaxResendPacketNum:%d.", static_cast<int>(count));
        return true;
    }
    return !s.m_started.load() || s.driverSetSingleResendMaxPacketNum(count);
}

bool CGigeStream::setMaxLostPacketNum(unsigned int count)
{
    Impl& s = *m_impl;
    s.m_MaxLostPacketNum.store(count);
    if (!s.m_driverInUse) {
        KXLOG_DETAIL("setMaxLostPacketNum success, m_MaxLostPacketNum:%d.", static_cast<int>(count));
        return true;
    }
    return !s.m_started.load() || s.driverSetMaxLostPacketNum(count);
}

bool CGigeStream::setMaxResendRequestRetryByPacket(unsigned int count)
{
    Impl& s = *m_impl;
    s.m_MaxRetryTimes.store(count);
    if (s.m_driverInUse && s.m_started.load())
        return s.driverSetResendRetry(count);
    if (!s.m_driverInUse)
        KXLOG_DETAIL("setResendRequestRetryByPacket success, m_MaxRetryTimes:%d.", static_cast<int>(count));
    return true;
}

bool CGigeStream::setImageProcessInfo(ImageProcessInfo info)
{
    // the driver path reads it under the ring mutex while it lends buffers
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl->m_ringMutex);
    m_impl->m_imageProcessInfo = info;
    return true;
}

bool CGigeStream::syncImageProcessInfo(const Component::TComPtr<ITLFrameBuffer>& buffer)
{
    if (!m_impl->m_driverInUse)
        return true;
    auto* gige = dynamic_cast<CGigeFrameBuffer*>(buffer.get());
    if (gige == nullptr) {
        KXLOG_ERROR("frmBuffer is null");
        return false;
    }
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl->m_ringMutex);
    gige->setImageProcessInfo(m_impl->m_imageProcessInfo);
    return true;
}

unsigned short CGigeStream::getStreamIdx() const
{
    return m_impl->m_channel;
}

bool CGigeStream::setStreamInfo(RQN::CSockDgram* socket, unsigned int packetLength, std::string deviceIp)
{
    Impl& s = *m_impl;
    s.m_socket = socket;
    s.m_kernelFiltered.store(false);  // until the next start filters this socket
    s.m_coalesced.store(false);
    s.m_socketFd.store(socket != nullptr ? socket->GetHandle() : -1);
    s.m_packetLength.store(packetLength);
    s.m_deviceIp = std::move(deviceIp);
    in_addr address{};
    s.m_deviceIpNet = ::inet_pton(AF_INET, s.m_deviceIp.c_str(), &address) == 1 ? address.s_addr : 0;
    return true;
}

bool CGigeStream::setDeviceObject(CGigeDevice* device, const Component::TComPtr<ITLInterface>& owner)
{
    Impl& s = *m_impl;
    {
        std::unique_lock<std::shared_mutex> hold(s.m_deviceMutex);
        s.m_pDevice.store(device);
        s.m_detached.store(false);
    }
    s.m_owner = owner;
    bool isGige = false;
    const bool driver = Detail::ownerUsesFilterDriver(owner, isGige);
    if (!isGige) {
        KXLOG_ERROR("dynamic cast a interface to CGigeInterface error");
        return false;
    }
    s.m_serialNumber = s.deviceSerialNumber();
    if (driver) {
        KXLOG_DETAIL("***************driver load success.***************");
        s.m_driverInUse = true;
    } else {
        KXLOG_ERROR("***************driver load fail.***************");
        s.m_driverInUse = false;
    }
    return true;
}

void CGigeStream::detachDevice(const CGigeDevice& device)
{
    if (m_impl->m_pDevice.load() == &device)
        m_impl->detachDevice();
}

void CGigeStream::setDriverHandle(void* handle)
{
    m_impl->m_driverHandle = handle;
}

void CGigeStream::softwareTriggerStats()
{
    if (m_impl->m_started.load())
        ++m_impl->m_softwareTriggers;
}

}  // namespace QXGenTL
}  // namespace Vorna
