// CGigeStreamTestPeer: reaches a GigE Vision stream's assembly state and feeds it datagrams directly,
// so that frame assembly, resend detection and buffer exchange can be tested without a socket.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <Infra/Mutex.h>

#include "GigEStack/Src/GigeStream.h"
#include "GigEStack/Src/GigeStreamImpl.h"
#include "GigEStack/Src/StreamCopy.h"

namespace Vorna {
namespace QXGenTL {

class CGigeStreamTestPeer
{
public:
    explicit CGigeStreamTestPeer(CGigeStream& stream)
        : m_impl(*stream.m_impl)
    {}

    CGigeStream::Impl& impl() { return m_impl; }

    // As the receive thread hands over one datagram from the device.
    void feed(const std::vector<uint8_t>& datagram, uint64_t nowUs = 1000)
    {
        m_impl.handleDatagram(datagram.data(), datagram.size(), nowUs);
    }
    // As the receive thread hands over one batch: one hold of the ring mutex, packets in order.
    void feedBatch(const std::vector<uint8_t>* const* datagrams, size_t count, uint64_t nowUs)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_ringMutex);
        for (size_t i = 0; i < count; ++i)
            m_impl.handleDatagramLocked(datagrams[i]->data(), datagrams[i]->size(), nowUs);
        streamFence();
    }
    // The receive thread takes the stream from the packet ring, not the socket.
    bool usesPacketRing() const { return m_impl.m_ringOpen.load(); }
    // Receives in which the socket handed over several datagrams coalesced.
    uint64_t coalescedReceives() const { return m_impl.m_coalescedReceives.get(); }
    uint64_t ringNaps() const { return m_impl.m_ringNaps.get(); }
    // getNextBuffer calls past their ring checks, waiting for a frame
    int readersWaiting() const { return m_impl.m_waitingReaders.load(); }
    void setPacketLength(uint32_t bytes) { m_impl.m_packetLength.store(bytes); }
    void setStarted(bool started) { m_impl.m_started.store(started); }
    void setGrabStrategy(ITLStream::EGrabStrategy strategy) { m_impl.m_grabStrategy.store(strategy); }
    // as a start reads it: the monitor looks again
    void setResendSupported(bool supported)
    {
        m_impl.m_bDeviceSupportResend.store(supported);
        m_impl.m_monitorWake.post();
    }
    void setLastTrailerPacketId(uint32_t id) { m_impl.m_lastTrailerPacketId.store(id); }

    struct SRings
    {
        int free;
        int working;
        int completed;
    };
    SRings rings()
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_ringMutex);
        return SRings{m_impl.m_freeFrames.size(), m_impl.m_workingFrames.size(), m_impl.m_completedFrames.size()};
    }
    int freeCapacity()
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_ringMutex);
        return m_impl.m_freeFrames.capacity();
    }
    int completedCapacity()
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_ringMutex);
        return m_impl.m_completedFrames.capacity();
    }
    // What the reorder window has learnt at nowUs: time, packets, and its bound (microseconds).
    struct SReorder
    {
        uint64_t windowUs;
        uint64_t windowPackets;
        uint64_t boundUs;
    };
    SReorder reorder(uint64_t nowUs)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_ringMutex);
        return SReorder{m_impl.m_reorder.windowUs(nowUs), m_impl.m_reorder.windowPackets(nowUs),
                        m_impl.m_reorder.boundUs()};
    }
    uint64_t lastBlockId()
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_ringMutex);
        return m_impl.m_lastBlockId;
    }

    std::deque<CGigeStream::FrmLostPktInfo> takeResendRequests()
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_resendMutex);
        std::deque<CGigeStream::FrmLostPktInfo> taken;
        taken.swap(m_impl.m_resendList);
        return taken;
    }
    void addResendRequest(uint64_t blockId, uint32_t first, uint32_t last)
    {
        m_impl.addResendRequest(blockId, first, last);
    }
    // None of the receive, resend and monitor threads runs.
    bool threadsOver()
    {
        return m_impl.m_recvThread.isThreadOver() && m_impl.m_resendThread.isThreadOver() &&
               m_impl.m_monitorThread.isThreadOver();
    }
    void pauseResendThread()
    {
        // it waits for a request without a time-out
        m_impl.m_resendThread.cancelThread();
        m_impl.m_resendWake.post();
        m_impl.m_resendThread.destroyThread();
    }
    void resumeResendThread() { m_impl.m_resendThread.createThread(); }
    size_t resendRequestsWaiting()
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_resendMutex);
        return m_impl.m_resendList.size();
    }

    struct SPending
    {
        bool pending;
        uint32_t code;
        uint32_t imageStatus;
        uint64_t blockId;
    };
    SPending pending()
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl.m_pendingMutex);
        return SPending{m_impl.m_pending, m_impl.m_pendingCode, m_impl.m_pendingImageStatus, m_impl.m_pendingBlockId};
    }

private:
    CGigeStream::Impl& m_impl;
};

}  // namespace QXGenTL
}  // namespace Vorna
