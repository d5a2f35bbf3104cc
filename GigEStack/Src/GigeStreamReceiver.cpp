// The GVSP receiver of CGigeStream: the receive thread and the assembly of packets into frames.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>

#include <Infra/Semaphore.h>
#include <Infra/Time.h>

#include "GigEStack/Src/GigeFrameBuffer.h"
#include "GigEStack/Src/GigeStreamImpl.h"
#include "GigEStack/Src/GvspCodec.h"
#include "GigEStack/Src/StreamCopy.h"
#include "GigEStack/Src/UdpCoalesced.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

constexpr int kPollTimeoutMs = 30;
constexpr int kIdleWaitMs = 5;           // after a failed receive, before the next
constexpr uint32_t kMinSlotBytes = 576;  // room for every leader and trailer
constexpr uint32_t kMaxBatch = 64;       // slots per receive call, at every packet size
// Room for datagrams the kernel coalesced: its 64 KiB limit per receive. What passes a slot goes on
// into an overflow of the slot's own, laid out with a stride off the cache's period so that the
// overflows' first lines do not all fall into one cache set.
constexpr uint32_t kCoalescedBytes = 0x10000;
constexpr size_t kOverflowStride = kCoalescedBytes + 17 * kStreamCacheLine;
// room for the segment size and a few other control messages the socket might add
constexpr size_t kControlBytes = 4 * CMSG_SPACE(sizeof(int));
constexpr uint32_t kGrowStepBytes = 0x100000;
constexpr uint16_t kStatusErrorBit = 0x8000;
constexpr uint16_t kStatusAbandon = 0x4010;

// Blocks a packet other than a leader may start ahead of the newest one (see findFrame).
constexpr uint64_t kMaxBlocksAheadWithoutLeader = 1000;
// Lines on frames and packets refused for what they say, logged at their priority per start; later
// ones as traces: a camera that lies in every frame does not flood the log.
constexpr uint32_t kRefusalsLogged = 10;

// After a short batch the thread naps for about the time the arrival rate needs to fill most of the
// next one: one wake-up per batch instead of one per few packets. The nap never exceeds kMaxNapUs nor a
// share of what the socket buffer absorbs at that rate, so a burst finds room; a full batch is received
// again at once (overload naps never). Near a frame's end the nap stops kFinalUs of arrivals (at least
// kFinalPackets) before its trailer is due, and the thread then waits in poll for the last ones: the
// frame is not held back by a nap that a loaded host ends late.
constexpr uint64_t kMaxNapUs = 500;
constexpr uint32_t kFinalPackets = 2;
constexpr double kFinalUs = 100;
constexpr uint64_t kMinNapUs = 20;  // shorter naps cost more than the receive they save
constexpr uint32_t kNapFillBatch = kMaxBatch * 3 / 4;
constexpr uint64_t kNapBufferShare = 4;
constexpr uint64_t kTimerSlackNs = 10000;  // the default 50 us would stretch every nap
// the socket buffer should hold this long of the stream: a receive thread descheduled for a while
// still finds every packet
constexpr uint64_t kAbsorbUs = 4000;
constexpr uint64_t kRateSettledPackets = 20000;  // before the buffer is judged against the rate
// A stream that fills the packet ring's blocks (they come full before their time-out) wakes the thread
// once per block when it waits on the ring's socket, and the kernel holds that socket's lock as it
// fills the ring. After a pass over full blocks the thread naps for the block time-out instead, about
// what the last packets of a slower stream wait in a block anyway, and takes the blocks filled
// meanwhile in one pass; a pass over more than a share of the ring reads on at once. Otherwise it
// waits on the socket.
constexpr uint32_t kRingShareBeforeNap = 4;
constexpr uint32_t kRingBlocksPerHold = 4;

// 16-bit block ids wrap from 65535 to 1: a low id after a high one is the next round, not an old block
constexpr uint64_t kWrapLowBlockMax = 999;
constexpr uint64_t kWrapHighBlockMin = 30001;

// blockId, seen after lastBlockId, has passed the 16-bit wrap
bool wrappedPast(uint64_t blockId, uint64_t lastBlockId)
{
    return blockId <= kWrapLowBlockMax && lastBlockId >= kWrapHighBlockMin;
}

constexpr uint32_t kPacketLostCode = 0x30000002;
constexpr uint32_t kImageErrorCode = 0x30000003;
constexpr uint32_t kConsecutiveResendsCode = 0x30000005;
constexpr uint32_t kLostPacketsCode = 0x30000006;

// The receive thread's batch of datagram slots, over storage of its own. Where the socket may hand
// over coalesced datagrams, each slot goes on into an overflow: a single datagram stays within its
// slot, so a batch of them is as compact as without.
struct SRecvBatch
{
    mmsghdr messages[kMaxBatch];
    iovec vectors[kMaxBatch][2];
    sockaddr_in senders[kMaxBatch];
    alignas(cmsghdr) uint8_t controls[kMaxBatch][kControlBytes];
    // allocated with new[], not cleared: only what the kernel writes is read, and only that becomes
    // resident (the overflows are megabytes, mostly never touched)
    std::unique_ptr<uint8_t[]> slots;
    std::unique_ptr<uint8_t[]> overflows;
    std::unique_ptr<uint8_t[]> scratch;  // a coalesced datagram across slot and overflow, made whole
    uint32_t slotBytes = 0;
    bool withSenders = true;
    bool coalesced = false;

