/*
 * Implements what the node kinds share: properties, links to other nodes, access mode, callbacks
 * and the walk over dependent nodes. Parsing stores links by name, and resolve then turns them
 * into node pointers or marks the node defective, so the queries make sense only after it. The
 * read and write helpers convert between the number kinds, and each hop to another node's value
 * counts against the map's depth guard. Access modes are computed from the condition links and
 * kept per node until they are no longer known. Functions ending in Locked rely on the caller
 * holding the map's lock.
 */
#include "GenApi/Src/Node.h"

#include <algorithm>
#include <unordered_set>

#include "GenApi/GCException.h"
#include "GenApi/NodeCallback.h"
#include "GenApi/Src/CallbackRegistry.h"
#include "GenApi/Src/Formula.h"
#include "GenApi/Src/PropertyText.h"

namespace GenApi_3_0::Detail {

namespace {

const SWord<EVisibility> kVisibilities[] = {
    {"Beginner", Beginner}, {"Expert", Expert}, {"Guru", Guru}, {"Invisible", Invisible}};
const SWord<EAccessMode> kAccessModes[] = {{"RO", RO}, {"WO", WO}, {"RW", RW}, {"NA", NA}, {"NI", NI}};
const SWord<bool> kYesNo[] = {{"Yes", true}, {"No", false}};

void requireResolved(const SLink& link)
{
    if (link.node == nullptr)
        throw LOGICAL_ERROR_EXCEPTION("link to '%s' is not resolved", link.name.c_str());
}

// Taking writing away from WO leaves nothing, hence NA. RO, NA and NI have no write to lose.
EAccessMode withoutWrite(EAccessMode mode)
{
    if (mode == RW)
        return RO;
    if (mode == WO)
        return NA;
    return mode;
}

// An imposed mode can only narrow the node's own mode, never widen it. RO with WO imposed leaves
// no common access and gives NA, while imposing RW changes nothing. NI outranks NA, so a node that
// is not implemented stays so.
EAccessMode imposed(EAccessMode mode, EAccessMode imposedMode)
{
    switch (imposedMode) {
    case RO:
        return withoutWrite(mode);
    case WO:
        return mode == RW ? WO : (mode == RO ? NA : mode);
    case NA:
        return (mode == NI) ? NI : NA;
    case NI:
        return NI;
    default:
        return mode;
    }
}

}  // namespace

// Reads a node of any numeric kind as an integer: enumerations give their integer value, booleans
// 1 or 0, and floats are rounded.
int64_t readInt(const SLink& link, bool verify, bool ignoreCache)
{
    requireResolved(link);
    CNodeMap::CDepthGuard guard(link.node->map());
    if (link.asInteger() != nullptr)
        return link.asInteger()->GetValue(verify, ignoreCache);
    if (link.asEnumeration() != nullptr)
        return link.asEnumeration()->GetIntValue(verify, ignoreCache);
    if (link.asBoolean() != nullptr)
        return link.asBoolean()->GetValue(verify, ignoreCache) ? 1 : 0;
    if (link.asFloat() != nullptr) {
        bool nan = false;
        const int64_t value = FormulaMath::roundToInt64(link.asFloat()->GetValue(verify, ignoreCache), nan);
        // NaN has no integer counterpart, so it is reported rather than passed on as some number.
        if (nan)
            throw GENERIC_EXCEPTION("Node '%s' reads as not a number", link.name.c_str());
        return value;
    }
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' has no numeric value", link.name.c_str());
}

double readFloat(const SLink& link, bool verify, bool ignoreCache)
{
    requireResolved(link);
    // The guard is taken in this branch only, because readInt takes its own and the hop would
    // otherwise count twice.
    if (link.asFloat() != nullptr) {
        CNodeMap::CDepthGuard guard(link.node->map());
        return link.asFloat()->GetValue(verify, ignoreCache);
    }
    // Integers beyond 2^53 can lose their low digits here: 9007199254740993 becomes
    // 9007199254740992.
    return static_cast<double>(readInt(link, verify, ignoreCache));
}

// The counterpart of readInt, trying the kinds in the same order. A boolean takes any nonzero
// value as true, so a written 2 is passed on as true and not as a number.
void writeInt(const SLink& link, int64_t value, bool verify)
{
    requireResolved(link);
    CNodeMap::CDepthGuard guard(link.node->map());
    if (link.asInteger() != nullptr)
        link.asInteger()->SetValue(value, verify);
    else if (link.asEnumeration() != nullptr)
        link.asEnumeration()->SetIntValue(value, verify);
    else if (link.asBoolean() != nullptr)
        link.asBoolean()->SetValue(value != 0, verify);
    else if (link.asFloat() != nullptr)
        link.asFloat()->SetValue(static_cast<double>(value), verify);
    else
        throw LOGICAL_ERROR_EXCEPTION("Node '%s' has no numeric value", link.name.c_str());
}

void writeFloat(const SLink& link, double value, bool verify)
{
    requireResolved(link);
    if (link.asFloat() != nullptr) {
        CNodeMap::CDepthGuard guard(link.node->map());
        link.asFloat()->SetValue(value, verify);
        return;
    }
    // The value is rounded and checked before writeInt runs, so NaN is refused without touching
    // the target.
    bool nan = false;
    const int64_t rounded = FormulaMath::roundToInt64(value, nan);
    if (nan)
        throw INVALID_ARGUMENT_EXCEPTION("Node '%s' cannot take a value that is not a number", link.name.c_str());
    writeInt(link, rounded, verify);
}

EAccessMode linkAccess(const SLink& link)
{
    requireResolved(link);
    // A known mode is answered without a guard since nothing further is visited. Only computing it
    // can lead on through more links.
    if (link.node->accessModeKnown())
        return link.node->accessModeLocked();
    CNodeMap::CDepthGuard guard(link.node->map());
    return link.node->accessModeLocked();
}

// An unresolved link counts as unreadable here, whereas linkAccess throws for it.
bool linkReadable(const SLink& link)
{
    return link.node != nullptr && IsReadable(linkAccess(link));
}

// Reads a condition node as true or false, with the caller choosing what an unanswerable one
// means. A condition that is merely unreadable does not itself count as uncertain, so a mode based
// on it may be kept; a read that throws does count, and the mode is then computed again next time.
bool linkCondition(const SLink& link, bool whenUnknown)
{
    try {
        if (!IsReadable(linkAccess(link)))
            return whenUnknown;
        return readInt(link, false, false) != 0;
    } catch (const GenICam::GenericException&) {
        // a device that failed once may answer the next time: not an answer to keep
        link.node->map().noteUncertain();
        return whenUnknown;
    }
}

CNodeImpl::CNodeImpl(CNodeMap& map, std::string name, ENameSpace nameSpace)
    : m_map(map)
    , m_name(std::move(name))
    , m_nameSpace(nameSpace)
{}

CNodeImpl::~CNodeImpl() = default;

// Link properties store just the name, to be looked up in resolve. Returning false tells the
// caller that the tag was not used here.
bool CNodeImpl::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    const CPropertyText text(property);
    if (tag == "ToolTip") {
        m_toolTip = text.take();
    } else if (tag == "Description") {
        m_description = text.take();
    } else if (tag == "DisplayName") {
        m_displayName = text.take();
    } else if (tag == "Visibility") {
        if (!parseWord(text, kVisibilities, m_visibility))
            badProperty(tag, text);
    } else if (tag == "pIsImplemented") {
        m_isImplemented.name = text.take();
    } else if (tag == "pIsAvailable") {
        m_isAvailable.name = text.take();
    } else if (tag == "pIsLocked") {
        m_isLocked.name = text.take();
    } else if (tag == "pError") {
        m_error.name = text.take();
    } else if (tag == "pAlias") {
        m_alias.name = text.take();
    } else if (tag == "pCastAlias") {
        m_castAlias.name = text.take();
    } else if (tag == "pSelected") {
        // pSelected and pInvalidator may occur repeatedly and add up, while a repeated single link
        // such as pIsLocked replaces the earlier name.
        m_selected.push_back(SLink{text.take()});
    } else if (tag == "pInvalidator") {
        m_invalidators.push_back(SLink{text.take()});
    } else if (tag == "ImposedAccessMode") {
        // The flag is set only for a word that parsed, so a bad one imposes no mode and makes the
        // node defective instead.
        m_hasImposed = parseWord(text, kAccessModes, m_imposed);
        if (!m_hasImposed)
            badProperty(tag, text);
    } else if (tag == "Streamable") {
        if (!parseWord(text, kYesNo, m_streamable))
            badProperty(tag, text);
    } else if (tag == "PollingTime") {
        if (!parseInt64(text, m_pollingTime) || m_pollingTime < 0)
            badProperty(tag, text);
    } else if (tag == "EventID") {
        m_eventId = text.take();
    } else {
        // Extension, DocuURL, IsDeprecated, Comment and what later schemas add carry nothing this
        // layer acts on
        return false;
    }
    return true;
}

