// Enumeration and its EnumEntry nodes (each entry is a node of its own, "EnumEntry_<Enumeration>_<Entry>").
#pragma once

#include <string_view>
#include <vector>

#include "GenApi/Src/Node.h"
#include "GenApi/Src/ValueSource.h"

namespace GenApi_3_0::Detail {

// One named value of an enumeration. Its contents are constants read by parseProperty, so the
// getters return members without taking the map's lock. resolve marks the entry defective when no
// valid Value was found.
class CEnumEntryNode final : public CNodeImpl, public virtual IEnumEntry
{
public:
    CEnumEntryNode(CNodeMap& map, std::string name, ENameSpace nameSpace, std::string symbolic);

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    void resolve() override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }

    int64_t GetValue() override { return m_value; }
    gcstring GetSymbolic() const override { return gcstring(m_symbolic); }
    // Falls back to the integer value: an entry with Value 3 and no NumericValue yields 3.0.
    double GetNumericValue() override { return m_hasNumericValue ? m_numericValue : static_cast<double>(m_value); }
    bool IsSelfClearing() override { return m_selfClearing; }
    gcstring ToString(bool, bool) override { return GetSymbolic(); }

    int64_t value() const { return m_value; }
    const std::string& symbolic() const { return m_symbolic; }

private:
    // The entry itself cannot be written; a selection is made through the enumeration's
    // SetIntValue or FromString.
    EAccessMode ownAccessMode() const override { return RO; }

    std::string m_symbolic;
    int64_t m_value = 0;
    // Needed because 0 is a valid Value, so m_value alone cannot show that one was given.
    bool m_hasValue = false;
    double m_numericValue = 0.0;
    bool m_hasNumericValue = false;
    bool m_selfClearing = false;
};

// An integer feature presented as a choice of names. The number lives in m_source and the names in
// m_entries, and the entries do not affect what the source stores.
class CEnumerationNode final : public CNodeImpl, public virtual IEnumeration
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
    // The loader adds the entries in document order; the node map owns them.
    void addEntry(CEnumEntryNode* entry) { m_entries.push_back(entry); }
    const std::vector<CEnumEntryNode*>& entries() const { return m_entries; }

    void GetSymbolics(gcstring_vector& Symbolics) override;
    void GetEntries(node_vector& Entries) override;
    void SetIntValue(int64_t Value, bool Verify = true) override;
    int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) override;
    IEnumEntry* GetEntryByName(const gcstring& Symbolic) override;
    IEnumEntry* GetEntry(int64_t IntValue) override;
    IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    bool IsValueCacheValid() const override
    {
        // Cache state changes with reads and writes, so it is looked at under the map's lock.
        CNodeMap::CLock lock(m_map);
        return m_source.cacheValid();
    }

private:
    // Access follows the source here; the entries' access modes are checked separately, in
    // GetSymbolics and SetIntValue.
    EAccessMode ownAccessMode() const override { return m_source.accessMode(); }
    CEnumEntryNode* entryOf(int64_t value) const;

    TValueSource<int64_t> m_source;
    // Borrowed pointers in document order, which decides between entries of equal value or name.
    std::vector<CEnumEntryNode*> m_entries;
};

}  // namespace GenApi_3_0::Detail
