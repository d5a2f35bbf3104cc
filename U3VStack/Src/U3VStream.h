// CU3VStream: the USB3 Vision component of one stream channel. Every operation keeps the interface's
// default (last error 0x10030010) until the stream is built.
#pragma once

#include <Infra/Version.h>

#include "GenTL/TLStream.h"

namespace Vorna {
namespace QXGenTL {

class CU3VStream : public ITLStream
{
public:
    // Registered under "QXGenTL::Stream" with the class id "USB3Vision"; unregisters itself at exit.
    class CFactory : public ITLStream::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // A new stream on each call; the caller marks it with makeComponentObject.
        ITLStream* create(unsigned short channel) override;
    };

    explicit CU3VStream(unsigned short channel);
    ~CU3VStream() override;

    void destroy() override;
    Infra::CVersion getVersion() override;
    unsigned short getStreamIdx() const { return m_channel; }

private:
    const Infra::CVersion m_version;
    const unsigned short m_channel;
};

}  // namespace QXGenTL
}  // namespace Vorna
