// Enumerations, node relations and value text of a feature implementation.
#include "GenICam/Src/ParameterNodeImpl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <Infra/Time.h>

#include "GenApi/GCException.h"
#include "GenApi/Pointer.h"
#include "GenICam/Src/InternalCamera.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kNoNode = 1;
constexpr int kRefused = 0x10000004;
// Entries up to beginner, expert and guru are listed; invisible ones are not.
constexpr int kInvisible = 3;
// A value printed by getValueAsString fits a record field of 64 bytes.
constexpr size_t kValueTextBytes = 64;

using NodeList = Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>;
using EntryList = Infra::TVector<CInternalParameterNode::SEnumEntry>;

std::string text(const GenICam_3_0::gcstring& value)
{
    return std::string(value.c_str(), value.size());
}

std::string text(const Infra::CString& value)
{
    return std::string(value.data(), value.length());
}

// False, with error 1 recorded, for a feature without node.
bool hasNode(const GenApi::INode* node)
{
    if (node == nullptr)
        Detail::reportNodef(kNoNode, false, "m_pNode(%p) is null", static_cast<const void*>(node));
    return node != nullptr;
}

void reportNoView(const GenApi::INode* node)
{
    Detail::reportNodef(kRefused, false, "invalid valuePtr(%p).", static_cast<const void*>(node));
}

// Runs body; a GenApi or standard exception is reported as error 8 and gives fallback.
template <class Result, class Body>
Result guarded(Result fallback, Body&& body)
{
    try {
        return body();
    } catch (const GenICam_3_0::GenericException& e) {
        Detail::reportNodeException(e.what());
    } catch (const std::exception& e) {
        Detail::reportNodeException(e.what());
    }
    return fallback;
}

// The entry's symbol: its node name without "EnumEntry_<feature>_", else what the entry calls itself.
// Searching for the feature's name anywhere in the entry's name would cut features named like a part
// of that prefix ("Enum", "Entry") in the wrong place.
std::string entrySymbol(GenApi::INode* entry, const std::string& feature)
{
    const std::string name = text(entry->GetName());
    const std::string prefix = "EnumEntry_" + feature + "_";
    if (name.compare(0, prefix.size(), prefix) == 0)
        return name.substr(prefix.size());
    GenApi::CEnumEntryPtr view(entry);
    return text(view->GetSymbolic());
}

// Copies at most size - 1 characters and zero-fills the rest.
void copyField(char* field, size_t size, const std::string& value)
{
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size - 1));
}

// The entry's access mode and visibility read as a node's attribute queries read them: a failure records
// error 8 and gives the queries' defaults (not implemented, visibility 99). No implementation is made for
// the entry: the lists are rebuilt at every call, also on the frame path's value texts.
GenApi::EAccessMode entryAccessMode(GenApi::INode* entry)
{
    return guarded(GenApi::NI, [entry] { return entry->GetAccessMode(); });
}

int entryVisibility(GenApi::INode* entry)
{
    return guarded(static_cast<int>(GenApi::_UndefinedVisibility),
                   [entry] { return static_cast<int>(entry->GetVisibility()); });
}

// Implemented, available and not invisible.
bool isEntryListed(GenApi::INode* entry)
{
    return entryAccessMode(entry) > GenApi::NA && entryVisibility(entry) < kInvisible;
}

// Only the first entry with the value counts. A value no entry has, and an entry's availability, are
// GenApi's to judge; without the camera there is nothing to read the entry through.
bool isValueVisible(GenApi::INode* feature, const Memory::TSharedPtr<CInternalCamera>& camera, uint64_t value)
{
    GenApi::CEnumerationPtr view(feature);
    if (!view.IsValid())
        return true;
    GenApi::node_vector entries;
    view->GetEntries(entries);
    for (GenApi::INode* entry : entries) {
        if (static_cast<uint64_t>(GenApi::CEnumEntryPtr(entry)->GetValue()) != value)
            continue;
        if (!camera)
            return true;
        return entryVisibility(entry) < kInvisible;
    }
    return true;
}

// The first record with the value; null without one.
const CInternalParameterNode::SEnumEntry* findEntry(const EntryList& entries, uint64_t value)
{
    for (const CInternalParameterNode::SEnumEntry& entry : entries) {
        if (entry.value == value)
            return &entry;
    }
    return nullptr;
}

// Made outside any GenApi call: the cache takes its own locks for each name.
void appendNodes(const Memory::TSharedPtr<CInternalCamera>& camera, const std::vector<std::string>& names,
                 NodeList& nodes)
{
    for (const std::string& name : names)
        nodes.push_back(Memory::TSharedPtr<CInternalParameterNode>(
            new CInternalParameterNode(camera, Infra::CString(name.data(), name.size()))));
}

}  // namespace

