// CStreamSource: IStreamSource over the library's stream source, which it owns.
#pragma once

#include <GenICam/StreamSource.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

class CInternalStreamSource;

// Forwards every call unchanged; source must not be null. Dropping the last reference releases the internal source,
// which stops its delivery thread and closes the stream channel.
class DADAD_API CStreamSource : public IStreamSource
{
public:
    explicit CStreamSource(const Memory::TSharedPtr<CInternalStreamSource>& source);
    CStreamSource(const CStreamSource&) = delete;
    CStreamSource& operator=(const CStreamSource&) = delete;
    ~CStreamSource() override;

    bool startGrabbing(uint64_t maxImages, EGrabStrategy strategy) override;
    bool stopGrabbing() override;
    bool isGrabbing() override;
    bool getFrame(CFrame& frame, uint32_t timeoutMs) const override;
    bool attachGrabbing(FrameProc proc) override;
    bool detachGrabbing(FrameProc proc) override;
    bool setBufferCount(uint32_t count) override;
    bool attachGrabbingEx(FrameProcEx proc, void* user) override;
    bool detachGrabbingEx(FrameProcEx proc, void* user) override;
    bool setInterPacketTimeout(uint32_t value) override;
    bool setSingleResendMaxPacketNum(uint32_t value) override;
    bool setMaxLostPacketNum(uint32_t value) override;
    bool getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info) override;
    bool resetStatisticsInfo() override;
    bool clearFrameBuffer() override;
    bool setUrbTransfer(uint32_t count, uint32_t size) override;

    virtual bool setMaxResendRequestRetryByPacket(uint32_t value);

private:
    const Memory::TSharedPtr<CInternalStreamSource> m_source;
};

}  // namespace GenICam
}  // namespace Vorna
