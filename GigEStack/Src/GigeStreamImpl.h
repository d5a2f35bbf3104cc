// CGigeStream::Impl: the state of a GigE Vision stream, shared by the files that implement the stream
// object, its GVSP receiver and frame assembly, its packet resend and monitor, and its driver path.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/Thread.h>

#include "GenTL/CircularQueue.h"
#include "GenTL/StreamRecords.h"
#include "GigEStack/Src/GigeStream.h"
#include "GigEStack/Src/GigeStreamReorder.h"
#include "GigEStack/Src/GigeStreamRing.h"
#include "GigEStack/Src/GvspCodec.h"

struct StreamEventInfo;

namespace Vorna {
namespace QXGenTL {

class CGigECompress;

namespace Detail {

// A counter with one writing thread (the receive thread, or the resend thread for its two), read by
// any thread: a plain load and store, no read-modify-write on the hot path.
class CStreamCounter
{
public:
    void add(uint32_t n = 1) { m_value.store(m_value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
    uint32_t get() const { return m_value.load(std::memory_order_relaxed); }
    void clear() { m_value.store(0, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_value{0};
};

// The GigE Vision counters of the statistics record, in its order.
struct SStreamCounters
{
    CStreamCounter lostPacket;
    CStreamCounter resendPacket;
    CStreamCounter resendRequest;
    CStreamCounter redundantPacket;
    CStreamCounter recoveredPacket;
    CStreamCounter invalidFormatPacket;
    CStreamCounter resultImageError;
    CStreamCounter resultLostPacket;
    CStreamCounter resultDropFrame;
    CStreamCounter resultTooManyConsecutiveResends;
    CStreamCounter resultTooManyLostPacket;
    CStreamCounter resultTooManyResendRequestRetryByPacket;
    CStreamCounter resultMissingBlockID;
    CStreamCounter resultReceived;

    void clear();
};

}  // namespace Detail

struct CGigeStream::Impl
{
    // the stream socket's receive buffer asked for: about 7 ms of a 10 Gbit/s stream
    static constexpr uint32_t kWantedSocketBufferBytes = 8u << 20;
    static constexpr int kFreeFrames = 8;
    // Frames in assembly at once. One that misses packets keeps its place while newer frames arrive,
    // until their blocks fill the ring: on a loaded host its resent packets reach the socket behind
    // whole newer frames, which then wait, finished, to be delivered after it.
    static constexpr int kWorkingFrames = 4;
    static constexpr int kCompletedFrames = 8;
    static constexpr size_t kMaxResendRequests = 1000;
    static constexpr size_t kWindowFrames = 200;
    static constexpr uint32_t kMaxPacketIds = 0x10000;
    static constexpr uint32_t kOwnChannel = 0xFFFFFFFFu;
    // a bound on the runs watched at once: well over what one resend wait of heavy loss asks for
    static constexpr size_t kMaxWatchedAsks = 4096;

    // A run of packets asked for, watched until its resend comes.
    struct SWatchedAsk
    {
        uint64_t blockId;
        uint32_t first;
        uint32_t last;        // the end marker: to the end of the block
        uint32_t asks;        // requests sent for the run
        uint32_t unanswered;  // of them, those during whose wait no resend of the frame came
        uint32_t quiet;       // of them, those the monitor sent between bursts
        uint64_t askedUs;
        uint64_t firstAskUs;
    };

    Impl(CGigeStream& self, unsigned short channel);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // --- receiver and frame assembly (GigeStreamReceiver.cpp)
    void recvThreadProc(Infra::CThreadLite& thread);
    // Handles one datagram from the device that arrived at nowUs; takes the ring mutex.
    void handleDatagram(const uint8_t* data, size_t size, uint64_t nowUs);
    // Lets only the device's datagrams reach the socket; false when the kernel refuses the filter.
    static bool attachSourceFilter(int fd, uint32_t deviceIpNet);
    // Lets the socket hand over the device's datagrams coalesced (on) or not; true when it now may.
    static bool takeCoalesced(int fd, bool on);
    // Takes the stream from the packet ring where the process may, else from the socket (which then
    // keeps the port only); logs the path. At start, before the receive thread runs.
    void choosePath();
    // One pass of the receive thread over the packet ring for the acquisition run, after a wait for a
    // block when none is ready, and a nap after it where the stream fills blocks.
    void receiveFromRing(uint64_t run);
    // Packets the newest frame still expects in order before its trailer; all ones when none is due.
    uint32_t packetsDueLocked() const;
    // Closes the packet ring once no thread reads it.
    void closeRing();
    // Sizes the socket's receive buffer; the bytes it holds for data, 0 when unknown.
    static int sizeSocketBuffer(int fd);
    // Warns, naming the limit to raise, when the socket buffer holds too little of a stream arriving at
    // bytesPerUs.
    void judgeSocketBuffer(double bytesPerUs);
    // Everything below runs under the ring mutex.
    void handleDatagramLocked(const uint8_t* data, size_t size, uint64_t nowUs);
    bool blockIsOlder(uint64_t blockId) const;
    CFrame* findFrame(const SGvspHeader& header, uint64_t nowUs, int& index);
    bool obtainFrame();
    bool dealPacket(CFrame& frame, int index, const SGvspHeader& header, const uint8_t* data, size_t size,
                    uint64_t nowUs);
    // Each kind of packet for the working frame at index: true when it was accepted. A leader of a
    // payload type no buffer can hand over, and a trailer that puts the frame's end beyond what it may
    // hold, abandon the frame as an image error.
    bool takeLeader(CFrame& frame, int index, const SGvspHeader& header, const uint8_t* data, size_t size);
    bool takeTrailer(CFrame& frame, int index, const SGvspHeader& header, const uint8_t* data, size_t size);
    bool copyPayload(CFrame& frame, int index, const SGvspHeader& header, const uint8_t* data, size_t size);
    // Whether data packet packetId, whole (of the negotiated length) or short, may be taken into the
    // frame: none at or beyond the trailer, a short one only as the last before it, and before the
    // trailer no more short ones than the frame keeps.
    static bool hasPlace(const CFrame& frame, uint32_t packetId, bool whole);
    // Takes back the accepted data packet packetId, which the trailer showed to lie about its place or
    // size: the frame misses it again, as if it had been lost.
    void giveBackData(CFrame& frame, uint32_t packetId);
    // Payload bytes of a data packet of the negotiated length.
    uint32_t dataBytesPerPacket() const;
    // The most payload bytes the frame may hold: its buffer, or twice the payload size it may grow to.
    uint64_t frameCapacity(const CFrame& frame) const;
    // Whether the delivered description's image lies within the image bytes of the buffer; logs if not.
    bool geometryFits(const CGigeFrameBuffer& buffer);
    // The priority of the next line on a refused frame or packet: priority while the start's budget
    // lasts, then a trace.
    int rationed(int priority);
    // How many blocks blockId, not older than the newest block, lies ahead of it (0 for the same).
    uint64_t blocksAhead(uint64_t blockId) const;
    // Finishes the working frame at index once it is whole and delivers the finished frames that lead
    // the working ring, in block order.
    void completeFrame(int index, uint64_t nowUs);
    // Whether a frame that misses packets may hold back newer finished ones: only while resends can
    // fill it, for its resend window (or until the packet monitor gives it up).
    bool olderFramesWait() const;
    // Gives up the count frames that lead the working ring: finished ones are delivered, the others
    // abandoned as lost; then the finished frames that lead are delivered.
    void giveUpLeadingFrames(int count);
    void deliverFinishedFrames();
    // Moves the oldest working frame, finished, to the completed ring and posts it.
    void deliverOldest();
    void countMissingBlocks(uint64_t blockId);
    void abandonFrame(const CFrame& frame, EStackStreamEventStatus status);
    // Abandons the working frame at index with status, resets it and appends it to the free ring; the
    // finished frames it held back are delivered.
    void abandonWorking(int index, EStackStreamEventStatus status);
    void moveWorkingTo(int index, TCircularQueue<CFrame>& ring, bool reset);
    void recycleRing(TCircularQueue<CFrame>& ring);
    void resetAssembly();
    void emptyRings();
    void addToWindow(uint32_t bytes, uint64_t nowUs);
    static CGigeFrameBuffer* gigeBuffer(const CFrame& frame);

    // --- resend and monitor (GigeStreamResend.cpp)
    void resendThreadProc(Infra::CThreadLite& thread);
    void monitorThreadProc(Infra::CThreadLite& thread);
    // After a packet was accepted for frame: a gap it shows opens a reorder window; packets that are
    // only late fill it before anything is asked for.
    void trackGaps(CFrame& frame, uint64_t nowUs);
    // Asks for the gaps of the working frames whose reorder window has passed by nowUs, and for what a
    // frame overtaken by a newer block still misses once its own window has.
    void askOverdueGaps(uint64_t nowUs);
    // Asks for every id in [first, end) the frame has not; a run per request. A gap seen at sinceUs
    // and sincePacket (sinceUs 0: the monitor's, not a reorder window's) is remembered, for the late
    // packets it finds. Runs a detector asks (kind 0) are watched until their resends come; false when
    // the frame is to be given up instead (too long a run or too many lost). kind 1: the monitor's
    // pass, 2: a watched run asked again.
    bool askMissing(const CFrame& frame, uint32_t first, uint32_t end, int kind, uint64_t nowUs, uint64_t sinceUs = 0,
                    uint64_t sincePacket = 0);
    // Watches a run just asked for: asked again when its resend does not come in time. False when the
    // frame may not be asked for so much (the single-resend and lost-packet settings); it is then
    // marked to be given up.
    bool watchAsk(const CFrame& frame, uint32_t first, uint32_t last, uint64_t nowUs);
    // Watches a run: asked again after the resend wait while the retries allow, else its frame given up
    // after the last wait.
    void watch(const SWatchedAsk& ask);
    // When a resent packet of blockId came last, 0 when none did (of the frames in assembly).
    uint64_t resendSeenUs(uint64_t blockId) const;
    // Asks again for the watched runs whose resend did not come within the resend wait, as often as
    // the per-packet retries and the frame's time budget allow, and gives up the frames that run out
    // of them (or were marked); under the ring mutex. judge: the receive thread, after each datagram.
    // Else the monitor between bursts, which only asks again: what came for the requests may still
    // wait in the socket while the receive thread is held up, and it would count them unanswered.
    void askAgainOverdue(uint64_t nowUs, bool judge);
    // One watched run whose wait has passed: asked again for what it still misses, or (judge) its frame
    // given up.
    void askAgain(SWatchedAsk ask, uint64_t nowUs, bool judge);
    // The index of blockId's frame in the working ring, -1 when none assembles it.
    int workingIndexOf(uint64_t blockId);
    // A resent packet of blockId came at nowUs: the resend wait learns the round trip of its request.
    void resendCame(uint64_t blockId, uint32_t packetId, uint64_t nowUs);
    // How long a request waits for its resend before it is asked again, in microseconds.
    uint64_t resendWaitUs(uint64_t nowUs) const;
    // The frame's time (its budget, or what the working ring lets an overtaken frame wait when that is
    // less) shared by the requests a packet may have: what a run's last request waits before its frame
    // is given up, in microseconds.
    uint64_t resendShareUs() const;
    // Forgets the watched runs, at acquisition start (block ids begin again); what their round trips
    // taught stays.
    void resetResendWatch();
    // A first transmission (not a resend) of packetId was accepted for frame, or came again: the
    // reorder window learns how late it was.
    void learnLateness(const CFrame& frame, uint32_t packetId, bool accepted, uint64_t nowUs);
    // A new block started at nowUs: the frame period and the window's bound follow.
    void frameStarted(uint64_t nowUs);
    // How long a frame missing packets may hold back newer whole ones, in microseconds.
    uint64_t resendWindowUs() const;
    // kind: 0 previous-frame check, 1 monitor time-out check
    void frameScan(CFrame& frame, int kind, uint64_t nowUs);
    // The monitor's pass after a time-out, under the ring mutex: the working frames still missing
    // packets with passes left are asked for again; false when none was.
    bool monitorAskAgain(uint64_t nowUs);
    // One pass of the monitor at nowUs: the watched requests between bursts and the inter-packet
    // time-out. When it is due next (microseconds), 0 while nothing is in assembly.
    uint64_t monitorPassLocked(uint64_t nowUs, uint32_t timeoutMs);
    // An accepted packet: a monitor idle for want of one watches again.
    void wakeMonitorLocked();
    void addResendRequest(uint64_t blockId, uint32_t first, uint32_t last);
    uint32_t endMarker() const { return m_isBlockID64Mode.load() ? 0xFFFFFFFFu : 0xFFFFFFu; }

    // --- the device (GigeStreamDevice.cpp); each fails or does nothing without a device

    // The device for the length of one use, null when the stream has none; detaching waits until every
    // use has ended. Uses never nest: a second shared hold would wait behind a waiting detach.
    class CDeviceUse
    {
    public:
        explicit CDeviceUse(const Impl& impl)
            : m_hold(impl.m_deviceMutex)
            , m_device(impl.m_pDevice.load())
        {}
        CGigeDevice* get() const { return m_device; }

    private:
        std::shared_lock<std::shared_mutex> m_hold;
        CGigeDevice* const m_device;
    };

    // Stops a running acquisition, ends the three threads, then forgets device, socket and driver
    // handle; the device calls it while it and the socket still stand.
    void detachDevice();
    // Ends the three threads, each woken from its wait.
    void endThreads();
    // Logs the missing device and answers false.
    static bool deviceMissing();
    bool readDeviceRegister(uint32_t address, uint32_t& value);
    // channel: the stream's own unless the filter driver names another
    void queueStreamEvent(uint32_t eventType, uint32_t eventStatus, uint32_t frameStatus, uint64_t blockId,
                          uint64_t timestamp, uint32_t channel = kOwnChannel);
    // Whether the device hands stream events to anyone.
    bool streamEventsListened();
    void startDeviceStreamEvents();
    void stopDeviceStreamEvents();
    bool sendResendRequest(const FrmLostPktInfo& request);
    void openFirewallPath();
    std::string deviceSerialNumber();

    // --- the filter-driver path (GigeStreamDriver.cpp); callers hold what each names
    bool driverStart(EGrabStrategy strategy);
    void driverStop();
    bool driverQueueBuffer(const Component::TComPtr<ITLFrameBuffer>& buffer);  // under the ring mutex
    bool driverGetNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, unsigned int timeoutMs);
    bool driverLostFrameCount(unsigned int& count) const;
    bool driverStatistics(StreamStatisticsInfo& info) const;
    bool driverResetStatistics();
    bool driverClearFrameBuffer();
    bool driverSetInterPacketTimeout(unsigned int ms);
    bool driverSetSingleResendMaxPacketNum(unsigned int count);
    bool driverSetMaxLostPacketNum(unsigned int count);
    bool driverSetResendRetry(unsigned int count);
    // Decodes payloadBytes at payload into buffer (under the ring mutex); false when it cannot be.
    bool decompress(CGigeFrameBuffer& buffer, unsigned char* payload, uint32_t payloadBytes);
    // The driver's event callback: userData is the Impl.
    static void driverEventCallback(void* handle, StreamEventInfo* event, void* userData);

    // --- pending error (leaf lock)
    void setPendingError(uint32_t code, const char* text, uint64_t blockId, uint32_t imageStatus);
    void clearPendingError(uint64_t blockId);
    void setPendingBlock(uint64_t blockId);
    void reportPendingError();

    // Faults in the pages of a buffer's memory for frames of payloadBytes (0: the whole buffer) before
    // they are written to it; a leaf lock.
    void prefault(const Component::TComPtr<ITLFrameBuffer>& buffer, uint64_t payloadBytes);
    bool ownGetNextBuffer(Component::TComPtr<ITLFrameBuffer>& buffer, unsigned int timeoutMs);
    void drainSocket();

    CGigeStream& m_self;
    const unsigned short m_channel;
    // Written only under m_deviceMutex held exclusively; read under it shared (CDeviceUse) for any use.
    std::atomic<CGigeDevice*> m_pDevice{nullptr};
    std::atomic<bool> m_detached{false};  // the channel closed or the device went: start and stop fail
    mutable std::shared_mutex m_deviceMutex;
    Component::TComPtr<ITLInterface> m_owner;
    std::string m_serialNumber;
    // device address and socket: set by the device's open, cleared by the detach under m_deviceMutex
    std::string m_deviceIp;
    uint32_t m_deviceIpNet = 0;  // network order; 0 accepts no sender
    RQN::CSockDgram* m_socket = nullptr;
    std::atomic<int> m_socketFd{-1};
    std::atomic<bool> m_kernelFiltered{false};  // the socket's filter takes the device's datagrams only
    // the socket may hand over several datagrams in one receive: written by start, channel and detach
    // with the receive thread idle, read by it
    std::atomic<bool> m_coalesced{false};
    Detail::CStreamCounter m_coalescedReceives;  // receives that held several, since the stream was made
    Detail::CStreamCounter m_ringNaps;           // naps after a pass over full blocks, since then
    std::atomic<uint32_t> m_packetLength{0};
    std::atomic<uint32_t> m_payloadSize{0};
    std::atomic<bool> m_started{false};
    // the running acquisition's number (m_starts at its start), 0 while stopped: set by start and stop,
    // read by the receive thread, which drops what it took for a run that ended
    std::atomic<uint64_t> m_runId{0};
    std::atomic<uint32_t> m_grabStrategy{grabStrategySequential};
    bool m_driverInUse = false;
    void* m_driverHandle = nullptr;
    ImageProcessInfo m_imageProcessInfo{};
    std::unique_ptr<CGigECompress> m_decoder;
    std::atomic<uint64_t> m_softwareTriggers{0};

    // assembly state: guarded by m_ringMutex (the atomics are read by other threads without it)
    bool m_firstPacketSeen = false;
    std::atomic<bool> m_isBlockID64Mode{false};
    std::atomic<uint32_t> m_lastTrailerPacketId{0};
    uint64_t m_lastBlockId = 0;
    uint64_t m_lastPacketTime = 0;
    mutable Infra::CMutex m_ringMutex;
    TCircularQueue<CFrame> m_freeFrames;
    TCircularQueue<CFrame> m_workingFrames;
    TCircularQueue<CFrame> m_completedFrames;
    Infra::CSemaphore m_framesReady;
    uint64_t m_acceptedPackets = 0;  // of every frame since the start: the reorder windows' clock
    uint32_t m_refusalsLogged = 0;   // refusals logged at their own priority since the start
    CReorderWindow m_reorder;        // kept across starts: the sender and host stay
    uint64_t m_lastFrameStartUs = 0;
    double m_framePeriodUs = 0;            // between new blocks, smoothed; 0 until two came
    std::atomic<int> m_waitingReaders{0};  // getNextBuffer calls waiting for m_framesReady
    Detail::SStreamCounters m_counters;

    // statistics window: guarded by m_statsMutex
    struct SWindowEntry
    {
        uint32_t bytes;
        uint64_t timeUs;
    };
    mutable Infra::CMutex m_statsMutex;
    std::vector<SWindowEntry> m_window;  // a ring of kWindowFrames entries
    size_t m_windowHead = 0;             // oldest entry
    size_t m_windowCount = 0;
    uint64_t m_windowBytes = 0;
    double m_fps = 0;
    double m_bandwidth = 0;

    // pending error: guarded by m_pendingMutex
    Infra::CMutex m_pendingMutex;
    bool m_pending = false;
    uint32_t m_pendingCode = 0;
    const char* m_pendingText = "";
    uint32_t m_pendingImageStatus = 0;
    uint64_t m_pendingBlockId = 0;

    // resend
    std::atomic<bool> m_bDeviceSupportResend{false};
    Infra::CMutex m_resendMutex;
    std::deque<FrmLostPktInfo> m_resendList;  // guarded by m_resendMutex
    std::atomic<uint32_t> m_interPacketTimeout{0};
    std::atomic<uint32_t> m_MaxResendPacketNum{0x10000};
    std::atomic<uint32_t> m_MaxLostPacketNum{0x10000};
    std::atomic<uint32_t> m_MaxRetryTimes{3};
    Infra::CSemaphore m_resendWake{0};   // posted per request added
    Infra::CSemaphore m_monitorWake{0};  // posted by a start, a new time-out, a packet for an idle monitor
    bool m_monitorIdle = false;          // it waits for a packet: guarded by m_ringMutex
    uint64_t m_monitorDueUs = 0;         // when it wakes next (all ones: not before a post); m_ringMutex

    // The runs the detectors asked for, watched until their resends come, the oldest request first;
    // guarded by m_ringMutex. Runs asked for as often as the retries allow wait in m_lastAsks.
    std::deque<SWatchedAsk> m_watchedAsks;
    std::deque<SWatchedAsk> m_lastAsks;
    struct SResendSeen
    {
        uint64_t blockId;
        uint64_t atUs;
    };
    std::array<SResendSeen, kWorkingFrames> m_resendSeen{};  // a slot per frame in assembly
    // frames to be given up for what they miss, by block id and stream-event status
    std::vector<std::pair<uint64_t, EStackStreamEventStatus>> m_giveUps;
    double m_tripPeakUs = 0;  // the longest round trip of a request lately, 0: none seen
    uint64_t m_tripPeakAtUs = 0;

    // The packet ring, where the process may open one: opened by the first start that can, closed
    // after the threads ended. m_packetRingMutex guards its blocks (taken before m_ringMutex, never
    // under it); m_ringOpen says the receive thread takes the stream from it.
    Infra::CMutex m_packetRingMutex;
    CGigeStreamRing m_packetRing;
    std::atomic<bool> m_ringOpen{false};

    // one entry per page of the buffer checked last: guarded by m_prefaultMutex
    Infra::CMutex m_prefaultMutex;
    std::vector<unsigned char> m_residency;

    // receive thread
    Infra::CSemaphore m_recvWake{0};          // posted by a start: the thread receives at once
    std::atomic<uint64_t> m_starts{0};        // acquisition starts; the thread measures afresh after one
    std::atomic<int> m_socketBufferBytes{0};  // what the socket buffer holds for data, set at start

    // threads last: they stop before the members their bodies read go
    Infra::CThreadLite m_recvThread;
    Infra::CThreadLite m_resendThread;
    Infra::CThreadLite m_monitorThread;
};

}  // namespace QXGenTL
}  // namespace Vorna
