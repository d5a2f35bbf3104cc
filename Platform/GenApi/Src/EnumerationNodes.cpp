/*
 * Implements enumerations whose integer value comes from a value source and whose names come from
 * entry nodes. Loading calls parseProperty for the properties and then resolve, which checks
 * entries and links the source. Afterwards text and integers are translated through the entry
 * list: FromString finds an entry and calls SetIntValue, while ToString calls GetIntValue and
 * looks up the entry. Public calls that touch the source hold the node map's lock, which nested
 * calls take again.
 */
#include "GenApi/Src/EnumerationNodes.h"

#include "GenApi/Src/PropertyText.h"

namespace GenApi_3_0::Detail {

namespace {
const SWord<bool> kYesNo[] = {{"Yes", true}, {"No", false}};
}  // namespace

CEnumEntryNode::CEnumEntryNode(CNodeMap& map, std::string name, ENameSpace nameSpace, std::string symbolic)
    : CNodeImpl(map, std::move(name), nameSpace)
    , m_symbolic(std::move(symbolic))
{}

bool CEnumEntryNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    const CPropertyText text(property);
    if (tag == "Value") {
        m_hasValue = parseInt64(text, m_value);
        if (!m_hasValue)
            badProperty(tag, text);
    } else if (tag == "NumericValue") {
        m_hasNumericValue = parseDouble(text, m_numericValue);
        if (!m_hasNumericValue)
            badProperty(tag, text);
    } else if (tag == "IsSelfClearing") {
        if (!parseWord(text, kYesNo, m_selfClearing))
            badProperty(tag, text);
    } else if (tag == "Symbolic") {
        // Replaces the symbolic name given to the constructor.
        m_symbolic = text.take();
    } else {
        return CNodeImpl::parseProperty(tag, property);
    }
    return true;
}

void CEnumEntryNode::resolve()
{
    CNodeImpl::resolve();
    // Checked after all properties are parsed, since Value may be missing or unreadable; entryOf
    // then skips the entry.
    if (!m_hasValue)
        markDefective("has no Value");
}

bool CEnumerationNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    // The source is offered each property first, and the base class sees what it declines.
    if (m_source.parseProperty(*this, tag, property))
        return true;
    return CNodeImpl::parseProperty(tag, property);
}

void CEnumerationNode::resolve()
{
    CNodeImpl::resolve();
    m_source.resolve(*this, ELinkNeed::kNumber);
}

void CEnumerationNode::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const
{
    m_source.collect(reading, writing);
}

CEnumEntryNode* CEnumerationNode::entryOf(int64_t value) const
{
    // When several usable entries share a value, the first in document order wins.
    for (CEnumEntryNode* entry : m_entries) {
        if (!entry->defective() && entry->value() == value)
            return entry;
    }
    return nullptr;
}

void CEnumerationNode::GetSymbolics(gcstring_vector& Symbolics)
{
    CNodeMap::CLock lock(m_map);
    for (CEnumEntryNode* entry : m_entries) {
        CNodeMap::CDepthGuard guard(m_map);
        // Appends to the caller's vector without clearing it, and leaves out entries that are
        // currently not available.
        if (IsAvailable(entry->GetAccessMode()))
            Symbolics.push_back(entry->GetSymbolic());
    }
}

void CEnumerationNode::GetEntries(node_vector& Entries)
{
    // Appends every entry, including defective and unavailable ones, unlike GetSymbolics.
    Entries.insert(Entries.end(), m_entries.begin(), m_entries.end());
}

void CEnumerationNode::SetIntValue(int64_t Value, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    // All checks come before the write, so a rejected value does not reach the source. Without
    // Verify, a number that matches no entry is passed on.
    if (Verify) {
        CEnumEntryNode* entry = entryOf(Value);
        if (entry == nullptr)
            throw OUT_OF_RANGE_EXCEPTION("Node '%s': no entry has the value %lld", nameOf(*this),
                                         static_cast<long long>(Value));
        CNodeMap::CDepthGuard guard(m_map);
        if (!IsAvailable(entry->GetAccessMode()))
            throw ACCESS_EXCEPTION("Node '%s': the entry '%s' is not available", nameOf(*this),
                                   entry->symbolic().c_str());
    }
    m_source.write(Value, Verify);
    written();
}

int64_t CEnumerationNode::GetIntValue(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    const int64_t value = m_source.read(Verify, IgnoreCache);
    // The value has already been read at this point; Verify decides whether an unknown number
    // throws or is returned.
    if (Verify && entryOf(value) == nullptr)
        throw OUT_OF_RANGE_EXCEPTION("Node '%s': no entry has the value %lld", nameOf(*this),
                                     static_cast<long long>(value));
    return value;
}

IEnumEntry* CEnumerationNode::GetEntryByName(const gcstring& Symbolic)
{
    // Matches the name alone, exactly and with case, so a defective entry can be returned too.
    for (CEnumEntryNode* entry : m_entries) {
        if (entry->symbolic() == Symbolic.str())
            return entry;
    }
    return nullptr;
}

IEnumEntry* CEnumerationNode::GetEntry(int64_t IntValue)
{
    return entryOf(IntValue);
}

IEnumEntry* CEnumerationNode::GetCurrentEntry(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    // Null when the value has no entry and Verify is off; with Verify on, GetIntValue throws
    // first.
    return entryOf(GetIntValue(Verify, IgnoreCache));
}

gcstring CEnumerationNode::ToString(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    const int64_t value = GetIntValue(Verify, IgnoreCache);
    CEnumEntryNode* entry = entryOf(value);
    // Throws even without Verify, because a value without an entry has no name to return.
    if (entry == nullptr)
        throw OUT_OF_RANGE_EXCEPTION("Node '%s': no entry has the value %lld", nameOf(*this),
                                     static_cast<long long>(value));
    return entry->GetSymbolic();
}

void CEnumerationNode::FromString(const gcstring& ValueStr, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    IEnumEntry* entry = GetEntryByName(ValueStr);
    if (entry == nullptr)
        throw INVALID_ARGUMENT_EXCEPTION("Node '%s' has no entry '%s'", nameOf(*this), ValueStr.c_str());
    // Setting by name goes through the same access and range checks as setting by number.
    SetIntValue(entry->GetValue(), Verify);
}

}  // namespace GenApi_3_0::Detail
