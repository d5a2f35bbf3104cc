// CInternalStreamSource::Impl: the buffer pool, start and stop, frame fetch, the release of buffers by
// frames, and the delivery thread that hands frames to callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <GenICam/Frame.h>
#include <Infra/Component/ComPtr.h>
#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/SharedPtr.h>
#include <Infra/Signal.h>
#include <Infra/String.h>
#include <Infra/Thread.h>

#include "GenICam/Src/InternalStreamSource.h"
#include "GenTL/StreamRecords.h"
#include "GenTL/TLFrameBuffer.h"

namespace Vorna {
namespace GenICam {

struct FrameDesc;
class CTLStreamWrap;

// Owns:      the buffer pool of the current run (and, through their frames, the buffers of earlier runs
//            still held), the frame signal and the delivery thread "sendAsynFrameQueueThread".
// Calls in:  any thread, also a frame callback on the delivery thread (it may start, stop or drop its
//            source); start, stop and isGrabbing serialise on m_startStopMutex. Fetches never take it.
// Calls out: the stream wrapper and the camera's feature nodes, never under m_poolMutex except the
//            stream's queueBuffer (so that a run's close and a release cannot interleave); callbacks with
//            no lock of ours held.
// Locks:     m_startStopMutex, then m_channelMutex, then m_poolMutex, then the process-wide buffer-owner
//            lock (a leaf); m_bufferCountMutex and m_fetchMutex are leaves; m_callbackMutex before
//            m_deliveryMutex (the delivery thread takes both), m_deliveryMutex before the thread's own
//            lock. The camera's chunk lock is taken with none of ours held.
// Threads:   nothing waits for the delivery thread under a lock: a stop asks it to end and, off that
//            thread, waits after letting go of m_startStopMutex. The body ends itself at the first pass
//            after a stop that no start followed, so a start while a callback of the stopped run still
//            runs keeps that body; a start after it ended starts a new one. Each pass holds the source,
//            which may end on the delivery thread when that pass lets go of it.
// Buffer memory outlives its frames: a run's close frees the memory of the buffers no frame holds and
// leaves the rest to the last release of their frames; a released frame finds its buffer through the
// slot its release delegate is bound to, and only a slot of the open run goes back to the stream.
// Sources of one channel share its transport stream: a buffer one of them takes from another's pool goes
// back to the stream for its owner.
class CInternalStreamSource::Impl final : public Memory::TEnableSharedFromThis<CInternalStreamSource::Impl>
{
public:
    // One transport buffer of one run.
    class CBufferSlot
    {
    public:
        CBufferSlot(const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer, uint64_t run)
            : m_buffer(buffer)
            , m_run(run)
        {}
        // The data delegate of every frame made over this buffer; runs once, on the thread that drops the
        // frame's last copy.
        void onRelease(unsigned char* data);

    private:
        friend class Impl;
        const Component::TComPtr<QXGenTL::ITLFrameBuffer> m_buffer;
        const uint64_t m_run;
        // Written by the fetch that hands the buffer out, before its frame exists; read and cleared by the
        // frame's last release (the block's atomic count orders the two). Keeps the source alive meanwhile.
        Memory::TSharedPtr<Impl> m_owner;
        bool m_out = false;      // a frame refers to the memory; guarded by the pool lock
        bool m_retired = false;  // the run closed while out: the release frees the memory; pool lock
    };

    Impl(const Memory::TSharedPtr<CInternalCamera>& camera, uint16_t channel);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Stops the delivery thread and, when still grabbing, the transport stream, then releases the pool.
    ~Impl();

    virtual bool getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info);
    virtual bool resetStatisticsInfo();
    virtual bool clearFrameBuffer();
    virtual bool setUrbTransfer(uint32_t first, uint32_t second);

    bool startGrabbing(uint64_t maxImages, EGrabStrategy strategy);
    bool stopGrabbing();
    bool isGrabbing();
    bool createStream();
    bool setBufferCount(uint32_t count);
    uint32_t getLostFrameCount() const;
    bool setInterPacketTimeout(uint32_t value);
    bool setSingleResendMaxPacketNum(uint32_t value);
    bool setMaxLostPacketNum(uint32_t value);
    bool setMaxResendRequestRetryByPacket(uint32_t value);

