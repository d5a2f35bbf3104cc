// CInternalStreamSource: the stream source of one stream channel of one camera: buffers, start and stop,
// frame fetch and delivery to callbacks; a facade over CInternalStreamSource::Impl (StreamSourceImpl.h).
#pragma once

#include <cstdint>

#include <GenICam/Frame.h>
#include <Infra/Function.h>
#include <Infra/SharedPtr.h>

#include "GenTL/StreamRecords.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// Owns:      its implementation, which frames it handed out keep alive until their last copy goes.
// Calls in:  any thread. Without an implementation every operation logs "m_impl is NULL" (300) and
//            answers false or 0.
// Lifetime:  the destructor stops grabbing's delivery thread (not the acquisition), waiting for it unless
//            called from a frame callback: frames still held release their buffers later, on whichever
//            thread drops them.
class CInternalStreamSource
{
public:
    // Handed to the transport stream unchanged; a maximum image count makes it 3.
    enum EGrabStrategy : uint32_t
    {
        grabStrategySequential = 0,
        grabStrategyLatestImage = 1,
        grabStrategyUpcomingImage = 2,
        grabStrategyDropLatestImage = 3,
        grabStrategyUndefined = 4,
    };

    using FrameProc = Infra::TFunction1<void, const CFrame&>;
    using FrameProcEx = Infra::TFunction2<void, const CFrame&, const void*>;

    class Impl;

    // Opens (through the stream registry) the camera's transport stream of that channel.
    CInternalStreamSource(const Memory::TSharedPtr<CInternalCamera>& camera, uint16_t channel);
    CInternalStreamSource(const CInternalStreamSource&) = delete;
    CInternalStreamSource& operator=(const CInternalStreamSource&) = delete;
    ~CInternalStreamSource();

    // maxImages 0: no limit. Failures leave the source idle; the cause is the lower layer's last error
    // (0x10000007 "param is invalid" without implementation).
    bool startGrabbing(uint64_t maxImages, EGrabStrategy strategy);
    // True also for a source that was not grabbing; false, still grabbing, when the camera is gone.
    // Returns once no callback runs any more, unless called from a callback (it does not wait for itself).
    bool stopGrabbing();
    bool isGrabbing();
    bool createStream();
    // 0x10000009 "the camera is grabbing" while grabbing; takes effect at the next start.
    bool setBufferCount(uint32_t count);
    uint32_t getLostFrameCount() const;
    // Pass-throughs to the transport stream; 0x10000002 "camera offline" once it is gone.
    bool setInterPacketTimeout(uint32_t value);
    bool setSingleResendMaxPacketNum(uint32_t value);
    bool setMaxLostPacketNum(uint32_t value);
    bool setMaxResendRequestRetryByPacket(uint32_t value);
    bool setUrbTransfer(uint32_t first, uint32_t second);
    bool clearFrameBuffer();
    bool resetStatisticsInfo();
    // info's first field is the camera type; the transport fills its counters.
    bool getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info);

    // The next frame within timeoutMs; the frame shares the transport buffer until its last copy goes.
    // Failures: 0x10000006 "the camera has not been opened", 0x1000000A "the camera is not grabbing",
    // 0x10000002 "camera offline", or the transport's error on a time-out.
    bool getFrame(CFrame& frame, uint32_t timeoutMs) const;
    // Frame callbacks run one after another on the thread "sendAsynFrameQueueThread" while grabbing;
    // at most 4. A callback may detach itself, start, stop or drop its own stream source; after a stop
    // from a callback the next start delivers again. Attach: 0x1000000C "the function has been
    // attached", 0x10000000 "proc register fail!".
    // Detach: 0x1000000D "the function has not been attached"; waits for a running call of it unless
    // called from a callback.
    bool attachGrabbing(const FrameProc& proc);
    bool detachGrabbing(const FrameProc& proc);
    // A (proc, user) pair is attached once across all stream sources of the process.
    bool attachGrabbingEx(const FrameProcEx& proc, void* user);
    bool detachGrabbingEx(const FrameProcEx& proc, void* user);

private:
    Memory::TSharedPtr<Impl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
