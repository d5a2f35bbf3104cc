/*
 * Finds out whether an owner is a GigE card interface and, if so, asks that card about the driver;
 * a null owner gives false.
 */
#include "GigEStack/Src/GigeFrameBuffer.h"

#include "GigEStack/Src/GigeInterface.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

bool ownerUsesFilterDriver(const Component::TComPtr<ITLInterface>& owner, bool& isGige)
{
    auto* card = dynamic_cast<CGigeInterface*>(owner.get());
    isGige = card != nullptr;
    return card != nullptr && card->isGigEDriverInstalled();
}

}  // namespace Detail
}  // namespace QXGenTL
}  // namespace Vorna