// Condition and error links have to lead to a node with a numeric value; a missing or unsuitable
// one makes this node defective.
void CNodeImpl::resolve()
{
    if (m_isImplemented.isSet())
        resolveLink(m_isImplemented, ELinkNeed::kNumber);
    if (m_isAvailable.isSet())
        resolveLink(m_isAvailable, ELinkNeed::kNumber);
    if (m_isLocked.isSet())
        resolveLink(m_isLocked, ELinkNeed::kNumber);
    if (m_error.isSet())
        resolveLink(m_error, ELinkNeed::kNumber);
    // aliases, selected features and invalidators that name no node are left out rather than
    // making the node unusable: they describe relations, not its value
    for (SLink* link : {&m_alias, &m_castAlias}) {
        if (link->isSet())
            link->node = m_map.find(link->name);
    }
    for (std::vector<SLink>* links : {&m_selected, &m_invalidators}) {
        for (SLink& link : *links)
            link.node = m_map.find(link.name);
        // Dropping the links without a node lets GetChildren and GetSelectedFeatures pass on the
        // pointers without checking them.
        links->erase(std::remove_if(links->begin(), links->end(), [](const SLink& l) { return l.node == nullptr; }),
                     links->end());
    }
    // This appends, so resolve must run only once per node or the entries double.
    for (const SLink& link : m_selected)
        m_selectedNodes.push_back(link.node);
}

