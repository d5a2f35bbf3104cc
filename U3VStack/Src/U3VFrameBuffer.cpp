#include "U3VStack/Src/U3VFrameBuffer.h"

#include <new>

namespace Vorna {
namespace QXGenTL {

CU3VFrameBuffer::CFactory::~CFactory()
{
    unregisterFactory(ITLFrameBuffer::interfaceName());
}

const char* CU3VFrameBuffer::CFactory::clsid()
{
    return "USB3Vision";
}

ITLFrameBuffer* CU3VFrameBuffer::CFactory::create(const Component::TComPtr<ITLInterface>& /*owner*/)
{
    return new (std::nothrow) CU3VFrameBuffer();
}

CU3VFrameBuffer::CU3VFrameBuffer()
    : m_version("GigeVisionStream", 0, 0, 1, "", "Mar 31 2022")
{}

CU3VFrameBuffer::~CU3VFrameBuffer() = default;

void CU3VFrameBuffer::destroy()
{
    delete this;
}

Infra::CVersion CU3VFrameBuffer::getVersion()
{
    return m_version;
}

}  // namespace QXGenTL
}  // namespace Vorna