    // withSenders: each slot also takes its datagram's sender (no kernel filter on the socket);
    // coalesced: the socket may hand over several datagrams in one slot, with their size
    void layOut(uint32_t packetLength, bool senders, bool coalescing)
    {
        slotBytes = std::max(packetLength, kMinSlotBytes);
        slots.reset(new uint8_t[size_t(kMaxBatch) * slotBytes]);
        const uint32_t overflowBytes = coalescing && slotBytes < kCoalescedBytes ? kCoalescedBytes - slotBytes : 0;
        overflows.reset(overflowBytes != 0 ? new uint8_t[size_t(kMaxBatch) * kOverflowStride] : nullptr);
        scratch.reset(overflowBytes != 0 ? new uint8_t[kCoalescedBytes] : nullptr);
        withSenders = senders;
        coalesced = coalescing;
        std::memset(messages, 0, sizeof(messages));
        for (uint32_t i = 0; i < kMaxBatch; ++i) {
            vectors[i][0] = iovec{slots.get() + size_t(i) * slotBytes, slotBytes};
            vectors[i][1] =
                iovec{overflowBytes != 0 ? overflows.get() + size_t(i) * kOverflowStride : nullptr, overflowBytes};
            messages[i].msg_hdr.msg_iov = vectors[i];
            messages[i].msg_hdr.msg_iovlen = overflowBytes != 0 ? 2 : 1;
            messages[i].msg_hdr.msg_name = withSenders ? &this->senders[i] : nullptr;
            messages[i].msg_hdr.msg_namelen = withSenders ? sizeof(sockaddr_in) : 0;
            messages[i].msg_hdr.msg_control = coalesced ? controls[i] : nullptr;
            messages[i].msg_hdr.msg_controllen = coalesced ? sizeof(controls[i]) : 0;
        }
    }
    // Each datagram received into slot i, in order; true when the slot held a coalesced run.
    template <class THandler>
    bool forEachDatagram(int i, THandler&& handle)
    {
        const size_t segment = segmentBytes(i);
        forEachCoalesced(static_cast<const uint8_t*>(vectors[i][0].iov_base), vectors[i][0].iov_len,
                         static_cast<const uint8_t*>(vectors[i][1].iov_base), messages[i].msg_len, segment,
                         (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0, scratch.get(), handle);
        return segment != 0 && segment < messages[i].msg_len;
    }
    // recvmmsg writes the sender and control lengths back
    void rearm(int used)
    {
        for (int i = 0; i < used; ++i) {
            if (withSenders)
                messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            if (coalesced)
                messages[i].msg_hdr.msg_controllen = sizeof(controls[i]);
        }
    }
    bool fromDevice(int i, uint32_t deviceIpNet) const
    {
        return !withSenders || (messages[i].msg_hdr.msg_namelen >= sizeof(sockaddr_in) &&
                                senders[i].sin_family == AF_INET && senders[i].sin_addr.s_addr == deviceIpNet);
    }
    // The size of each datagram coalesced in slot i, 0 for one datagram.
    size_t segmentBytes(int i) const
    {
        if (!coalesced)
            return 0;
        // CMSG_NXTHDR takes a mutable header; nothing is written through it
        msghdr& header = const_cast<msghdr&>(messages[i].msg_hdr);
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                int bytes = 0;
                std::memcpy(&bytes, CMSG_DATA(c), sizeof(bytes));
                return bytes > 0 ? static_cast<size_t>(bytes) : 0;
            }
        }
        return 0;
    }
};

// The arrival rate, measured over the receives that found the socket drained before them (only then
// did the packets of the next one arrive within the time between the two).
class CArrivalRate
{
public:
    void reset() { *this = CArrivalRate(); }
    // packets and bytes taken at nowUs; drained: the receive left nothing behind
    void taken(int packets, uint64_t bytes, uint64_t nowUs, bool drained)
    {
        if (m_lastDrained && m_lastUs != 0 && nowUs > m_lastUs) {
            const double spanUs = double(nowUs - m_lastUs);
            // a quarter of each new sample: steady through jitter, quick through a change of rate
            m_packetsPerUs += (packets / spanUs - m_packetsPerUs) / 4;
            m_bytesPerUs += (double(bytes) / spanUs - m_bytesPerUs) / 4;
        }
        m_lastUs = nowUs;
        m_lastDrained = drained;
        m_packets += static_cast<uint64_t>(packets);
    }
    // how long to wait before the next receive, packetsDue before a frame's trailer; 0: at once
    uint64_t napUs(uint64_t socketBufferBytes, uint32_t packetsDue) const
    {
        const double final = std::max<double>(kFinalPackets, m_packetsPerUs * kFinalUs);
        if (m_packetsPerUs <= 0 || packetsDue <= final)
            return 0;
        double nap = std::min<double>(kNapFillBatch, packetsDue - final) / m_packetsPerUs;
        if (m_bytesPerUs > 0)
            nap = std::min(nap, double(socketBufferBytes) / kNapBufferShare / m_bytesPerUs);
        nap = std::min(nap, double(kMaxNapUs));
        return nap < double(kMinNapUs) ? 0 : static_cast<uint64_t>(nap);
    }
    double bytesPerUs() const { return m_bytesPerUs; }
    double packetsPerUs() const { return m_packetsPerUs; }
    uint64_t packets() const { return m_packets; }

private:
    double m_packetsPerUs = 0;
    double m_bytesPerUs = 0;
    uint64_t m_lastUs = 0;
    uint64_t m_packets = 0;
    bool m_lastDrained = false;
};

void napFor(uint64_t us)
{
    timespec pause{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// The datagrams queued on fd, or after a wait for some (bounded) 0; wake: what a closed channel waits on
int receiveBatch(int fd, SRecvBatch& batch, Infra::CSemaphore& wake)
{
    // no readiness wait while datagrams are queued
    const int received = ::recvmmsg(fd, batch.messages, kMaxBatch, MSG_DONTWAIT, nullptr);
    if (received > 0)
        return received;
    if (received == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, kPollTimeoutMs) > 0 && (ready.revents & POLLNVAL) != 0)
            wake.pend(kIdleWaitMs);  // the channel was closed under us
    } else {
        wake.pend(kIdleWaitMs);
    }
    return 0;
}

// At a rate that the packet ring would serve for less CPU, once per stream.
constexpr double kRingAdvisedPacketsPerUs = 0.3;

}  // namespace

// The kernel drops every datagram whose IPv4 source is not the device, before it is queued: foreign
// traffic costs no receive, and the receive needs no sender addresses.
bool CGigeStream::Impl::attachSourceFilter(int fd, uint32_t deviceIpNet)
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_NET_OFF + 12)),  // IPv4 source address
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(deviceIpNet), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),  // the whole datagram
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
    return fd >= 0 && deviceIpNet != 0 && ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) == 0;
}

namespace {

// The socket then only keeps the port (no other program takes it, no ICMP error goes back): the
// kernel drops every datagram before it is queued.
bool attachDropAll(int fd)
{
    sock_filter program[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
    const sock_fprog filter{1, program};
    return fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) == 0;
}

}  // namespace

