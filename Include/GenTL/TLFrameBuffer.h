// ITLFrameBuffer: the transport-layer component of one image buffer that receives one frame.
#pragma once

#include <Infra/Component/ComPtr.h>
#include <Infra/Component/Component.h>
#include <Infra/Component/Unknown.h>

#include "GenTL/StreamRecords.h"
#include "GenTL/TLCommon.h"

namespace Vorna {
namespace QXGenTL {

class ITLInterface;

// Virtual operations are declared in slot order (slots 0 to 5 are IUnknown's). Every operation fails
// with last error 0x10030010 unless the technology provides it; out-arguments are then left alone.
class ITLFrameBuffer : public Component::IUnknown
{
public:
    static const char* interfaceName() { return "QXGenTL::FrameBuffer"; }

    class IFactory : public Component::IFactoryUnknown
    {
    public:
        // A new buffer without memory, for a camera of that interface; the caller marks it with
        // makeComponentObject.
        virtual ITLFrameBuffer* create(const Component::TComPtr<ITLInterface>& owner) = 0;
    };

    ~ITLFrameBuffer() override = default;

    // Own operations from slot 6 on, in slot order; reserved slots last, counted down to rev_func1.

    virtual bool getImage(unsigned char*& /*image*/) { return Detail::tlNotSupported(); }
    virtual bool getFrameStatus(unsigned int* /*status*/) { return Detail::tlNotSupported(); }
    virtual bool getImageTimeStamp(unsigned long* /*timestamp*/) { return Detail::tlNotSupported(); }
    virtual bool getBlockId(unsigned long* /*blockId*/) { return Detail::tlNotSupported(); }
    virtual bool getPayLoadType(int* /*payloadType*/) { return Detail::tlNotSupported(); }
    virtual bool allocDataMem(unsigned int /*size*/) { return Detail::tlNotSupported(); }
    virtual bool freeDataMem() { return Detail::tlNotSupported(); }
    virtual bool getImageSize(unsigned int& /*size*/) const { return Detail::tlNotSupported(); }
    virtual bool getChunDataCount(unsigned int& /*count*/) const { return Detail::tlNotSupported(); }
    virtual bool getChunkDataByIndex(unsigned int /*index*/, SChunkDataInfo& /*chunk*/) const
    {
        return Detail::tlNotSupported();
    }
    virtual bool getImageWidth(unsigned int& /*width*/) const { return Detail::tlNotSupported(); }
    virtual bool getImageHeight(unsigned int& /*height*/) const { return Detail::tlNotSupported(); }
    virtual bool getChunkLen(unsigned int& /*length*/) const { return Detail::tlNotSupported(); }
    virtual bool getPaddingX(unsigned int& /*padding*/) const { return Detail::tlNotSupported(); }
    virtual bool getPaddingY(unsigned int& /*padding*/) const { return Detail::tlNotSupported(); }
    virtual bool getImageFormat(unsigned int& /*pixelFormat*/) const { return Detail::tlNotSupported(); }
    // Microseconds from the first packet to completion.
    virtual bool getRecvFrameTime(unsigned int& /*micros*/) const { return Detail::tlNotSupported(); }

    // Reserved, slots 23 to 37.
    virtual bool rev_func15() { return Detail::tlNotSupported(); }
    virtual bool rev_func14() { return Detail::tlNotSupported(); }
    virtual bool rev_func13() { return Detail::tlNotSupported(); }
    virtual bool rev_func12() { return Detail::tlNotSupported(); }
    virtual bool rev_func11() { return Detail::tlNotSupported(); }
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