    bool getFrame(CFrame& frame, uint32_t timeoutMs);
    bool attachGrabbing(const FrameProc& proc);
    bool detachGrabbing(const FrameProc& proc);
    bool attachGrabbingEx(const FrameProcEx& proc, void* user);
    bool detachGrabbingEx(const FrameProcEx& proc, void* user);

    // Ends the delivery thread for good: waits for it unless called on it (then it ends after the running
    // callback). The facade's last act, so that the thread never outlives its owner.
    void stopDelivery();

private:
    friend class CInternalStreamSourceTestPeer;

    using SlotPtr = Memory::TSharedPtr<CBufferSlot>;

    // Each logs its failure and answers null.
    Memory::TSharedPtr<CInternalCamera> lockCamera() const;
    Memory::TSharedPtr<CTLStreamWrap> lockStream() const;
    // Logs nothing; takes m_channelMutex, so never under m_poolMutex.
    Memory::TSharedPtr<CTLStreamWrap> currentStream() const;
    // Records "camera offline" for a pass-through without stream (logged at 800 when quiet).
    Memory::TSharedPtr<CTLStreamWrap> streamOrOffline(bool quiet) const;

    // "Begin." or "End." of a start or stop (700), with the serial number while the camera lives.
    void logStep(const char* step, bool cameraLives) const;
    // Start's steps; under m_startStopMutex.
    bool createBufferLocked();
    uint32_t readPayloadSize(const Memory::TSharedPtr<CInternalCamera>& camera);
    bool sendImageProcessInfo(const Memory::TSharedPtr<CInternalCamera>& camera, CTLStreamWrap& stream);
    bool createBufferPool(uint32_t count, uint64_t size);
    bool excuteStartLocked(EGrabStrategy strategy);
    void undoFailedStartLocked(const Memory::TSharedPtr<CInternalCamera>& camera);
    void deviceFeaturesShow(const Memory::TSharedPtr<CInternalCamera>& camera, bool atStart);

    // A run's end in two steps around the transport's stop: no buffer goes back to the stream after
    // closeRun; releasePool frees what no frame holds and leaves the rest to the frames.
    void closeRun();
    void releasePool();
    // releasePool under the channel lock, clearing the channel flag.
    void destroyStreamChannel();
    void releaseBuffer(CBufferSlot& slot);
    // The source whose open pool holds buffer; empty when none does.
    static Memory::TSharedPtr<Impl> ownerOf(const QXGenTL::ITLFrameBuffer* buffer);
    // A buffer of this source's open run that another source took goes back to the stream.
    void takeBack(const QXGenTL::ITLFrameBuffer* buffer);

    // Fetch's steps.
    bool fetchAllowed(const Memory::TSharedPtr<CInternalCamera>& camera, Memory::TSharedPtr<CTLStreamWrap>& stream);
    // One frame of the maximum for a fetch about to wait: true with the run's ticket (0 without a
    // maximum), false when the maximum is reached (stop is then true) or every frame left is taken by
    // fetches under way. A ticket not used for a frame is given back.
    bool takeFrameTicket(uint64_t& ticket, bool& stop);
    void useFrameTicket(uint64_t ticket);
    void returnFrameTicket(uint64_t ticket);
    // The next buffer of this source within timeoutMs, handing others' buffers back on the way; empty
    // on a time-out or a buffer of a closed run.
    SlotPtr nextOwnBuffer(CTLStreamWrap& stream, uint32_t timeoutMs,
                          Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer);
    // The slot of a buffer of the open run, marked out; empty for any other (foreign: of no pool of ours).
    SlotPtr claimSlot(const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer, bool& foreign);
    void traceFetch(QXGenTL::ITLFrameBuffer& buffer, unsigned long startUs) const;
    void fillDescription(FrameDesc& desc, const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer, uint32_t size);
    void fillChunkValues(FrameDesc& desc, QXGenTL::ITLFrameBuffer& buffer,
                         const Memory::TSharedPtr<CInternalCamera>& camera);
    // One rationed fetch failure: at 300 while the budget lasts, then at 800.
    void logFetchFailure(const char* text);
    void recordFetchFailure(int code, const char* text);