// The kernel may then hand over runs of the device's datagrams coalesced, one receive for many (a card
// that coalesces on receive does so only for sockets that take it). Off where the packet ring takes
// the stream: the ring would see the runs as single datagrams.
bool CGigeStream::Impl::takeCoalesced(int fd, bool on)
{
    const int value = on ? 1 : 0;
    return fd >= 0 && ::setsockopt(fd, SOL_UDP, UDP_GRO, &value, sizeof(value)) == 0 && on;
}

void CGigeStream::Impl::choosePath()
{
    const int fd = m_socketFd.load();
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_packetRingMutex);
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    bool ring = m_packetRing.isOpen();
    if (!ring && fd >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        // sized for this stream's frames and link; a later start with larger frames keeps it
        ring = m_packetRing.open(fd, local.sin_addr.s_addr, ntohs(local.sin_port), m_deviceIpNet, m_payloadSize.load(),
                                 m_packetLength.load());
    }
    // published only once the socket drops what the ring takes
    if (!ring || !attachDropAll(fd)) {
        KXLOG_DETAIL("stream %u receives through its UDP socket", static_cast<unsigned int>(m_channel));
        m_ringOpen.store(false);
        m_packetRing.close();
        return;
    }
    m_ringOpen.store(true);
    m_packetRing.drain();  // datagrams of an earlier acquisition would pass for new blocks
    KXLOG_DETAIL("stream %u receives through a packet ring on %s, %zu KiB", static_cast<unsigned int>(m_channel),
                 m_packetRing.card().c_str(), m_packetRing.bytes() >> 10);
}

void CGigeStream::Impl::receiveFromRing(uint64_t run)
{
    bool nap = false;
    {
        Infra::Detail::TScopedLock<Infra::CMutex> ringGuard(m_packetRingMutex);  // before m_ringMutex
        if (!m_ringOpen.load())
            return;
        if (!m_packetRing.ready()) {
            // the wait holds no lock: only the blocks are guarded
            ringGuard.unlock();
            if (!m_packetRing.waitReady(kPollTimeoutMs))
                return;
            ringGuard.relock();
            if (!m_ringOpen.load())
                return;
        }
        // A backlog (some 22,000 datagrams after a stall) is taken a few blocks per hold of the frame
        // rings' lock, which the application's fetch and queue and the monitor need meanwhile; each
        // block's datagrams are stamped when it is taken.
        CGigeStreamRing::SPass total;
        uint64_t nowUs = 0;
        for (;;) {
            Infra::Detail::TScopedLock<Infra::CMutex> guard(m_ringMutex);
            if (m_runId.load() != run)
                return;  // stopped (and maybe started again) meanwhile: what is ready is left for the start
            const CGigeStreamRing::SPass pass = m_packetRing.receive(
                [&nowUs]() { nowUs = Infra::CTime::getCurrentMicroSecond(); },
                [this, &nowUs](const uint8_t* payload, size_t size) { handleDatagramLocked(payload, size, nowUs); },
                kRingBlocksPerHold);
            streamFence();  // frames filled here are seen whole once the lock is released
            guard.unlock();
            total.blocks += pass.blocks;
            total.fullBlocks += pass.fullBlocks;
            if (pass.blocks < kRingBlocksPerHold || total.blocks >= m_packetRing.blockCount())
                break;
        }
        nap = total.fullBlocks != 0 && total.blocks * kRingShareBeforeNap <= m_packetRing.blockCount();
    }
    if (nap) {
        m_ringNaps.add();
        napFor(CGigeStreamRing::blockTimeoutUs());
    }
}

void CGigeStream::Impl::closeRing()
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_packetRingMutex);
    m_ringOpen.store(false);
    m_packetRing.close();
}

// Forced where the process may (beyond net.core.rmem_max), else as far as the limit lets; the kernel
// reports twice what it grants the data, for its own overhead.
int CGigeStream::Impl::sizeSocketBuffer(int fd)
{
    if (fd < 0)
        return 0;
    const int wanted = static_cast<int>(kWantedSocketBufferBytes);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof(wanted)) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted));
    int granted = 0;
    socklen_t length = sizeof(granted);
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    KXLOG_DETAIL("stream socket receive buffer %d bytes", granted / 2);
    return granted / 2;
}

void CGigeStream::Impl::judgeSocketBuffer(double bytesPerUs)
{
    const uint64_t buffer = static_cast<uint64_t>(m_socketBufferBytes.load());
    const double needed = bytesPerUs * double(kAbsorbUs);
    if (buffer == 0 || double(buffer) >= needed)
        return;
    KXLOG_WARN("stream socket receive buffer of %llu bytes holds %.1f ms of this stream (%.0f MB/s), %llu ms "
               "wanted: raise net.core.rmem_max",
               static_cast<unsigned long long>(buffer), double(buffer) / bytesPerUs / 1000.0, bytesPerUs,
               static_cast<unsigned long long>(kAbsorbUs / 1000));
}

void Detail::SStreamCounters::clear()
{
    for (CStreamCounter* c :
         {&lostPacket, &resendPacket, &resendRequest, &redundantPacket, &recoveredPacket, &invalidFormatPacket,
          &resultImageError, &resultLostPacket, &resultDropFrame, &resultTooManyConsecutiveResends,
          &resultTooManyLostPacket, &resultTooManyResendRequestRetryByPacket, &resultMissingBlockID, &resultReceived})
        c->clear();
}