// Adds the condition and error nodes to the value links. Code that cares about the value alone,
// such as GetCachingMode, calls collectValueLinks directly, so a condition node does not affect
// it.
void CNodeImpl::collectLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const
{
    for (const SLink* link : {&m_isImplemented, &m_isAvailable, &m_isLocked, &m_error}) {
        if (link->node != nullptr)
            reading.push_back(link->node);
    }
    collectValueLinks(reading, writing);
}

// A node kind without inputs keeps this empty version. The defaults then report WriteThrough as
// its caching mode and an invalid value cache.
void CNodeImpl::collectValueLinks(std::vector<CNodeImpl*>&, std::vector<CNodeImpl*>&) const
{}

// Keeps the first reason, as later ones are often consequences of it. An empty reason is replaced
// because an empty m_defect means that the node is usable.
void CNodeImpl::markDefective(const std::string& why)
{
    if (m_defect.empty())
        m_defect = why.empty() ? std::string("unusable definition") : why;
}

void CNodeImpl::resolveLink(SLink& link, ELinkNeed need)
{
    link.node = m_map.find(link.name);
    if (link.node == nullptr) {
        markDefective("refers to the missing node '" + link.name + "'");
        return;
    }
    bool fits = true;
    switch (need) {
    case ELinkNeed::kAnyNode:
        break;
    case ELinkNeed::kNumber:
        fits = link.asInteger() != nullptr || link.asFloat() != nullptr || link.asBoolean() != nullptr ||
               link.asEnumeration() != nullptr;
        break;
    case ELinkNeed::kString:
        fits = link.asString() != nullptr;
        break;
    case ELinkNeed::kPort:
        fits = link.node->views().port != nullptr;
        break;
    }
    if (!fits) {
        markDefective("refers to '" + link.name + "', which is not of the kind needed");
        // Clearing the pointer makes an unsuitable node look like a missing one, so later null
        // checks cover both cases.
        link.node = nullptr;
    }
}

void CNodeImpl::badProperty(std::string_view tag, const std::string& text)
{
    // The value is cut to 64 characters to keep the message short.
    markDefective("property " + std::string(tag) + " has the bad value '" + text.substr(0, 64) + "'");
}

gcstring CNodeImpl::GetName(bool FullQualified) const
{
    if (!FullQualified)
        return gcstring(m_name);
    return gcstring((m_nameSpace == Standard ? "Std::" : "Cust::") + m_name);
}

