#include "GenICam/Src/InternalGenTLInterfaceInfo.h"

#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {

CInternalGenTLInterfaceInfo::CInternalGenTLInterfaceInfo(InterfaceInfoImpl* impl)
    : m_impl(impl)
{}

CInternalGenTLInterfaceInfo::~CInternalGenTLInterfaceInfo() = default;

bool CInternalGenTLInterfaceInfo::get(const char* name, Infra::CString& value) const
{
    if (!m_impl)
        return Detail::reportNoImpl();
    return m_impl->getInfo(name, value);
}

bool CInternalGenTLInterfaceInfo::getInterfaceID(Infra::CString& value) const
{
    return get("Interface ID", value);
}

bool CInternalGenTLInterfaceInfo::getVendorName(Infra::CString& value) const
{
    return get("Vendor Name", value);
}

bool CInternalGenTLInterfaceInfo::getDescription(Infra::CString& value) const
{
    return get("Description", value);
}

}  // namespace GenICam
}  // namespace Vorna
