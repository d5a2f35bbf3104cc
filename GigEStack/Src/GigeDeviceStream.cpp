// The stream channels of CGigeDevice: until the GigE Vision stream lands, a device opens none.
#include "GigEStack/Src/GigeDevice.h"

#include "GenTL/TLCommon.h"

namespace Vorna {
namespace QXGenTL {

bool CGigeDevice::openStreamChannel(Component::TComPtr<ITLStream>& /*stream*/, unsigned short /*channel*/)
{
    return Detail::tlNotSupported();
}

bool CGigeDevice::closeStreamChannel(const Component::TComPtr<ITLStream>& /*stream*/)
{
    return Detail::tlNotSupported();
}

void CGigeDevice::countSoftwareTrigger()
{}

}  // namespace QXGenTL
}  // namespace Vorna
