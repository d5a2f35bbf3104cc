// CGigeStream: the GigE Vision stream of one channel: its own GVSP receiver with frame assembly, packet
// resend and the packet monitor, or the GigE filter driver; and the records of its frame assembly.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include <Infra/Component/ComPtr.h>
#include <Infra/Version.h>

#include "GenTL/StreamRecords.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"
#include "GigEStack/Src/GigeFrameBuffer.h"

namespace RQN {
class CSockDgram;
}

namespace Vorna {
namespace QXGenTL {

class CGigeDevice;

// One stream channel of one camera, bound to its device by the device's openStreamChannel.
// Owns:      the three threads "packetRecvThread", "packetResendThread" and "packetMonitorThread"
//            (started by the first acquisition start on the own path, ended by the detach or the
//            destructor), the receive buffer, the frame rings and the frames' buffer references, and on
//            the driver path the payload decoder from a start with compression to the next stop. The
//            channel socket and the device are borrowed from the device, which detaches the stream
//            (detachDevice) before either goes.
// Calls in:  the slots from the application and the stream source's threads: getNextBuffer from one
//            delivery thread, queueBuffer from whoever releases a frame, start, stop and the setters
//            from one control thread. setStreamInfo, setDeviceObject and setDriverHandle come from the
//            device while no acquisition runs; detachDevice from the device at any time, from a thread
//            of neither the stream nor a device use. Statistics, lost-frame count and
//            softwareTriggerStats are thread-safe.
// Calls out: stream events go to the device's event queue (never a callback from here); the device
//            sends PACKETRESEND on the resend thread.
// Locks:     the frame-ring mutex guards the three rings, every frame in them and the assembly state;
//            under it the statistics mutex, the resend list's mutex and the device queue's mutex may be
//            taken, never the other way round. The resend list's mutex is held for list operations only,
//            never while the device sends a PACKETRESEND, so packet reception never waits for the
//            control channel. Each use of the device holds the device mutex shared for that call alone
//            (it may be taken under the ring mutex, never the other way round); the detach holds it
//            exclusively with no other lock, after the threads ended. The pending-error mutex is a leaf.
//            getNextBuffer waits for frames without any lock.
class CGigeStream : public ITLStream
{
public:
    // One resend request still to be answered.
    struct FrmLostPktInfo
    {
        uint64_t blockId;
        uint32_t firstPacketId;
        uint32_t lastPacketId;  // 0xFFFFFF (0xFFFFFFFF with 64-bit block ids): to the end of the block
    };

    // One frame being assembled by the receiver, kept by value in the stream's frame rings (which the
    // frame-ring mutex guards; the record has no lock). Copies take a reference on the buffer.
    class CFrame
    {
    public:
        static constexpr size_t kPacketIds = 65536;
        // the block's last data packet and a few that lie; more are refused before the trailer
        static constexpr uint32_t kShortPacketsKept = 4;

        // Everything zero, no buffer.
        CFrame();
        // Zero, holding buffer.
        explicit CFrame(const Component::TComPtr<ITLFrameBuffer>& buffer);
        CFrame(const CFrame& other) = default;
        CFrame& operator=(const CFrame& other) = default;

        // Ready for the next block: zeroes blockId to finished, every packet bit and startTime; keeps
        // frameInfo and frameBuffer.
        void reset();

        CGigeFrameBuffer::FrameInfo frameInfo;
        uint64_t blockId;
        uint32_t receivedCount;   // packets accepted
        uint32_t expectedCount;   // trailer packet id + 1, once known
        uint32_t maxPacketId;     // highest packet id accepted
        uint32_t settledBelow;    // every id below was accepted or asked for
        uint64_t gapSinceUs;      // when the gap at settledBelow was seen; 0: none open
        uint64_t gapSincePacket;  // the stream's accepted packets then
        uint32_t gapSeenBelow;    // the ids of that gap lie below this one
        uint64_t supersededUs;    // when a newer block started; 0 while the newest
        bool tailAsked;           // all that could still be missing was asked for
        uint32_t payloadBytes;    // copied into the buffer
        // Data packets accepted shorter than the negotiated length, until the trailer shows the block's
        // last, the only one that may be short: the others are given back then.
        uint32_t shortPacketCount;
        uint32_t shortPacketIds[kShortPacketsKept];
        uint32_t shortPacketBytes[kShortPacketsKept];
        bool leaderReceived;
        bool trailerReceived;
        uint32_t monitorRetries;                         // resend passes of the packet monitor
        bool finished;                                   // whole and described; waits for older frames
        std::bitset<kPacketIds> packetBitmap;            // set per packet id accepted
        uint64_t startTime;                              // microseconds, when the frame was started
        Component::TComPtr<ITLFrameBuffer> frameBuffer;  // receives the payload
        CGigeFrameBuffer* gigeBuffer;                    // frameBuffer as a GigE frame buffer, or null
    };

