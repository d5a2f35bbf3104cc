// Enumerations, node relations and value text of a feature implementation.
#include "GenICam/Src/ParameterNodeImpl.h"

namespace Vorna {
namespace GenICam {

// Placeholders until the enumeration and relation operations land: each refuses.
bool CInternalParameterNode::Impl::getEnumValue(uint64_t&) const { return false; }
bool CInternalParameterNode::Impl::setEnumValue(uint64_t) { return false; }
bool CInternalParameterNode::Impl::setEnumValueBySymbol(const Infra::CString&) { return false; }
bool CInternalParameterNode::Impl::getEnumEntry(Infra::TVector<SEnumEntry>&) const { return false; }
bool CInternalParameterNode::Impl::getEnumSymbolByValue(uint64_t, Infra::CString&) const { return false; }
bool CInternalParameterNode::Impl::getEnumValueBySymbol(Infra::CString, uint64_t&) const { return false; }
bool CInternalParameterNode::Impl::getEnumValueSymbol(std::string&) const { return false; }
bool CInternalParameterNode::Impl::getChildren(Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>&) const { return false; }
bool CInternalParameterNode::Impl::getParent(Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>&) const { return false; }
bool CInternalParameterNode::Impl::getSelectorsName(Infra::TVector<Infra::CString>&) const { return false; }
CInternalParameterNode::ERepresent CInternalParameterNode::Impl::getRepresentation() const { return _UndefinedRepresentation; }
bool CInternalParameterNode::Impl::getValueAsString(Infra::CString&) const { return false; }

}  // namespace GenICam
}  // namespace Vorna
