// CU3VFrameBuffer: the USB3 Vision component of one frame buffer. Every operation keeps the interface's
// default (last error 0x10030010) until the buffer is built.
#pragma once

#include <Infra/Component/ComPtr.h>
#include <Infra/Version.h>

#include "GenTL/TLFrameBuffer.h"
#include "GenTL/TLInterface.h"

namespace Vorna {
namespace QXGenTL {

class CU3VFrameBuffer : public ITLFrameBuffer
{
public:
    // Registered under "QXGenTL::FrameBuffer" with the class id "USB3Vision"; unregisters itself at exit.
    class CFactory : public ITLFrameBuffer::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // A new buffer on each call; the caller marks it with makeComponentObject.
        ITLFrameBuffer* create(const Component::TComPtr<ITLInterface>& owner) override;
    };

    CU3VFrameBuffer();
    ~CU3VFrameBuffer() override;

    void destroy() override;
    // The name the USB3 Vision frame buffer reports, that of the GigE Vision stream.
    Infra::CVersion getVersion() override;

private:
    const Infra::CVersion m_version;
};

}  // namespace QXGenTL
}  // namespace Vorna
