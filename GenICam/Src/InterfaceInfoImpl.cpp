/*
 * Reads and writes named metas of a transport-layer interface's record. Both operations fetch the
 * record into a local CTLInfo and work on that copy, so a read leaves the interface's own record
 * alone.
 */
#include "GenICam/Src/InterfaceInfoImpl.h"

#include "GenTL/TLInfo.h"

namespace Vorna {
namespace GenICam {

InterfaceInfoImpl::InterfaceInfoImpl(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface)
    : m_tlInterface(tlInterface)
{}

InterfaceInfoImpl::~InterfaceInfoImpl() = default;

bool InterfaceInfoImpl::getInfo(const std::string& name, Infra::CString& value) const
{
    if (!m_tlInterface)
        return false;
    QXGenTL::CTLInfo record;
    m_tlInterface->getInformation(record);
    std::string text;
    const bool found = record.getMetaValue(name, text);
    value = found ? Infra::CString(text.c_str(), text.size()) : Infra::CString();
    return found;
}

bool InterfaceInfoImpl::setInfo(const std::string& name, const Infra::CString& value)
{
    if (!m_tlInterface)
        return false;
    QXGenTL::CTLInfo record;
    m_tlInterface->getInformation(record);
    record.updateMetaValue(name, std::string(value.c_str(), value.length()));
    // updateMetaValue changed only the local copy; this call is what passes the change to the
    // interface.
    m_tlInterface->setInformation(record);
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