    // Runs passes while the source lives and the thread is wanted; reads no member once a pass has let
    // go of the source, but for the idle wait, which the source's end wakes and waits for.
    void deliveryBody(Infra::CThreadLite& thread);
    enum class EPass
    {
        kEnd,  // the body is to end (it then has ended itself unless stopDelivery asked)
        kDelivered,
        kIdle,  // nothing to do until m_wake is posted
    };
    // One fetch and emission, or nothing while the source is not to deliver.
    EPass deliveryPass(Infra::CThreadLite& thread);
    // Start's step: the body of the last run goes on, or a new one starts; under m_startStopMutex.
    void wantDeliveryLocked();
    // A stop's or failed start's step: the body ends at its next pass unless a start comes first.
    void releaseDeliveryLocked();
    // After a stop, off the delivery thread and without our locks: until the body asked to end has ended
    // or a start took it over.
    void waitForDeliveryEnd();
    bool onDeliveryThread();
    // Drops this source's records from the process-wide list of callbacks with a user pointer.
    void forgetCallbackRecords();
    // Sets the callbacks-attached flag from the signal's count.
    void updateCallbacksAttached();

    using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

    const Memory::TWeakPtr<CInternalCamera> m_camera;
    Memory::TWeakPtr<CTLStreamWrap> m_stream;  // guarded by m_channelMutex once made
    const uint16_t m_channel;
    static constexpr uint64_t kMinBufferBytes = 4147200;  // so that small payloads share one buffer size
    uint32_t m_bufferCount = 8;                           // guarded by m_bufferCountMutex
    Infra::CMutex m_bufferCountMutex;

    mutable Infra::CMutex m_poolMutex;
    std::vector<SlotPtr> m_pool;                                              // guarded by m_poolMutex
    std::unordered_map<const QXGenTL::ITLFrameBuffer*, SlotPtr> m_poolIndex;  // guarded by m_poolMutex
    uint64_t m_run = 1;  // the open run's number; closing a run moves it on; guarded by m_poolMutex

    // Written at start under m_startStopMutex, read by fetches.
    std::atomic<uint32_t> m_width{0};
    std::atomic<uint32_t> m_height{0};
    uint32_t m_payloadSize = 0;  // guarded by m_startStopMutex

    // The maximum of a run and its frames, counted before the fetches wait so that fetchers on several
    // threads never get more than the maximum between them.
    struct SFetchCount
    {
        uint64_t run = 0;  // a ticket's run; moves on at each start
        uint64_t maxImages = 0;
        uint64_t fetched = 0;
        uint64_t pending = 0;  // tickets of fetches under way
    };
    SFetchCount m_fetchCount;  // guarded by m_fetchMutex
    Infra::CMutex m_fetchMutex;

    bool m_channelFlag = false;  // guarded by m_channelMutex
    mutable Infra::CMutex m_channelMutex;

    Infra::CMutex m_startStopMutex;
    std::atomic<bool> m_grabbing{false};  // written only under m_startStopMutex

    Infra::TSignal1<const CFrame&> m_frameSignal{4};
    Infra::CMutex m_deliveryMutex;
    bool m_deliveryActive = false;  // frames go to callbacks; guarded by m_deliveryMutex
    bool m_deliveryWanted = false;  // from start to stop; guarded by m_deliveryMutex
    bool m_bodyLooping = false;     // a body runs that will look at m_deliveryWanted again; m_deliveryMutex
    Infra::CMutex m_callbackMutex;
    bool m_callbacksAttached = false;  // guarded by m_callbackMutex
    Infra::CSemaphore m_wake;
    Infra::CSemaphore m_deliveryEnded;  // posted by a body that ends itself

    static constexpr uint16_t kErrorBudget = 10;  // fetch failures logged at 300 per start
    std::atomic<uint16_t> m_errorBudget{0};
    Infra::CString m_serialNumber;        // const after construction
    uint64_t m_triggerBaselines[4] = {};  // guarded by m_startStopMutex
    std::atomic<uint32_t> m_interPacketTimeout{0};
    uint16_t m_scanType = 1;  // const after construction: 1 line scan (also when unknown), 0 area scan

    // Last: stops before the members its body reads go.
    Infra::CThreadLite m_deliveryThread;
};

}  // namespace GenICam
}  // namespace Vorna