    class CFactory : public ITLStream::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        ITLStream* create(unsigned short channel) override;
    };

    explicit CGigeStream(unsigned short channel);
    ~CGigeStream() override;
    CGigeStream(const CGigeStream&) = delete;
    CGigeStream& operator=(const CGigeStream&) = delete;

    void destroy() override;
    Infra::CVersion getVersion() override;

    // Reads the resend capability and the packet size of the channel from the device and starts
    // receiving (own path: the three threads on first use) or the filter driver. An unusable packet
    // size records 0x2000000F and the start goes on with the length the channel was opened with.
    bool acquisitionStart(EGrabStrategy strategy) override;
    // Wakes a waiting getNextBuffer and drops every frame the rings held.
    bool acquisitionStop() override;
    bool setPayloadSize(unsigned int bytes) override;
    // 200; also drops every frame the rings held (the stream source queues fresh buffers next).
    bool getQueuedBufferMax(unsigned int* count) override;
    // False when the buffer cannot be taken: the rings are full (own path: the stream already holds as
    // many frames as its free ring takes), or on the driver path a buffer of another kind.
    bool queueBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer) override;
    // The next completed frame's buffer, waiting at most timeoutMs; false on time-out or when no
    // acquisition runs. Reports (logs) a pending stream error once and queues a delivery event. Own
    // path: frames come in block order; one still missing packets holds newer whole ones back while
    // resends can fill it (resend and an inter-packet time-out set).
    bool getNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, unsigned int timeoutMs) override;
    bool getLostFrameCount(unsigned int* count) override;
    // Above 199 (or negative as a signed value) counts as 200, 0 changes nothing; enlarging renews the
    // rings, which drops the frames they held.
    bool setBufferCount(unsigned int count) override;
    bool setInterPacketTimeout(unsigned int ms) override;
    // Filter driver only: false with "... gige driver not installed." on the own path.
    bool setSingleResendMaxPacketNum(unsigned int count) override;
    bool setMaxLostPacketNum(unsigned int count) override;
    // Bounds the packet monitor's resend passes per frame on the own path.
    bool setMaxResendRequestRetryByPacket(unsigned int count) override;
    // Writes the GigE Vision counters, fps and bandwidth only; never type or the reserved words.
    bool getStatisticsInfo(StreamStatisticsInfo& info) override;
    bool resetStatisticsInfo() override;
    bool clearFrameBuffer() override;
    bool setImageProcessInfo(ImageProcessInfo info) override;
    bool syncImageProcessInfo(const Component::TComPtr<ITLFrameBuffer>& buffer) override;

    // For the device.
    unsigned short getStreamIdx() const;
    // socket and device are kept (not owned) until the channel closes; deviceIp is the only sender
    // whose stream packets are taken.
    bool setStreamInfo(RQN::CSockDgram* socket, unsigned int packetLength, std::string deviceIp);
    // False with "dynamic cast a interface to CGigeInterface error" unless owner is a GigE Vision
    // network-card interface; decides between the filter driver and the own receiver.
    bool setDeviceObject(CGigeDevice* device, const Component::TComPtr<ITLInterface>& owner);
    void setDriverHandle(void* handle);
    // For the device that bound the stream, when its channel closes or it goes, while it and the socket
    // still stand (nothing for another device): stops a running acquisition, ends the three threads and
    // forgets device, socket and driver handle. Until a device binds the stream again, acquisitionStart
    // and acquisitionStop fail with "m_pDevice is null." (a stop still lets the queued buffers go).
    void detachDevice(const CGigeDevice& device);
    void softwareTriggerStats();

private:
    friend class CGigeStreamTestPeer;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace QXGenTL
}  // namespace Vorna
