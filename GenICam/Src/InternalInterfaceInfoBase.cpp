/*
 * Owns an interface's description implementation and answers text lookups from it, turning a
 * missing implementation into a reported failure instead of a null dereference.
 */
#include "GenICam/Src/InternalInterfaceInfoBase.h"

#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {

CInternalInterfaceInfoBase::CInternalInterfaceInfoBase(InterfaceInfoImpl* impl)
    : m_impl(impl)
{}

CInternalInterfaceInfoBase::~CInternalInterfaceInfoBase() = default;

bool CInternalInterfaceInfoBase::text(const char* name, Infra::CString& value) const
{
    if (!m_impl)
        return Detail::reportNoImpl();
    return m_impl->getInfo(name, value);
}

}  // namespace GenICam
}  // namespace Vorna
