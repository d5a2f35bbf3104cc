// ITLStream: the transport-layer component of one opened stream channel of a device.
#pragma once

#include <cstdint>

#include <Infra/Component/ComPtr.h>
#include <Infra/Component/Component.h>
#include <Infra/Component/Unknown.h>
#include <Infra/String.h>

#include "GenTL/StreamRecords.h"
#include "GenTL/TLCommon.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"

namespace Vorna {
namespace QXGenTL {

// Virtual operations are declared in slot order (slots 0 to 5 are IUnknown's). Every operation fails
// with last error 0x10030010 unless the technology provides it; out-arguments are then left alone.
class ITLStream : public Component::IUnknown
{
public:
    static const char* interfaceName() { return "QXGenTL::Stream"; }

    // Which frames a full stream keeps; numbered as the GigE filter driver numbers them.
    enum EGrabStrategy : uint32_t
    {
        grabStrategySequential = 0,
        grabStrategyLatestImage = 1,
        grabStrategyUpcomingImage = 2,
        grabStrategyDropLatestImage = 3,
    };

    class IFactory : public Component::IFactoryUnknown
    {
    public:
        // A new stream for the channel index, not yet bound to a device (ITLDevice::openStreamChannel
        // does that); the caller marks it with makeComponentObject.
        virtual ITLStream* create(unsigned short channel) = 0;
    };

    ~ITLStream() override = default;

    // Own operations from slot 6 on, in slot order; reserved slots last, counted down to rev_func1.

    virtual bool acquisitionStart(EGrabStrategy /*strategy*/) { return Detail::tlNotSupported(); }
    virtual bool acquisitionStop() { return Detail::tlNotSupported(); }
    virtual bool setPayloadSize(unsigned int /*bytes*/) { return Detail::tlNotSupported(); }
    // Intended: a transport may also give up the buffers it holds (the GigE Vision stream empties its
    // rings), so it is asked only before the buffers are made anew.
    virtual bool getQueuedBufferMax(unsigned int* /*count*/) { return Detail::tlNotSupported(); }
    virtual bool queueBuffer(const Component::TComPtr<ITLFrameBuffer>& /*buffer*/) { return Detail::tlNotSupported(); }
    // Waits at most timeoutMs.
    virtual bool getNextBuffer(Component::TComPtr<ITLFrameBuffer>& /*buffer*/, unsigned int /*timeoutMs*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool getLostFrameCount(unsigned int* /*count*/) { return Detail::tlNotSupported(); }
    virtual bool setBufferCount(unsigned int /*count*/) { return Detail::tlNotSupported(); }
    virtual bool setInterPacketTimeout(unsigned int /*value*/) { return Detail::tlNotSupported(); }
    virtual bool setSingleResendMaxPacketNum(unsigned int /*value*/) { return Detail::tlNotSupported(); }
    virtual bool setMaxLostPacketNum(unsigned int /*value*/) { return Detail::tlNotSupported(); }
    virtual bool setMaxResendRequestRetryByPacket(unsigned int /*value*/) { return Detail::tlNotSupported(); }
    // The caller zero-fills info and sets its type; the stream writes only its transport's counters.
    virtual bool getStatisticsInfo(StreamStatisticsInfo& /*info*/) { return Detail::tlNotSupported(); }
    virtual bool resetStatisticsInfo() { return Detail::tlNotSupported(); }
    virtual bool clearFrameBuffer() { return Detail::tlNotSupported(); }
    virtual bool setUrbTransfer(unsigned int /*first*/, unsigned int /*second*/) { return Detail::tlNotSupported(); }
    virtual bool setBoardConfig(unsigned short /*first*/, unsigned short /*second*/, Infra::CString& /*text*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool setBoardConfigEx(ITLInterface::EInterfaceType /*type*/, ITLInterface::_InterfaceInfo& /*info*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool getParamValue(unsigned short /*parameter*/, unsigned int& /*value*/) const
    {
        return Detail::tlNotSupported();
    }
    virtual bool setParamValue(unsigned short /*parameter*/, unsigned int /*value*/)
    {
        return Detail::tlNotSupported();
    }
    virtual bool setImageProcessInfo(ImageProcessInfo /*info*/) { return Detail::tlNotSupported(); }
    virtual bool syncImageProcessInfo(const Component::TComPtr<ITLFrameBuffer>& /*buffer*/)
    {
        return Detail::tlNotSupported();
    }

    // Reserved, slots 28 to 37.
    virtual bool rev_func10() { return Detail::tlNotSupported(); }
    virtual bool rev_func9() { return Detail::tlNotSupported(); }
    virtual bool rev_func8() { return Detail::tlNotSupported(); }
    virtual bool rev_func7() { return Detail::tlNotSupported(); }
    virtual bool rev_func6() { return Detail::tlNotSupported(); }
    virtual bool rev_func5() { return Detail::tlNotSupported(); }
    virtual bool rev_func4() { return Detail::tlNotSupported(); }
    virtual bool rev_func3() { return Detail::tlNotSupported(); }
    virtual bool rev_func2() { return Detail::tlNotSupported(); }
    virtual bool rev_func1() { return Detail::tlNotSupported(); }
};

}  // namespace QXGenTL
}  // namespace Vorna