void CGigeStream::Impl::recvThreadProc(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create packetRecvThread begin.");
    ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
    auto batch = std::make_unique<SRecvBatch>();
    CArrivalRate rate;
    uint64_t runSeen = 0;
    bool bufferJudged = false;
    bool ringAdvised = false;
    while (thread.looping()) {
        const int fd = m_socketFd.load();
        // what a datagram taken now belongs to: a stop (and the next start) makes the receive stale
        const uint64_t run = m_runId.load();
        // packets that come while stopped wait in the socket; the next start drops them
        if (run == 0 || fd < 0) {
            m_recvWake.pend();  // posted by a start and by the thread's end
            continue;
        }
        if (runSeen != run) {
            runSeen = run;
            rate.reset();
            bufferJudged = false;
        }
        if (m_ringOpen.load()) {
            receiveFromRing(run);
            continue;
        }
        const uint32_t packetLength = m_packetLength.load();
        const bool withSenders = !m_kernelFiltered.load();
        const bool coalesced = m_coalesced.load();
        if (std::max(packetLength, kMinSlotBytes) != batch->slotBytes || batch->withSenders != withSenders ||
            batch->coalesced != coalesced)
            batch->layOut(packetLength, withSenders, coalesced);
        const int received = receiveBatch(fd, *batch, m_recvWake);
        if (received <= 0)
            continue;
        const uint64_t nowUs = Infra::CTime::getCurrentMicroSecond();
        uint64_t bytes = 0;
        uint32_t packetsDue = 0;
        {
            // one hold for the batch, each packet handled whole and in arrival order
            Infra::Detail::TScopedLock<Infra::CMutex> guard(m_ringMutex);
            // taken before a stop: the frames it would start or finish belong to no acquisition
            if (m_runId.load() != run) {
                batch->rearm(received);
                continue;
            }
            for (int i = 0; i < received; ++i) {
                bytes += batch->messages[i].msg_len;
                // stream packets are taken from the device's address only, from any port
                if (!batch->fromDevice(i, m_deviceIpNet))
                    continue;
                if (batch->forEachDatagram(i, [this, nowUs](const uint8_t* datagram, size_t size) {
                        handleDatagramLocked(datagram, size, nowUs);
                    }))
                    m_coalescedReceives.add();
            }
            streamFence();  // frames filled here are seen whole once the lock is released
            packetsDue = packetsDueLocked();
        }
        batch->rearm(received);
        const bool drained = static_cast<uint32_t>(received) < kMaxBatch;
        rate.taken(received, bytes, nowUs, drained);
        if (!bufferJudged && rate.packets() >= kRateSettledPackets) {
            bufferJudged = true;
            judgeSocketBuffer(rate.bytesPerUs());
            if (!ringAdvised && rate.packetsPerUs() > kRingAdvisedPacketsPerUs) {
                ringAdvised = true;
                KXLOG_WARN("stream %u takes %.0f k packets/s through its UDP socket: a packet ring would take "
                           "them for less CPU (give the process CAP_NET_RAW)",
                           static_cast<unsigned int>(m_channel), rate.packetsPerUs() * 1000);
            }
        }
        if (drained) {
            const uint64_t napUs = rate.napUs(static_cast<uint64_t>(m_socketBufferBytes.load()), packetsDue);
            if (napUs != 0)
                napFor(napUs);
        }
    }
    KXLOG_DETAIL("packetRecvThread has been destroyed!");
}

uint32_t CGigeStream::Impl::packetsDueLocked() const
{
    constexpr uint32_t kNoneDue = 0xFFFFFFFFu;
    if (m_workingFrames.empty())
        return kNoneDue;
    const CFrame& newest = m_workingFrames.back();
    // a frame waiting for resends, or one whose end is not known, has nothing due in order
    if (newest.finished || newest.trailerReceived || m_lastTrailerPacketId.load() == 0)
        return kNoneDue;
    const uint32_t trailer = m_lastTrailerPacketId.load();
    return trailer > newest.maxPacketId ? trailer - newest.maxPacketId : 1;
}

void CGigeStream::Impl::handleDatagram(const uint8_t* data, size_t size, uint64_t nowUs)
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_ringMutex);
    handleDatagramLocked(data, size, nowUs);
    streamFence();
}

void CGigeStream::Impl::handleDatagramLocked(const uint8_t* data, size_t size, uint64_t nowUs)
{
    SGvspHeader header;
    if (!gvspDecodeHeader(data, size, header)) {
        m_counters.invalidFormatPacket.add();
        return;
    }
    if (header.blockId == 0)
        return;  // test packets and other block-less traffic
    if (!m_firstPacketSeen) {
        m_firstPacketSeen = true;
        m_isBlockID64Mode.store(header.extended);
        if (m_lastTrailerPacketId.load() == 0) {
            const uint32_t packetLength = m_packetLength.load();
            const uint64_t dataBytes = packetLength > header.headerBytes ? packetLength - header.headerBytes : 1;
            const uint64_t estimate = (m_payloadSize.load() + dataBytes - 1) / dataBytes + 1;
            m_lastTrailerPacketId.store(static_cast<uint32_t>(std::min<uint64_t>(estimate, 0xFFFFFFFFu)));
            KXLOG_TRACE("m_lastTrailerPacketId = %u", m_lastTrailerPacketId.load());
        }
    }
    // every field is read at the header form of the stream; a packet of the other form is unusable
    if (header.extended != m_isBlockID64Mode.load()) {
        m_counters.invalidFormatPacket.add();
        return;
    }
    if (header.packetId >= kMaxPacketIds) {
        KXLOG_ERROR("Block ID 0 or packetId 0x%08x is not exist. isBlockID64Mode : %d", header.packetId,
                    static_cast<int>(header.extended));
        return;
    }
    int index = -1;
    CFrame* frame = findFrame(header, nowUs, index);
    if (frame != nullptr && dealPacket(*frame, index, header, data, size, nowUs))
        completeFrame(index, nowUs);
    else if (frame == nullptr && header.status != kGvspStatusResent && m_bDeviceSupportResend.load())
        m_reorder.cameAfterAsked(header.blockId, header.packetId, nowUs, m_acceptedPackets);  // of a frame gone
    askOverdueGaps(nowUs);
}

int CGigeStream::Impl::rationed(int priority)
{
    if (m_refusalsLogged >= kRefusalsLogged)
        return KXlog4cpp::PRIORITY_TRACE;
    ++m_refusalsLogged;
    return priority;
}

bool CGigeStream::Impl::blockIsOlder(uint64_t blockId) const
{
    if (m_lastBlockId == 0)
        return false;
    if (m_isBlockID64Mode.load())
        return blockId < m_lastBlockId;
    if (wrappedPast(blockId, m_lastBlockId))
        return false;
    if (wrappedPast(m_lastBlockId, blockId))
        return true;  // from before the wrap
    return blockId < m_lastBlockId;
}

