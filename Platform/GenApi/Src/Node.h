// CNodeImpl: what every node of a node map shares (names, texts, access rules, links, callbacks),
// and SLink, a reference by name to another node with the typed views it offers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "GenApi/Interfaces.h"
#include "GenApi/Src/NodeMap.h"

namespace GenApi_3_0::Detail {

class CCategoryNode;
class CEnumerationNode;
class CNodeImpl;
class CPortNode;
class CRegisterNode;

// What a node offers, fixed by its kind when the loader makes it, so that links and the map's lists
// need no casts.
struct SNodeViews
{
    IInteger* integer = nullptr;
    IFloat* floating = nullptr;
    IBoolean* boolean = nullptr;
    IEnumeration* enumeration = nullptr;
    IString* string = nullptr;
    IPort* port = nullptr;
    CRegisterNode* registerNode = nullptr;
    CPortNode* portNode = nullptr;
    CEnumerationNode* enumerationNode = nullptr;
    CCategoryNode* categoryNode = nullptr;
};

// A p-property: the name as written, and after resolution the node, with its views.
struct SLink
{
    std::string name;
    CNodeImpl* node = nullptr;

    bool isSet() const { return !name.empty(); }
    bool resolved() const { return node != nullptr; }
    IInteger* asInteger() const;
    IFloat* asFloat() const;
    IBoolean* asBoolean() const;
    IEnumeration* asEnumeration() const;
    IString* asString() const;
};

// What a link must offer to resolve.
enum class ELinkNeed
{
    kAnyNode,
    kNumber,  // integer, float, boolean or enumeration
    kString,
    kPort
};

// Reading and writing through links; each call is one hop of the depth guard. A link that did not
// resolve throws.
int64_t readInt(const SLink& link, bool verify, bool ignoreCache);
double readFloat(const SLink& link, bool verify, bool ignoreCache);
void writeInt(const SLink& link, int64_t value, bool verify);
void writeFloat(const SLink& link, double value, bool verify);
// Under the map's lock, as every evaluation runs.
EAccessMode linkAccess(const SLink& link);
// True when the link resolved and its node can be read now.
bool linkReadable(const SLink& link);
// A pIsImplemented, pIsAvailable or pIsLocked test: true when the node reads as non-zero. A test
// that cannot be evaluated now (the node cannot be read, or its value fails: a node it needs is not
// readable, a formula divides by zero) gives whenUnknown, the answer on the safe side for the test.
bool linkCondition(const SLink& link, bool whenUnknown);

class CNodeImpl : public virtual INode, public virtual IValue, public virtual ISelector
{
public:
    CNodeImpl(CNodeMap& map, std::string name, ENameSpace nameSpace);
    ~CNodeImpl() override;

    const std::string& name() const { return m_name; }
    CNodeMap& map() const { return m_map; }

    // --- loading, in this order: parseProperty for each property element, resolve, then the node
    // map's finish (cycles, reverse links).
    // False when the element is not a property this node knows (it is ignored then).
    virtual bool parseProperty(std::string_view tag, const pugi::xml_node& property);
    virtual void resolve();
    // The nodes that reading this node's value or state follows, and those a write follows: the
    // common state links and collectValueLinks.
    void collectLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const;
    // The links of the node's value alone.
    virtual void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const;
    // Makes the node unusable: NI, every value access throws. The first reason is kept.
    void markDefective(const std::string& why);
    // Resolves a link by name; a name that is missing or lacks what is needed makes the node defective.
    void resolveLink(SLink& link, ELinkNeed need);
    bool defective() const { return !m_defect.empty(); }
    const SNodeViews& views() const { return m_views; }
    void setViews(const SNodeViews& views) { m_views = views; }
    // The node's place in the map's list, for walks over the whole map.
    size_t index() const { return m_index; }
    void setIndex(size_t index) { m_index = index; }
    const std::string& defect() const { return m_defect; }
    void reserveParents(size_t count) { m_parents.reserve(count); }
    void addParent(CNodeImpl* parent) { m_parents.push_back(parent); }
    void addInvalidated(CNodeImpl* node) { m_invalidates.push_back(node); }
    void addSelecting(CNodeImpl* node) { m_selecting.push_back(node); }
    void setFeature() { m_isFeature = true; }
    const std::vector<SLink>& invalidators() const { return m_invalidators; }
    const std::vector<SLink>& selected() const { return m_selected; }
    // The graph after loading, for change propagation: the nodes that read or write through this one,
    // those naming it as pInvalidator, and those it selects.
    const std::vector<CNodeImpl*>& parents() const { return m_parents; }
    const std::vector<CNodeImpl*>& invalidatedNodes() const { return m_invalidates; }
    const std::vector<CNodeImpl*>& selectedNodes() const { return m_selectedNodes; }
    // Under the map's lock: the callbacks registered on this node, in registration order.
    void appendCallbacks(std::vector<std::shared_ptr<CNodeCallback>>& out) const
    {
        for (const auto& entry : m_callbacks)
            out.push_back(entry.second);
    }
    // What the map's walks over the graph leave on a node, so that a walk needs no set of its own.
    struct SWalkMarks
    {
        uint64_t seen = 0;     // the change walk that reached the node last
        uint64_t below = 0;    // the invalidation walk that reached the node last
        uint64_t access = 0;   // the access walk that reached the node last
        bool changed = false;  // waits for its callbacks
    };
    SWalkMarks& walkMarks() { return m_walkMarks; }  // guarded by the map's lock

