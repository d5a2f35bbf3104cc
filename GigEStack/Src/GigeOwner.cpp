#include "GigEStack/Src/GigeFrameBuffer.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

// TODO(cleanup): ask the network-card interface once the device layer lands.
bool ownerUsesFilterDriver(const Component::TComPtr<ITLInterface>& owner, bool& isGige)
{
    isGige = false;
    (void)owner;
    return false;
}

}  // namespace Detail
}  // namespace QXGenTL
}  // namespace Vorna