CInternalParameterNode::ERepresent specConvertForERepresentation(const Infra::CString& name,
                                                                 CInternalParameterNode::ERepresent represent)
{
    if (represent != CInternalParameterNode::HexNumber)
        return represent;
    const std::string feature = text(name);
    for (const char* address : {"IP", "Gateway", "SubnetMask", "GevSCDA", "GevMCDA"}) {
        if (feature.find(address) != std::string::npos)
            return CInternalParameterNode::IPV4Address;
    }
    if (feature.find("MAC") != std::string::npos)
        return CInternalParameterNode::MACAddress;
    return represent;
}

bool CInternalParameterNode::Impl::getEnumValue(uint64_t& value) const
{
    if (!checkNode(FEATURE_ENUM, "EnumNode", EAccess::kRead))
        return false;
    GenApi::CEnumerationPtr view(m_pNode);
    if (!view.IsValid()) {
        reportNoView(m_pNode);
        return false;
    }
    return guarded(false, [&view, &value] {
        value = static_cast<uint64_t>(view->GetIntValue(false, false));
        return true;
    });
}

bool CInternalParameterNode::Impl::setEnumValue(uint64_t value)
{
    if (!checkNode(FEATURE_ENUM, "EnumNode", EAccess::kWrite))
        return false;
    GenApi::CEnumerationPtr view(m_pNode);
    return guarded(false, [this, &view, value] {
        const std::string name = text(m_pNode->GetName());
        if (!isValueVisible(m_pNode, lockCamera(), value)) {
            Detail::reportNodef(kRefused, false, "value:[%lu] is invisibility. paramName:[%s]",
                                static_cast<unsigned long>(value), name.c_str());
            return false;
        }
        if (!view.IsValid()) {
            reportNoView(m_pNode);
            return false;
        }
        const uint64_t start = Infra::CTime::getCurrentMicroSecond();
        view->SetIntValue(static_cast<int64_t>(value), true);
        logWrite(start, "%lu", static_cast<unsigned long>(value));
        return true;
    });
}

// Every entry takes part, listed or not: a symbol that is not listed may still be written.
bool CInternalParameterNode::Impl::setEnumValueBySymbol(const Infra::CString& symbol)
{
    if (!checkNode(FEATURE_ENUM, "EnumNode", EAccess::kWrite))
        return false;
    const std::string wanted = text(symbol);
    bool found = false;
    uint64_t value = 0;
    const bool read = guarded(false, [this, &wanted, &found, &value] {
        GenApi::CEnumerationPtr view(m_pNode);
        GenApi::node_vector entries;
        view->GetEntries(entries);
        const std::string feature = text(m_pNode->GetName());
        for (GenApi::INode* entry : entries) {
            if (entrySymbol(entry, feature) == wanted) {
                value = static_cast<uint64_t>(GenApi::CEnumEntryPtr(entry)->GetValue());
                found = true;
                break;
            }
        }
        return true;
    });
    // no entry with that symbol: nothing recorded, the last error stays the caller's
    return read && found && setEnumValue(value);
}

bool CInternalParameterNode::Impl::getEnumEntry(Infra::TVector<SEnumEntry>& entries) const
{
    if (!checkNode(FEATURE_ENUM, "EnumNode", EAccess::kNone))
        return false;
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera();
    if (!camera) {
        Detail::reportNode(kRefused, "cameralSptr is NULL");
        return false;
    }
    return guarded(false, [this, &entries] {
        GenApi::CEnumerationPtr view(m_pNode);
        GenApi::node_vector nodes;
        view->GetEntries(nodes);
        const std::string feature = text(m_pNode->GetName());
        for (GenApi::INode* entry : nodes) {
            if (!isEntryListed(entry))
                continue;
            SEnumEntry record;
            record.value = static_cast<uint64_t>(GenApi::CEnumEntryPtr(entry)->GetValue());
            copyField(record.symbol, sizeof(record.symbol), entrySymbol(entry, feature));
            copyField(record.text, sizeof(record.text), text(entry->GetDescription()));
            entries.push_back(record);
        }
        return true;
    });
}

bool CInternalParameterNode::Impl::getEnumSymbolByValue(uint64_t value, Infra::CString& symbol) const
{
    EntryList entries;
    if (!getEnumEntry(entries))
        return false;
    const SEnumEntry* found = findEntry(entries, value);
    if (found == nullptr)
        return false;
    symbol = found->symbol;
    return true;
}

