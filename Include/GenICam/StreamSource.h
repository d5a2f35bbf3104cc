// IStreamSource: grabbing frames from one stream channel of a camera, by fetch or by callback.
#pragma once

#include <cstdint>

#include <GenICam/Frame.h>
#include <GenTL/StreamRecords.h>
#include <Infra/Export.h>
#include <Infra/Function.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Checks, messages and error codes are the library's stream source's, unchanged.
class DADAD_API IStreamSource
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

    virtual ~IStreamSource();

    // maxImages 0: no limit. With a limit, delivery ends after that many frames (getFrame fails, callbacks
    // get nothing more and the camera is told "AcquisitionStop"), while isGrabbing() stays true until
    // stopGrabbing.
    virtual bool startGrabbing(uint64_t maxImages, EGrabStrategy strategy) = 0;
    virtual bool stopGrabbing() = 0;
    virtual bool isGrabbing() = 0;
    // The next frame within timeoutMs; it shares the transport buffer until its last copy goes.
    virtual bool getFrame(CFrame& frame, uint32_t timeoutMs) const = 0;
    // Frame callbacks run one after another on one delivery thread while grabbing. The frame is the
    // library's: the callback need not release it, and a copy it keeps holds the buffer out of the stream
    // until the copy is dropped.
    virtual bool attachGrabbing(FrameProc proc) = 0;
    virtual bool detachGrabbing(FrameProc proc) = 0;
    // Takes effect at the next start; refused while grabbing.
    virtual bool setBufferCount(uint32_t count) = 0;
    virtual bool attachGrabbingEx(FrameProcEx proc, void* user) = 0;
    virtual bool detachGrabbingEx(FrameProcEx proc, void* user) = 0;
    virtual bool setInterPacketTimeout(uint32_t value) = 0;
    virtual bool setSingleResendMaxPacketNum(uint32_t value) = 0;
    virtual bool setMaxLostPacketNum(uint32_t value) = 0;
    // Zeroes info, sets info.type to the camera's transport (0 GigE Vision, 1 USB3 Vision) and fills that
    // transport's counters; nothing of info need be set by the caller.
    virtual bool getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info) = 0;
    virtual bool resetStatisticsInfo() = 0;
    virtual bool clearFrameBuffer() = 0;
    // USB request-block count and size.
    virtual bool setUrbTransfer(uint32_t count, uint32_t size) = 0;
};

using IStreamSourcePtr = Memory::TSharedPtr<IStreamSource>;

}  // namespace GenICam
}  // namespace Vorna
