/*
 * Looks up an interface's texts by fixed meta names; each getter returns the result of the base's
 * text() unchanged, including its failure report.
 */
#include "GenICam/Src/InternalGenTLInterfaceInfo.h"

namespace Vorna {
namespace GenICam {

bool CInternalGenTLInterfaceInfo::getInterfaceID(Infra::CString& value) const
{
    return text("Interface ID", value);
}

bool CInternalGenTLInterfaceInfo::getVendorName(Infra::CString& value) const
{
    return text("Vendor Name", value);
}

bool CInternalGenTLInterfaceInfo::getDescription(Infra::CString& value) const
{
    return text("Description", value);
}

}  // namespace GenICam
}  // namespace Vorna