CGigeStream::CFrame* CGigeStream::Impl::findFrame(const SGvspHeader& header, uint64_t nowUs, int& index)
{
    const uint64_t blockId = header.blockId;
    if (blockIsOlder(blockId)) {
        // resent packets of a frame that newer ones have overtaken
        for (int i = 0; i + 1 < m_workingFrames.size(); ++i) {
            if (m_workingFrames.at(i).blockId == blockId) {
                index = i;
                return &m_workingFrames.at(i);
            }
        }
        return nullptr;
    }
    if (blockId == m_lastBlockId) {
        // the newest frame may not be this block's: its frame was abandoned, or it found no buffer
        if (m_workingFrames.empty() || m_workingFrames.back().blockId != blockId)
            return nullptr;
        index = m_workingFrames.size() - 1;
        return &m_workingFrames.back();
    }
    // Cameras skip the ids of the frames they drop, a few at a time. A packet far ahead that is no
    // leader is taken for a lie: followed, it would make every block up to it look old.
    if (m_lastBlockId != 0 && header.format != GVSP_FORMAT_LEADER &&
        blocksAhead(blockId) > kMaxBlocksAheadWithoutLeader) {
        KXLOG_TRACE("block %llu lies %llu blocks ahead: packet %u ignored", static_cast<unsigned long long>(blockId),
                    static_cast<unsigned long long>(blocksAhead(blockId)), header.packetId);
        return nullptr;
    }
    if (m_workingFrames.full())
        abandonWorking(0, STACK_STREAM_PACKET_LOST);
    // what the overtaken frame still misses is asked for once its reorder window has passed
    if (!m_workingFrames.empty())
        m_workingFrames.back().supersededUs = std::max<uint64_t>(nowUs, 1);
    if (obtainFrame()) {
        frameStarted(nowUs);
        countMissingBlocks(blockId);
        CFrame& frame = m_workingFrames.back();
        frame.blockId = blockId;
        frame.startTime = nowUs;
        m_lastBlockId = blockId;
        index = m_workingFrames.size() - 1;
        return &frame;
    }
    if (header.packetId >= m_lastTrailerPacketId.load()) {
        KXLOG_ERROR("There is no buffer for new frame.");
        // counted once per block: earlier packets of this block came through here too
        countMissingBlocks(blockId);
        m_counters.resultLostPacket.add();
        setPendingError(kPacketLostCode, "ERROR_PACKET_LOST", blockId, 0);
        queueStreamEvent(STACK_EVENT_STREAM_ERROR, STACK_STREAM_PACKET_LOST, 0, blockId, 0);
        m_lastBlockId = blockId;
    }
    return nullptr;
}

bool CGigeStream::Impl::obtainFrame()
{
    if (!m_freeFrames.empty()) {
        m_workingFrames.push(m_freeFrames.front());
        m_freeFrames.pop();
        m_workingFrames.back().reset();
        return true;
    }
    if (!m_completedFrames.empty()) {
        abandonFrame(m_completedFrames.front(), STACK_STREAM_FRAME_OVERWRITTEN);
        m_workingFrames.push(m_completedFrames.front());
        m_completedFrames.pop();
        m_workingFrames.back().reset();
        return true;
    }
    if (!m_workingFrames.empty()) {
        abandonFrame(m_workingFrames.back(), STACK_STREAM_FRAME_OVERWRITTEN);
        m_workingFrames.back().reset();
        return true;
    }
    return false;
}

uint64_t CGigeStream::Impl::blocksAhead(uint64_t blockId) const
{
    const uint64_t last = m_lastBlockId;
    // block id 0 is never used: past the wrap the ids run from last + 1 to 65535 and from 1 to blockId
    if (!m_isBlockID64Mode.load() && wrappedPast(blockId, last))
        return blockId + 65535 - last;
    return blockId > last ? blockId - last : 0;
}

void CGigeStream::Impl::countMissingBlocks(uint64_t blockId)
{
    if (m_lastBlockId == 0)
        return;
    const uint64_t ahead = blocksAhead(blockId);
    if (ahead > 1)
        m_counters.resultMissingBlockID.add(static_cast<uint32_t>(ahead - 1));
}

CGigeFrameBuffer* CGigeStream::Impl::gigeBuffer(const CFrame& frame)
{
    return frame.gigeBuffer;
}

bool CGigeStream::Impl::dealPacket(CFrame& frame, int index, const SGvspHeader& header, const uint8_t* data,
                                   size_t size, uint64_t nowUs)
{
    const uint16_t status = header.status;
    const uint32_t packetId = header.packetId;
    const bool resent = status == kGvspStatusResent;
    if (frame.finished) {
        if (!resent)
            learnLateness(frame, packetId, false, nowUs);
        return false;  // what still comes for it changes nothing: it is only waiting for its turn
    }
    if ((status & kStatusErrorBit) != 0 || status == kStatusAbandon) {
        frame.frameInfo.status = status;
        abandonWorking(index, STACK_STREAM_IMAGE_ERROR);
        return false;
    }
    if (frame.packetBitmap.test(packetId)) {
        // the trailer's place taken by a data packet: the data packet lied, the trailer takes it back
        if (header.format == GVSP_FORMAT_TRAILER && !frame.trailerReceived && packetId != 0) {
            giveBackData(frame, packetId);
        } else {
            m_counters.redundantPacket.add();
            if (!resent)
                learnLateness(frame, packetId, false, nowUs);  // its resend came first
            return false;
        }
    }
    if (resent) {
        m_counters.recoveredPacket.add();
        resendCame(frame.blockId, packetId, nowUs);
    }
    switch (header.format) {
    case GVSP_FORMAT_LEADER:
        if (!takeLeader(frame, index, header, data, size))
            return false;
        break;
    case GVSP_FORMAT_TRAILER:
        if (!takeTrailer(frame, index, header, data, size))
            return false;
        break;
    case GVSP_FORMAT_PAYLOAD:
        if (m_packetLength.load() > header.headerBytes && packetId != 0) {
            if (!copyPayload(frame, index, header, data, size))
                return false;
            break;
        }
        [[fallthrough]];
    default:
        KXLOG_WARN("Bad Packet format %d.", static_cast<int>(header.format));
        m_counters.invalidFormatPacket.add();
        return false;
    }
    // behind a later packet of its frame, or behind a newer frame
    if (!resent && (packetId < frame.maxPacketId || frame.supersededUs != 0))
        learnLateness(frame, packetId, true, nowUs);
    frame.maxPacketId = std::max(frame.maxPacketId, packetId);
    ++m_acceptedPackets;
    trackGaps(frame, nowUs);
    m_lastPacketTime = nowUs;
    wakeMonitorLocked();
    return true;
}