    // Drops this node's own cached value; only registers keep one. True when there was one.
    virtual bool dropCache() { return false; }
    // Drops the access mode kept since it was last computed; the map's walks call it for every node
    // whose mode may depend on what changed. Under the map's lock.
    void dropAccessMode() { m_accessKnown = false; }
    bool accessModeKnown() const { return m_accessKnown; }
    // GetAccessMode with the map's lock held: the kept mode, or a new one (kept unless something it
    // was computed from may change unseen, see CNodeMap::noteUncertain).
    EAccessMode accessModeLocked() const;

    // --- INode
    gcstring GetName(bool FullQualified = false) const override;
    ENameSpace GetNameSpace() const override { return m_nameSpace; }
    EVisibility GetVisibility() const override { return m_visibility; }
    ECachingMode GetCachingMode() const override;
    bool IsCachable() const override { return GetCachingMode() != NoCache; }
    int64_t GetPollingTime() const override { return m_pollingTime; }
    gcstring GetToolTip() const override { return gcstring(m_toolTip); }
    gcstring GetDescription() const override { return gcstring(m_description); }
    gcstring GetDisplayName() const override { return gcstring(m_displayName.empty() ? m_name : m_displayName); }
    gcstring GetDeviceName() const override { return gcstring(m_map.deviceName()); }
    gcstring GetEventID() const override { return gcstring(m_eventId); }
    bool IsStreamable() const override { return m_streamable; }
    bool IsFeature() const override { return m_isFeature; }
    INodeMap* GetNodeMap() const override { return &m_map; }
    INode* GetAlias() const override { return m_alias.node; }
    INode* GetCastAlias() const override { return m_castAlias.node; }
    void GetChildren(node_vector& Children, ELinkType LinkType = ctReadingChildren) const override;
    void GetParents(node_vector& Parents, ELinkType LinkType = ctReadingChildren) const override;
    void InvalidateNode() override;
    CallbackHandleType RegisterCallback(CNodeCallback* pCallback) override;
    bool DeregisterCallback(CallbackHandleType hCallback) override;

    // Defective: NI. Then pIsImplemented (NI), pIsAvailable (NA), the node's own mode, pIsLocked
    // (takes the write away) and ImposedAccessMode. Kept until the map's change walks drop it.
    EAccessMode GetAccessMode() const final;

    // --- IValue (defaults for nodes without a value)
    INode* GetNode() override { return this; }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    bool IsValueCacheValid() const override;

    // --- ISelector
    bool IsSelector() const override { return !m_selected.empty(); }
    void GetSelectedFeatures(FeatureList_t& Features) const override;
    void GetSelectingFeatures(FeatureList_t& Features) const override;

protected:
    // GetAccessMode's rules, computed afresh.
    EAccessMode computeAccessMode() const;
    // The mode from the node's own definition and what it reads, before the common rules: NA when a
    // node its value needs (a variable, an index, an address or a length) cannot be read now, so
    // that a node that says it is readable reads without an access error.
    virtual EAccessMode ownAccessMode() const = 0;

    // Throw AccessException unless the node can be read or written now. Under the map's lock.
    void requireReadable() const;
    void requireWritable() const;
    // After a successful write: reports the change to the map (which invalidates what depends on this
    // node and marks it all for callbacks) and checks pError.
    void written();
    // Records that a property's text is not what its kind takes.
    void badProperty(std::string_view tag, const std::string& text);

    CNodeMap& m_map;

private:
    std::string m_name;
    ENameSpace m_nameSpace;
    EVisibility m_visibility = Beginner;
    std::string m_toolTip;
    std::string m_description;
    std::string m_displayName;
    std::string m_eventId;
    std::string m_defect;
    bool m_streamable = false;
    bool m_isFeature = false;
    bool m_hasImposed = false;
    EAccessMode m_imposed = RW;
    int64_t m_pollingTime = -1;
    SLink m_isImplemented;
    SLink m_isAvailable;
    SLink m_isLocked;
    SLink m_error;
    SLink m_alias;
    SLink m_castAlias;
    std::vector<SLink> m_selected;
    std::vector<SLink> m_invalidators;
    std::vector<CNodeImpl*> m_parents;
    std::vector<CNodeImpl*> m_invalidates;
    std::vector<CNodeImpl*> m_selecting;
    std::vector<CNodeImpl*> m_selectedNodes;
    // guarded by the map's lock
    std::vector<std::pair<CallbackHandleType, std::shared_ptr<CNodeCallback>>> m_callbacks;
    SWalkMarks m_walkMarks;
    mutable EAccessMode m_access = NI;
    mutable bool m_accessKnown = false;
    SNodeViews m_views;
    size_t m_index = 0;
};

inline IInteger* SLink::asInteger() const
{
    return node != nullptr ? node->views().integer : nullptr;
}
inline IFloat* SLink::asFloat() const
{
    return node != nullptr ? node->views().floating : nullptr;
}
inline IBoolean* SLink::asBoolean() const
{
    return node != nullptr ? node->views().boolean : nullptr;
}
inline IEnumeration* SLink::asEnumeration() const
{
    return node != nullptr ? node->views().enumeration : nullptr;
}
inline IString* SLink::asString() const
{
    return node != nullptr ? node->views().string : nullptr;
}

// For error texts.
inline const char* nameOf(const CNodeImpl& node)
{
    return node.name().c_str();
}

}  // namespace GenApi_3_0::Detail
