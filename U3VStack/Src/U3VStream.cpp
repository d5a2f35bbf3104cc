/*
 * Makes the stream component of a channel: the factory puts it on the heap and destroy() ends it.
 */
#include "U3VStack/Src/U3VStream.h"

#include <new>

namespace Vorna {
namespace QXGenTL {

CU3VStream::CFactory::~CFactory()
{
    unregisterFactory(ITLStream::interfaceName());
}

const char* CU3VStream::CFactory::clsid()
{
    return "USB3Vision";
}

ITLStream* CU3VStream::CFactory::create(unsigned short channel)
{
    // Null when memory is short, instead of an exception.
    return new (std::nothrow) CU3VStream(channel);
}

CU3VStream::CU3VStream(unsigned short channel)
    : m_version("USB3VisionStream", 0, 0, 1, "", "Mar 31 2022")
    , m_channel(channel)
{}

CU3VStream::~CU3VStream() = default;

void CU3VStream::destroy()
{
    // Needs an object made with new, as create does.
    delete this;
}

Infra::CVersion CU3VStream::getVersion()
{
    return m_version;
}

}  // namespace QXGenTL
}  // namespace Vorna