bool CGigeStream::Impl::takeLeader(CFrame& frame, int index, const SGvspHeader& header, const uint8_t* data,
                                   size_t size)
{
    SGvspLeader leader;
    // a leader is packet 0 of its block; one elsewhere would hold a data packet's place
    if (header.packetId != 0 || !gvspDecodeLeader(data, size, header.headerBytes, leader)) {
        m_counters.invalidFormatPacket.add();
        return false;
    }
    CGigeFrameBuffer::FrameInfo& info = frame.frameInfo;
    info.status = header.status;
    info.blockId = header.blockId;
    info.payloadType = leader.payloadType;
    info.timestamp = leader.timestamp;
    if (!gvspIsKnownPayload(leader.payloadType)) {
        // a frame no buffer could hand over: counted as an image error, not received
        const int priority = rationed(KXlog4cpp::PRIORITY_WARN);
        KXLOG(priority, "block %llu has payload type 0x%04x, which this stream cannot deliver: image error",
              static_cast<unsigned long long>(header.blockId), static_cast<unsigned int>(leader.payloadType));
        abandonWorking(index, STACK_STREAM_IMAGE_ERROR);
        return false;
    }
    frame.packetBitmap.set(0);
    ++frame.receivedCount;
    frame.leaderReceived = true;
    info.width = 0;
    info.height = 0;
    if ((leader.payloadType & kGvspPayloadImage) != 0) {
        info.width = leader.sizeX;
        info.height = leader.sizeY;
        info.paddingX = leader.paddingX;
        info.paddingY = leader.paddingY;
        info.pixelFormat = leader.pixelFormat;
    }
    info.payloadSize = m_payloadSize.load();
    if (CGigeFrameBuffer* buffer = gigeBuffer(frame))
        buffer->setFrameInfo(&info);
    return true;
}

bool CGigeStream::Impl::takeTrailer(CFrame& frame, int index, const SGvspHeader& header, const uint8_t* data,
                                    size_t size)
{
    const uint32_t packetId = header.packetId;
    SGvspTrailer trailer;
    // packet 0 is the leader's; a frame has one trailer, a second one elsewhere is a lie
    if (packetId == 0 || frame.trailerReceived || !gvspDecodeTrailer(data, size, header.headerBytes, trailer)) {
        m_counters.invalidFormatPacket.add();
        return false;
    }
    // a frame whose data would end beyond what any buffer may take can never be whole
    const uint64_t leastEnd = packetId >= 2 ? uint64_t(dataBytesPerPacket()) * (packetId - 2) + 1 : 0;
    if (leastEnd > frameCapacity(frame)) {
        const int priority = rationed(KXlog4cpp::PRIORITY_WARN);
        KXLOG(priority, "block %llu ends at packet %u, beyond the %llu bytes a frame may hold: image error",
              static_cast<unsigned long long>(frame.blockId), packetId,
              static_cast<unsigned long long>(frameCapacity(frame)));
        abandonWorking(index, STACK_STREAM_IMAGE_ERROR);
        return false;
    }
    // data packets taken beyond the trailer lied about their place: the frame is whole without them
    if (frame.maxPacketId > packetId) {
        for (uint32_t id = packetId + 1; id <= frame.maxPacketId; ++id)
            if (frame.packetBitmap.test(id))
                giveBackData(frame, id);
        frame.maxPacketId = packetId;
    }
    // only the last data packet may be short: the others lied about their size
    for (uint32_t i = 0; i < frame.shortPacketCount;) {
        if (frame.shortPacketIds[i] + 1 != packetId)
            giveBackData(frame, frame.shortPacketIds[i]);  // moves the last entry here
        else
            ++i;
    }
    frame.packetBitmap.set(packetId);
    ++frame.receivedCount;
    frame.trailerReceived = true;
    frame.expectedCount = packetId + 1;
    m_lastTrailerPacketId.store(packetId);
    // a size y of 0 (sent by cameras that do not track it) keeps the leader's height
    if ((frame.frameInfo.payloadType & kGvspPayloadImage) != 0 && trailer.sizeY != 0)
        frame.frameInfo.height = trailer.sizeY;
    frame.frameInfo.payloadSize = frame.payloadBytes;
    if (CGigeFrameBuffer* buffer = gigeBuffer(frame))
        buffer->setFrameInfo(&frame.frameInfo);
    return true;
}

bool CGigeStream::Impl::copyPayload(CFrame& frame, int index, const SGvspHeader& header, const uint8_t* data,
                                    size_t size)
{
    const uint32_t headerBytes = header.headerBytes;
    const uint32_t packetId = header.packetId;
    const uint32_t packetData = m_packetLength.load() - headerBytes;
    if (size <= headerBytes) {
        KXLOG_ERROR("payload packet error,has no payload data");
        m_counters.invalidFormatPacket.add();
        return false;
    }
    // a datagram longer than the negotiated length would run into the next packet's place
    const uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(size - headerBytes, packetData));
    // Only the block's last data packet may be short, and none lies at or beyond the trailer. Taken,
    // a packet that lies would leave a hole of stale bytes in a frame that counts as whole, or keep
    // one from ever being whole; refused (or given back once the trailer shows it), it is missing
    // like a lost one and asked for again. The common packet, whole and before its trailer, passes
    // on one test.
    const bool whole = bytes == packetData;
    if ((!whole || frame.trailerReceived) && !hasPlace(frame, packetId, whole)) {
        KXLOG_TRACE("block %llu: data packet %u of %u bytes has no place",
                    static_cast<unsigned long long>(frame.blockId), packetId, bytes);
        m_counters.invalidFormatPacket.add();
        return false;
    }
    const uint64_t offset = uint64_t(packetData) * (packetId - 1);
    CGigeFrameBuffer* buffer = gigeBuffer(frame);
    if (buffer == nullptr) {
        KXLOG_ERROR("frmBuffer is null");
        return false;
    }
    unsigned char* memory = nullptr;
    buffer->getBufferData(memory);
    if (memory == nullptr) {
        KXLOG_ERROR("pFrameData is NULL");
        return false;
    }
    unsigned int bufferBytes = 0;
    buffer->getBufferSize(bufferBytes);
    if (offset + bytes > bufferBytes) {
        // grows by a step for data that ends within twice the payload size; beyond that no frame may
        // reach, so the packet cannot be of this one (the trailer tells when the frame itself would)
        const uint64_t grown = uint64_t(bufferBytes) + kGrowStepBytes;
        const uint64_t limit = 2 * uint64_t(m_payloadSize.load());
        if (offset + bytes > grown || offset + bytes > limit || grown > 0xFFFFFFFFu) {
            // once per packet now that the frame goes on: rationed
            const int priority = rationed(KXlog4cpp::PRIORITY_ERROR);
            KXLOG(priority, "offset[%llu] + payload size[%u] is more than buffer size[%u] to be reallocated.",
                  static_cast<unsigned long long>(offset), bytes, bufferBytes);
            m_counters.invalidFormatPacket.add();
            return false;
        }
        KXLOG_WARN("packetId[%u] over flow,buffer reallocated [%u]->[%u]", packetId, bufferBytes,
                   static_cast<unsigned int>(grown));
        if (!buffer->growDataMem(static_cast<unsigned int>(grown))) {
            KXLOG_ERROR("realloc frame buffer failed, buffer size : %u", static_cast<unsigned int>(grown));
            abandonWorking(index, STACK_STREAM_IMAGE_ERROR);
            return false;
        }
        buffer->getBufferData(memory);
    }
    if (!whole) {
        frame.shortPacketIds[frame.shortPacketCount] = packetId;
        frame.shortPacketBytes[frame.shortPacketCount] = bytes;
        ++frame.shortPacketCount;
    }
    streamCopy(memory + offset, data + headerBytes, bytes);
    frame.packetBitmap.set(packetId);
    ++frame.receivedCount;
    frame.payloadBytes += bytes;
    return true;
}