bool CInternalParameterNode::Impl::getEnumValueBySymbol(Infra::CString symbol, uint64_t& value) const
{
    EntryList entries;
    if (!getEnumEntry(entries))
        return false;
    const std::string wanted = text(symbol);
    for (const SEnumEntry& entry : entries) {
        if (wanted == entry.symbol) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

bool CInternalParameterNode::Impl::getEnumValueSymbol(std::string& symbol) const
{
    uint64_t value = 0;
    EntryList entries;
    if (!getEnumValue(value) || !getEnumEntry(entries))
        return false;
    const SEnumEntry* found = findEntry(entries, value);
    if (found == nullptr)
        return false;
    symbol = found->symbol;
    return true;
}

// A category appends its implemented features, sub-categories included; any other node empties the
// list, so that a walk asks every child and stops at the leaves.
bool CInternalParameterNode::Impl::getChildren(NodeList& children) const
{
    if (!hasNode(m_pNode))
        return false;
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera();
    if (!camera)
        return false;
    if (getType() != FEATURE_GROUP) {
        children.clear();
        return true;
    }
    GenApi::FeatureList_t features;
    // what GenApi handed over before failing is still walked
    guarded(false, [this, &features] {
        GenApi::CCategoryPtr(m_pNode)->GetFeatures(features);
        return true;
    });
    std::vector<std::string> names;
    for (GenApi::IValue* feature : features) {
        // a feature that fails is left out, the others still count
        guarded(false, [feature, &names] {
            if (feature->GetAccessMode() != GenApi::NI)
                names.push_back(text(feature->GetNode()->GetName()));
            return true;
        });
    }
    appendNodes(camera, names, children);
    return true;
}

bool CInternalParameterNode::Impl::getParent(NodeList& parents) const
{
    if (!hasNode(m_pNode))
        return false;
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera();
    if (!camera)
        return false;
    std::vector<std::string> names;
    const bool read = guarded(false, [this, &names] {
        GenApi::node_vector nodes;
        m_pNode->GetParents(nodes);
        for (GenApi::INode* parent : nodes)
            names.push_back(text(parent->GetName()));
        return true;
    });
    if (!read)
        return false;
    appendNodes(camera, names, parents);
    return true;
}

bool CInternalParameterNode::Impl::getSelectorsName(Infra::TVector<Infra::CString>& names) const
{
    if (!hasNode(m_pNode))
        return false;
    return guarded(false, [this, &names] {
        GenApi::FeatureList_t selecting;
        GenApi::CSelectorPtr(m_pNode)->GetSelectingFeatures(selecting);
        for (GenApi::IValue* feature : selecting)
            names.push_back(Infra::CString(text(feature->GetNode()->GetName()).c_str()));
        return true;
    });
}

CInternalParameterNode::ERepresent CInternalParameterNode::Impl::getRepresentation() const
{
    if (!hasNode(m_pNode))
        return _UndefinedRepresentation;
    return guarded(_UndefinedRepresentation, [this] {
        const std::string name = text(m_pNode->GetName());
        ERepresent represent = _UndefinedRepresentation;
        if (getType() == FEATURE_INT) {
            GenApi::CIntegerPtr view(m_pNode);
            if (!view.IsValid()) {
                reportNoView(m_pNode);
                return _UndefinedRepresentation;
            }
            represent = static_cast<ERepresent>(view->GetRepresentation());
        } else if (getType() == FEATURE_FLOAT) {
            GenApi::CFloatPtr view(m_pNode);
            if (!view.IsValid()) {
                reportNoView(m_pNode);
                return _UndefinedRepresentation;
            }
            represent = static_cast<ERepresent>(view->GetRepresentation());
        } else {
            Infra::CString typeName = getFeatureTypeName(getType());
            KXLOG_TRACE("unmatched feature type. paramName:[%s], paramType:[%s]", name.c_str(), typeName.c_str());
            return _UndefinedRepresentation;
        }
        return specConvertForERepresentation(Infra::CString(name.c_str()), represent);
    });
}

// False when the value could not be read, and for nodes without a value text, so that a caller
// storing the text never stores a default in place of the device's value.
bool CInternalParameterNode::Impl::getValueAsString(Infra::CString& text) const
{
    if (!hasNode(m_pNode))
        return false;
    char printed[kValueTextBytes] = {};
    switch (getType()) {
    case FEATURE_INT: {
        int64_t value = 0;
        if (!getIntValue(value))
            return false;
        std::snprintf(printed, sizeof(printed), "%ld", static_cast<long>(value));
        break;
    }
    case FEATURE_FLOAT: {
        double value = 0.0;
        if (!getFloatValue(value))
            return false;
        std::snprintf(printed, sizeof(printed), "%.5lf", value);
        break;
    }
    case FEATURE_ENUM: {
        std::string symbol;
        if (!getEnumValueSymbol(symbol))
            return false;
        std::snprintf(printed, sizeof(printed), "%s", symbol.c_str());
        break;
    }
    case FEATURE_BOOL: {
        bool value = false;
        if (!getBoolValue(value))
            return false;
        std::snprintf(printed, sizeof(printed), "%s", value ? "True" : "False");
        break;
    }
    case FEATURE_STRING:
        return getStringValue(text);
    default:
        text = Infra::CString();
        return false;
    }
    text = printed;
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