// The order from best to worst is WriteThrough, WriteAround, NoCache. Inputs of WriteThrough and
// WriteAround give WriteAround, and a single NoCache input settles the answer at once.
ECachingMode CNodeImpl::GetCachingMode() const
{
    CNodeMap::CLock lock(m_map);
    // a computed node caches nothing itself: it is as cachable as the worst of what it reads
    std::vector<CNodeImpl*> reading;
    std::vector<CNodeImpl*> writing;
    collectValueLinks(reading, writing);
    ECachingMode mode = WriteThrough;
    for (const CNodeImpl* child : reading) {
        CNodeMap::CDepthGuard guard(m_map);
        const ECachingMode childMode = child->GetCachingMode();
        if (childMode == NoCache)
            return NoCache;
        if (childMode == WriteAround)
            mode = WriteAround;
    }
    return mode;
}

EAccessMode CNodeImpl::GetAccessMode() const
{
    CNodeMap::CLock lock(m_map);
    return accessModeLocked();
}

// Answers from the stored mode when there is one. Otherwise it compares the map's count of
// uncertain answers before and after computing: if a condition read fails along the way, say
// moving the count from 4 to 5, the mode is returned but not stored, so the next call tries again.
EAccessMode CNodeImpl::accessModeLocked() const
{
    if (m_accessKnown)
        return m_access;
    const uint64_t uncertain = m_map.uncertainCount();
    const EAccessMode mode = computeAccessMode();
    if (m_map.uncertainCount() == uncertain) {
        m_access = mode;
        m_accessKnown = true;
    }
    return mode;
}

// The checks run from the strongest to the weakest: a defect or a missing implementation gives NI,
// unavailability NA, and only then do the node's own mode, its lock and the imposed mode count. An
// RW node that is locked becomes RO, and with WO imposed on top it ends as NA.
EAccessMode CNodeImpl::computeAccessMode() const
{
    if (!m_defect.empty())
        return NI;
    // a condition that cannot be evaluated counts the way that lets nothing through
    if (m_isImplemented.node != nullptr && !linkCondition(m_isImplemented, false))
        return NI;
    if (m_isAvailable.node != nullptr && !linkCondition(m_isAvailable, false))
        return NA;
    EAccessMode mode = ownAccessMode();
    if (mode == NI || mode == NA)
        return mode;
    // An unknown lock state counts as locked, so a failing condition blocks writing but not
    // reading.
    if (m_isLocked.node != nullptr && linkCondition(m_isLocked, true))
        mode = withoutWrite(mode);
    if (m_hasImposed)
        mode = imposed(mode, m_imposed);
    return mode;
}

// Appends to Children without clearing it. The two transitive types follow reading and writing
// links, not invalidators or selected features.
void CNodeImpl::GetChildren(node_vector& Children, ELinkType LinkType) const
{
    std::vector<CNodeImpl*> reading;
    std::vector<CNodeImpl*> writing;
    collectLinks(reading, writing);
    switch (LinkType) {
    case ctReadingChildren:
        Children.insert(Children.end(), reading.begin(), reading.end());
        break;
    case ctWritingChildren:
        Children.insert(Children.end(), writing.begin(), writing.end());
        break;
    case ctInvalidators:
        for (const SLink& link : m_invalidators)
            Children.push_back(link.node);
        break;
    case ctAllDependingNodes:
    case ctAllTerminalNodes: {
        // everything reachable; for terminals only what has no further links
        std::unordered_set<const CNodeImpl*> seen{this};
        std::vector<CNodeImpl*> pending(reading.begin(), reading.end());
        pending.insert(pending.end(), writing.begin(), writing.end());
        while (!pending.empty()) {
            CNodeImpl* node = pending.back();
            pending.pop_back();
            // A node reached by several paths can wait in the list more than once; it is handled
            // the first time only, which also ends cycles.
            if (!seen.insert(node).second)
                continue;
            std::vector<CNodeImpl*> below;
            // The same vector serves for both directions because the distinction does not matter
            // here.
            node->collectLinks(below, below);
            if (LinkType == ctAllDependingNodes || below.empty())
                Children.push_back(node);
            pending.insert(pending.end(), below.begin(), below.end());
        }
        break;
    }
    }
}

void CNodeImpl::GetParents(node_vector& Parents, ELinkType) const
{
    Parents.insert(Parents.end(), m_parents.begin(), m_parents.end());
}

void CNodeImpl::InvalidateNode()
{
    m_map.invalidateTree(this);
}