bool CGigeStream::Impl::hasPlace(const CFrame& frame, uint32_t packetId, bool whole)
{
    if (frame.trailerReceived)
        return packetId + 1 < frame.expectedCount && (whole || packetId + 2 == frame.expectedCount);
    return whole || frame.shortPacketCount < CFrame::kShortPacketsKept;
}

void CGigeStream::Impl::giveBackData(CFrame& frame, uint32_t packetId)
{
    uint32_t bytes = dataBytesPerPacket();
    for (uint32_t i = 0; i < frame.shortPacketCount; ++i) {
        if (frame.shortPacketIds[i] == packetId) {
            bytes = frame.shortPacketBytes[i];
            --frame.shortPacketCount;
            frame.shortPacketIds[i] = frame.shortPacketIds[frame.shortPacketCount];
            frame.shortPacketBytes[i] = frame.shortPacketBytes[frame.shortPacketCount];
            break;
        }
    }
    frame.packetBitmap.reset(packetId);
    --frame.receivedCount;
    frame.payloadBytes -= bytes;
    // every id below settledBelow was accepted or asked for: this one is neither now
    frame.settledBelow = std::min(frame.settledBelow, packetId);
    m_counters.invalidFormatPacket.add();
}

uint32_t CGigeStream::Impl::dataBytesPerPacket() const
{
    const uint32_t headerBytes = m_isBlockID64Mode.load() ? kGvspExtendedHeaderBytes : kGvspHeaderBytes;
    const uint32_t packetLength = m_packetLength.load();
    return packetLength > headerBytes ? packetLength - headerBytes : 0;
}

uint64_t CGigeStream::Impl::frameCapacity(const CFrame& frame) const
{
    unsigned int bufferBytes = 0;
    if (frame.gigeBuffer != nullptr)
        frame.gigeBuffer->getBufferSize(bufferBytes);
    return std::min<uint64_t>(std::max<uint64_t>(bufferBytes, 2 * uint64_t(m_payloadSize.load())), 0xFFFFFFFFu);
}

void CGigeStream::Impl::completeFrame(int index, uint64_t nowUs)
{
    CFrame& frame = m_workingFrames.at(index);
    if (!frame.trailerReceived || frame.expectedCount != frame.receivedCount ||
        frame.maxPacketId >= frame.expectedCount)
        return;
    CGigeFrameBuffer* buffer = gigeBuffer(frame);
    if (buffer == nullptr) {
        KXLOG_ERROR("frmBuffer is null");
        return;
    }
    frame.frameInfo.recvFrameTime = static_cast<uint32_t>(nowUs - frame.startTime);
    // packets recovered after the trailer count too
    frame.frameInfo.payloadSize = frame.payloadBytes;
    buffer->setFrameInfo(&frame.frameInfo);
    if (gvspIsChunkPayload(frame.frameInfo.payloadType) && !buffer->parserChunk()) {
        abandonWorking(index, STACK_STREAM_IMAGE_ERROR);
        return;
    }
    if (!geometryFits(*buffer)) {
        abandonWorking(index, STACK_STREAM_IMAGE_ERROR);
        return;
    }
    m_counters.resultReceived.add();
    addToWindow(frame.payloadBytes, nowUs);
    frame.finished = true;
    if (!olderFramesWait()) {
        giveUpLeadingFrames(index);  // the frames ahead of it cannot be filled any more
        return;
    }
    deliverFinishedFrames();
    // the frames ahead that have waited out their resend window give way
    const uint64_t windowUs = resendWindowUs();
    int overdue = 0;
    while (overdue < m_workingFrames.size() && !m_workingFrames.at(overdue).finished &&
           m_workingFrames.at(overdue).supersededUs != 0 &&
           nowUs >= m_workingFrames.at(overdue).supersededUs + windowUs)
        ++overdue;
    if (overdue > 0)
        giveUpLeadingFrames(overdue);
}

// What a reader sizes its reads by (width, height, pixel format, paddings) must lie within the image
// bytes the frame holds: the whole payload, or the image chunk of a chunk payload.
bool CGigeStream::Impl::geometryFits(const CGigeFrameBuffer& buffer)
{
    const CGigeFrameBuffer::FrameInfo& info = buffer.frameInfo();
    if ((info.payloadType & kGvspPayloadImage) == 0)
        return true;  // no geometry is read for it
    unsigned int imageBytes = 0;
    if (!buffer.getImageSize(imageBytes))
        imageBytes = 0;
    if (gvspImageFits(info.width, info.height, info.pixelFormat, info.paddingX, info.paddingY, imageBytes))
        return true;
    const int priority = rationed(KXlog4cpp::PRIORITY_WARN);
    KXLOG(priority,
          "block %llu: %ux%u pixels of format 0x%08x, padding %u/%u, need more than its %u bytes: image error",
          static_cast<unsigned long long>(info.blockId), info.width, info.height, info.pixelFormat, info.paddingX,
          info.paddingY, imageBytes);
    return false;
}

