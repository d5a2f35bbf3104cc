/*
 * Looks up a network card's texts by fixed meta names, all through one private helper that treats
 * a missing implementation as a plain failure.
 */
#include "GenICam/Src/InternalGigEInterfaceInfo.h"

namespace Vorna {
namespace GenICam {

bool CInternalGigEInterfaceInfo::get(const char* name, Infra::CString& value) const
{
    // The null test must come first; it replaces the base's text(), which would report an error
    // here.
    return impl() && impl()->getInfo(name, value);
}

bool CInternalGigEInterfaceInfo::getMacAddress(Infra::CString& value) const
{
    return get("MAC", value);
}

bool CInternalGigEInterfaceInfo::getGateway(Infra::CString& value) const
{
    return get("Default Gateway", value);
}

bool CInternalGigEInterfaceInfo::getSubnetMask(Infra::CString& value) const
{
    return get("Subnet Mask", value);
}

bool CInternalGigEInterfaceInfo::getIpAddress(Infra::CString& value) const
{
    return get("IP Address", value);
}

bool CInternalGigEInterfaceInfo::getDescription(Infra::CString& value) const
{
    return get("Description", value);
}

}  // namespace GenICam
}  // namespace Vorna
