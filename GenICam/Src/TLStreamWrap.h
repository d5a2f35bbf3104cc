// CTLStreamWrap: the camera core's handle on one opened transport-layer stream channel.
#pragma once

#include <cstdint>

#include <Infra/Component/ComPtr.h>
#include <Infra/String.h>

#include "GenTL/StreamRecords.h"
#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"

namespace Vorna {
namespace GenICam {

// Holds one counted reference to the stream and its client; no lock of its own (callers serialise
// through the stream source and the transport's locks). Owned by the stream registry alone; users
// hold it weakly. Every operation without a stream answers false and writes no out-argument;
// otherwise it returns the stream's answer unchanged. The virtual operations keep the order of
// ITLStream's own.
class CTLStreamWrap
{
public:
    // The stream's grab strategies, passed on unchanged.
    enum EGrabStrategy : uint32_t
    {
        grabStrategySequential = 0,
        grabStrategyLatestImage = 1,
        grabStrategyUpcomingImage = 2,
        grabStrategyDropLatestImage = 3,
    };

    explicit CTLStreamWrap(const Component::TComPtr<QXGenTL::ITLStream>& stream);
    CTLStreamWrap(const CTLStreamWrap&) = delete;
    CTLStreamWrap& operator=(const CTLStreamWrap&) = delete;

    // A counted copy.
    Component::TComPtr<QXGenTL::ITLStream> getTLStream() const { return m_stream; }

    virtual bool acquisitionStart(EGrabStrategy strategy);
    virtual bool acquisitionStop();
    virtual bool setPayloadSize(uint32_t bytes);
    // Also empties the stream's rings (intended: asked only before the buffers are made anew).
    virtual bool getQueuedBufferMax(uint32_t* count);
    virtual bool queueBuffer(const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer);
    virtual bool getNextBuffer(Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer, uint32_t timeoutMs);
    virtual bool getLostFrameCount(uint32_t* count);
    virtual bool setBufferCount(uint32_t count);
    virtual bool setInterPacketTimeout(uint32_t value);
    virtual bool setSingleResendMaxPacketNum(uint32_t value);
    virtual bool setMaxLostPacketNum(uint32_t value);
    virtual bool setMaxResendRequestRetryByPacket(uint32_t value);
    virtual bool getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info);
    virtual bool resetStatisticsInfo();
    virtual bool clearFrameBuffer();
    virtual bool setUrbTransfer(uint32_t first, uint32_t second);
    virtual bool setBoardConfig(uint16_t first, uint16_t second, Infra::CString& text);
    virtual bool setBoardConfigEx(QXGenTL::ITLInterface::EInterfaceType type,
                                  QXGenTL::ITLInterface::_InterfaceInfo& info);
    virtual bool getParamValue(uint16_t parameter, uint32_t& value) const;
    virtual bool setParamValue(uint16_t parameter, uint32_t value);
    virtual bool setImageProcessInfo(QXGenTL::ImageProcessInfo info);
    virtual bool syncImageProcessInfo(const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer);

    virtual ~CTLStreamWrap();

private:
    Component::TComPtr<QXGenTL::ITLStream> m_stream;
};

}  // namespace GenICam
}  // namespace Vorna