bool CGigeStream::Impl::olderFramesWait() const
{
    return m_bDeviceSupportResend.load();
}

void CGigeStream::Impl::giveUpLeadingFrames(int count)
{
    for (int i = 0; i < count && !m_workingFrames.empty(); ++i) {
        if (m_workingFrames.front().finished) {
            deliverOldest();
        } else {
            abandonFrame(m_workingFrames.front(), STACK_STREAM_PACKET_LOST);
            moveWorkingTo(0, m_freeFrames, true);
        }
    }
    deliverFinishedFrames();
}

void CGigeStream::Impl::deliverFinishedFrames()
{
    while (!m_workingFrames.empty() && m_workingFrames.front().finished)
        deliverOldest();
}

void CGigeStream::Impl::deliverOldest()
{
    if (m_grabStrategy.load() == grabStrategyUpcomingImage)
        recycleRing(m_completedFrames);
    if (m_completedFrames.full()) {
        // more frames in flight than the ring holds: the oldest completed one gives way
        abandonFrame(m_completedFrames.front(), STACK_STREAM_FRAME_OVERWRITTEN);
        m_freeFrames.push(m_completedFrames.front());
        m_completedFrames.pop();
        m_freeFrames.back().reset();
    }
    moveWorkingTo(0, m_completedFrames, false);
    m_framesReady.post();
}

void CGigeStream::Impl::abandonFrame(const CFrame& frame, EStackStreamEventStatus status)
{
    setPendingBlock(frame.blockId);
    switch (status) {
    case STACK_STREAM_FRAME_OVERWRITTEN:
        m_counters.resultDropFrame.add();
        clearPendingError(frame.blockId);
        return;
    case STACK_STREAM_PACKET_LOST: {
        const uint32_t expected = frame.trailerReceived ? frame.expectedCount : m_lastTrailerPacketId.load() + 1;
        m_counters.lostPacket.add(expected > frame.receivedCount ? expected - frame.receivedCount : 0);
        m_counters.resultLostPacket.add();
        setPendingError(kPacketLostCode, "ERROR_PACKET_LOST", frame.blockId, 0);
        break;
    }
    case STACK_STREAM_IMAGE_ERROR:
        m_counters.resultImageError.add();
        setPendingError(kImageErrorCode, "ERROR_IMAGE_ERROR", frame.blockId, frame.frameInfo.status);
        break;
    case STACK_STREAM_TOO_MANY_CONSECUTIVE_RESENDS:
        m_counters.resultTooManyConsecutiveResends.add();
        setPendingError(kConsecutiveResendsCode, "ERROR_TOO_MANY_CONSECUTIVE_RESENDS", frame.blockId, 0);
        break;
    case STACK_STREAM_TOO_MANY_LOST_PACKET:
        m_counters.resultTooManyLostPacket.add();
        setPendingError(kLostPacketsCode, "ERROR_TOO_MANY_LOST_PACKET", frame.blockId, 0);
        break;
    default:
        return;
    }
    queueStreamEvent(STACK_EVENT_STREAM_ERROR, status, frame.frameInfo.status, frame.blockId,
                     frame.frameInfo.timestamp);
}

void CGigeStream::Impl::abandonWorking(int index, EStackStreamEventStatus status)
{
    abandonFrame(m_workingFrames.at(index), status);
    moveWorkingTo(index, m_freeFrames, true);
    deliverFinishedFrames();
}

void CGigeStream::Impl::moveWorkingTo(int index, TCircularQueue<CFrame>& ring, bool reset)
{
    ring.push(m_workingFrames.at(index));
    if (reset)
        ring.back().reset();
    if (index == 0) {
        m_workingFrames.pop();
        return;
    }
    // the others keep their order
    const int count = m_workingFrames.size();
    for (int i = 0; i < count; ++i) {
        const CFrame frame = m_workingFrames.front();
        m_workingFrames.pop();
        if (i != index)
            m_workingFrames.push(frame);
    }
}

void CGigeStream::Impl::recycleRing(TCircularQueue<CFrame>& ring)
{
    while (!ring.empty()) {
        m_freeFrames.push(ring.front());
        ring.pop();
        m_freeFrames.back().reset();
    }
}

void CGigeStream::Impl::resetAssembly()
{
    m_refusalsLogged = 0;
    m_firstPacketSeen = false;
    m_lastBlockId = 0;
    m_lastTrailerPacketId.store(0);
    m_lastPacketTime = 0;
    m_acceptedPackets = 0;
    m_reorder.forgetAsks();
    m_lastFrameStartUs = 0;
    m_counters.clear();
}

void CGigeStream::Impl::emptyRings()
{
    m_freeFrames.clear();
    m_workingFrames.clear();
    m_completedFrames.clear();
}

void CGigeStream::Impl::addToWindow(uint32_t bytes, uint64_t nowUs)
{
    Infra::Detail::TScopedLock<Infra::CMutex> guard(m_statsMutex);
    if (m_window.size() != kWindowFrames)
        m_window.assign(kWindowFrames, SWindowEntry{0, 0});
    if (m_windowCount == kWindowFrames) {
        m_windowBytes -= m_window[m_windowHead].bytes;
        m_windowHead = (m_windowHead + 1) % kWindowFrames;
        --m_windowCount;
    }
    m_window[(m_windowHead + m_windowCount) % kWindowFrames] = SWindowEntry{bytes, nowUs};
    ++m_windowCount;
    m_windowBytes += bytes;
    if (m_windowCount < 2)
        return;
    const SWindowEntry& oldest = m_window[m_windowHead];
    const SWindowEntry& newestEntry = m_window[(m_windowHead + m_windowCount - 1) % kWindowFrames];
    if (newestEntry.timeUs <= oldest.timeUs)
        return;
    const double spanUs = double(newestEntry.timeUs - oldest.timeUs);
    m_fps = double(m_windowCount - 1) * 1000000.0 / spanUs;
    m_bandwidth = double(m_windowBytes - oldest.bytes) * (1000000.0 / spanUs) / 1000.0 / 1000.0 * 8.0;
}

}  // namespace QXGenTL
}  // namespace Vorna