// Takes ownership of the callback, which is released through its Destroy rather than by delete.
// Ownership starts before the registry is called, so Destroy also runs if registering throws. A
// null pointer is refused first.
CallbackHandleType CNodeImpl::RegisterCallback(CNodeCallback* pCallback)
{
    if (pCallback == nullptr)
        throw INVALID_ARGUMENT_EXCEPTION("Node '%s': null callback", m_name.c_str());
    std::shared_ptr<CNodeCallback> owned(pCallback, [](CNodeCallback* callback) { callback->Destroy(); });
    CNodeMap::CLock lock(m_map);
    const CallbackHandleType handle = CCallbackRegistry::instance().add(&m_map, this);
    m_callbacks.emplace_back(handle, std::move(owned));
    return handle;
}

bool CNodeImpl::DeregisterCallback(CallbackHandleType hCallback)
{
    // Declared before the lock so that it is destroyed after it: if this is the last reference,
    // Destroy runs once this function has let go of the map.
    std::shared_ptr<CNodeCallback> doomed;
    CNodeMap::CLock lock(m_map);
    const auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                                 [hCallback](const auto& entry) { return entry.first == hCallback; });
    if (it == m_callbacks.end())
        return false;
    doomed = std::move(it->second);
    m_callbacks.erase(it);
    CCallbackRegistry::instance().remove(hCallback);
    return true;
}

gcstring CNodeImpl::ToString(bool, bool)
{
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' has no value to give as text", m_name.c_str());
}

void CNodeImpl::FromString(const gcstring&, bool)
{
    throw LOGICAL_ERROR_EXCEPTION("Node '%s' has no value to set from text", m_name.c_str());
}

// A computed value is as valid as its inputs, so one invalid input is enough for false. Without
// inputs there is nothing to vouch for a cached value, and the answer is false as well.
bool CNodeImpl::IsValueCacheValid() const
{
    CNodeMap::CLock lock(m_map);
    std::vector<CNodeImpl*> reading;
    std::vector<CNodeImpl*> writing;
    collectValueLinks(reading, writing);
    if (reading.empty())
        return false;
    for (const CNodeImpl* child : reading) {
        CNodeMap::CDepthGuard guard(m_map);
        if (!child->IsValueCacheValid())
            return false;
    }
    return true;
}

void CNodeImpl::GetSelectedFeatures(FeatureList_t& Features) const
{
    for (const SLink& link : m_selected)
        Features.push_back(link.node);
}

void CNodeImpl::GetSelectingFeatures(FeatureList_t& Features) const
{
    Features.insert(Features.end(), m_selecting.begin(), m_selecting.end());
}

// Throws unless the node can be read now, naming the defect if there is one, since that explains
// more than the access mode.
void CNodeImpl::requireReadable() const
{
    if (!IsReadable(accessModeLocked())) {
        if (!m_defect.empty())
            throw ACCESS_EXCEPTION("Node '%s' is unusable: %s", m_name.c_str(), m_defect.c_str());
        throw ACCESS_EXCEPTION("Node '%s' is not readable", m_name.c_str());
    }
}

void CNodeImpl::requireWritable() const
{
    if (!IsWritable(accessModeLocked())) {
        if (!m_defect.empty())
            throw ACCESS_EXCEPTION("Node '%s' is unusable: %s", m_name.c_str(), m_defect.c_str());
        throw ACCESS_EXCEPTION("Node '%s' is not writable", m_name.c_str());
    }
}

// To be called after a value has been written. The map is told of the change first, so it knows of
// it even if the error check throws. An exception from here does not mean that the write was
// undone.
void CNodeImpl::written()
{
    m_map.changed(this, false);
    if (m_error.node != nullptr && IsReadable(linkAccess(m_error))) {
        // The cache is bypassed because a stored code could date from before this write. Zero
        // means no error.
        const int64_t code = readInt(m_error, false, true);
        if (code != 0) {
            std::string what = std::to_string(code);
            if (m_error.asEnumeration() != nullptr) {
                // An enumeration gives the entry's symbolic name for the message; a code without
                // an entry is shown as its number.
                if (IEnumEntry* entry = m_error.asEnumeration()->GetEntry(code))
                    what = entry->GetSymbolic().c_str();
            }
            throw GENERIC_EXCEPTION("Node '%s' reports the error %s", m_name.c_str(), what.c_str());
        }
    }
}

}  // namespace GenApi_3_0::Detail
