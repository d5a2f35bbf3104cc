/*
 * Builds the graph of nodes once after loading and from then on carries each change through it.
 * Nodes enter through add, then finish resolves their links, disables cycles and records the
 * reverse links that the change walks climb. A write or poll ends in changed, which drops stale
 * caches and access modes and queues nodes for callbacks; the outermost CLock fires that queue
 * when it is released. The walks share stamps on the nodes and scratch lists in the map, so they
 * must run under the lock.
 */
#include "GenApi/Src/NodeMap.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "GenApi/GCException.h"
#include "GenApi/NodeCallback.h"
#include "GenApi/Src/CallbackRegistry.h"
#include "GenApi/Src/EnumerationNodes.h"
#include "GenApi/Src/Node.h"
#include "GenApi/Src/RegisterNodes.h"
#include "GenApi/Src/StructureNodes.h"

namespace GenApi_3_0::Detail {

CNodeMap::CDepthGuard::CDepthGuard(const CNodeMap& map)
    : m_map(map)
{
    // The count is taken back before throwing because a constructor that throws gets no destructor
    // call. Without that, one evaluation that went too deep would shorten the limit for all later
    // ones.
    if (++m_map.m_depth > kMaxEvaluationDepth) {
        --m_map.m_depth;
        throw RUNTIME_EXCEPTION("evaluation goes deeper than %d nodes", kMaxEvaluationDepth);
    }
}

namespace {

// Rounds of callbacks that callbacks' own changes may start before the rest is dropped: a callback
// that writes the node it watches would otherwise never end.
constexpr int kMaxCallbackRounds = 16;

void runCallback(const std::shared_ptr<CNodeCallback>& callback, ECallbackType phase) noexcept
{
    // a client's failure must neither stop the other callbacks nor leave the lock's destructor
    try {
        (*callback)(phase);
    } catch (...) {
    }
}

}  // namespace

CNodeMap::CLock::CLock(const CNodeMap& map)
    : m_map(const_cast<CNodeMap&>(map))  // the lock's state is the map's mutable part
{
    // recursive: a thread that holds the lock only counts, as every read nests a few
    const std::thread::id self = std::this_thread::get_id();
    // A relaxed load is enough: only this thread stores its own id, so seeing it means the mutex
    // is already held here. Any other value, even an outdated one, leads to the mutex.
    if (m_map.m_owner.load(std::memory_order_relaxed) != self) {
        m_map.m_mutex.lock();
        m_map.m_owner.store(self, std::memory_order_relaxed);
    }
    // Only the outermost lock asks the ports for their modes, so nested reads pay nothing. A port
    // that locks the map while being asked finds the depth at 2 and does not start the check
    // again.
    if (++m_map.m_lockDepth == 1 && !m_map.m_portModes.empty())
        m_map.checkPortModes();
}

CNodeMap::CLock::~CLock()
{
    // Changes made under nested locks wait for the outermost one, so a node changed several times
    // in one operation is reported once, after all of them are in place.
    if (m_map.m_lockDepth == 1 && !m_map.m_firing && !m_map.m_changed.empty()) {
        const std::vector<std::shared_ptr<CNodeCallback>> outside = m_map.fireInsideLock();
        m_map.release();
        // These run with the mutex free, so a callback may wait for another thread that needs this
        // map. If one of them changes a node, its own lock collects and fires that change.
        for (const auto& callback : outside)
            runCallback(callback, cbPostOutsideLock);
        return;
    }
    m_map.release();
}

void CNodeMap::release()
{
    // The owner is cleared before the unlock; done after it, the store could wipe out the id that
    // the next thread has just written, and that thread would then block on its own mutex.
    if (--m_lockDepth == 0) {
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
}

// Runs the inside-lock callbacks at once and returns the others for the caller to run after
// release. Those add up over the rounds, so a node that changes again in a later round has its
// outside callbacks listed again.
std::vector<std::shared_ptr<CNodeCallback>> CNodeMap::fireInsideLock()
{
    std::vector<std::shared_ptr<CNodeCallback>> outside;
    m_firing = true;
    for (int round = 0; round < kMaxCallbackRounds && !m_changed.empty(); ++round) {
        // the two lists trade places, each keeping its room: a write allocates nothing here
        std::vector<CNodeImpl*>& batch = m_firingBatch;
        // The flags are cleared before any callback runs, so that a callback writing one of these
        // nodes can queue it for the next round.
        batch.clear();
        batch.swap(m_changed);
        // Holds shared pointers, so a callback that deregisters itself or another one neither
        // destroys an object still to be called nor disturbs this loop.
        std::vector<std::shared_ptr<CNodeCallback>> callbacks;
        for (CNodeImpl* node : batch) {
            node->walkMarks().changed = false;
            node->appendCallbacks(callbacks);
        }
        for (const auto& callback : callbacks) {
            if (callback->GetCallbackType() == cbPostInsideLock)
                runCallback(callback, cbPostInsideLock);
            else
                outside.push_back(callback);
        }
    }
    // Nodes left after the last round lose their flag along with their place in the queue; a flag
    // left set would keep markChanged from ever queuing them again.
    for (CNodeImpl* node : m_changed)
        node->walkMarks().changed = false;
    m_changed.clear();
    m_firing = false;
    return outside;
}

CNodeMap::CNodeMap(std::string deviceName)
    : m_deviceName(std::move(deviceName))
{}

CNodeMap::~CNodeMap()
{
    // Done in the destructor's body, while the members still exist.
    CCallbackRegistry::instance().removeMap(this);
}

void CNodeMap::reserve(size_t nodes)
{
    // Sizes the node list and the name table together. For 1000 nodes the table gets 2048 slots,
    // and add does not have to rebuild it on the way there.
    m_nodes.reserve(nodes);
    if (2 * nodes > m_byName.size())
        growNames(nodes);
}

void CNodeMap::growNames(size_t nodes)
{
    // The size is a power of two, so that masking with size - 1 replaces a division, and at least
    // twice the number of names: 20 names need 40 slots and get 64. With half the slots empty,
    // every probe ends.
    size_t size = 16;
    while (size < 2 * nodes)
        size *= 2;
    std::vector<SNameSlot> slots(size);
    for (const SNameSlot& slot : m_byName) {
        if (slot.node == nullptr)
            continue;
        // Slots are placed by their stored hash, so no name is hashed again, and without comparing
        // names, as add has already refused duplicates.
        size_t k = slot.hash & (size - 1);
        while (slots[k].node != nullptr)
            k = (k + 1) & (size - 1);
        slots[k] = slot;
    }
    m_byName.swap(slots);
}

// Takes ownership only on success; for a name already present it returns false and the caller
// still holds the node. The node's views must be set before, since the register and port lists are
// filled from them.
bool CNodeMap::add(std::unique_ptr<CNodeImpl>& node)
{
    // Eight names fill half of 16 slots; the ninth gives 18 > 16 and the table grows to 32 before
    // the probe starts.
    if (2 * (m_named + 1) > m_byName.size())
        growNames(m_named + 1);
    const std::string_view name = node->name();
    const size_t hash = std::hash<std::string_view>()(name);
    const size_t mask = m_byName.size() - 1;
    size_t k = hash & mask;
    for (; m_byName[k].node != nullptr; k = (k + 1) & mask) {
        if (m_byName[k].hash == hash && m_byName[k].name == name)
            return false;
    }
    m_byName[k] = SNameSlot{hash, name, node.get()};
    ++m_named;
    // The index is the node's position in m_nodes, which finish and breakCycles use in place of
    // pointers, so the list must not be reordered or shortened.
    node->setIndex(m_nodes.size());
    if (CRegisterNode* reg = node->views().registerNode)
        m_registers.push_back(reg);
    if (CPortNode* port = node->views().portNode)
        m_ports.push_back(port);
    m_nodes.push_back(std::move(node));
    return true;
}

const CFormula* CNodeMap::compiledFormula(const std::string& key) const
{
    // The pointer leads into the cache that finish empties, so it is good only while loading.
    const auto it = m_compiledFormulas.find(key);
    return it != m_compiledFormulas.end() ? &it->second : nullptr;
}

void CNodeMap::keepCompiledFormula(std::string key, const CFormula& formula)
{
    // A key already present keeps its first formula.
    m_compiledFormulas.emplace(std::move(key), formula);
}

CNodeImpl* CNodeMap::find(std::string_view name) const
{
    // With an empty table the mask below would wrap round to the largest size_t and the first
    // probe would read outside it.
    if (m_byName.empty())
        return nullptr;
    const size_t hash = std::hash<std::string_view>()(name);
    const size_t mask = m_byName.size() - 1;
    for (size_t k = hash & mask; m_byName[k].node != nullptr; k = (k + 1) & mask) {
        if (m_byName[k].hash == hash && m_byName[k].name == name)
            return m_byName[k].node;
    }
    return nullptr;
}

// Runs once, after the last add. All nodes resolve before any links are collected, because
// collecting needs the node pointers and not just the names.
void CNodeMap::finish()
{
    for (const auto& node : m_nodes)
        node->resolve();
    // Swapping with an empty map gives the memory back, where clear could keep the bucket array.
    std::unordered_map<std::string, CFormula>().swap(m_compiledFormulas);

    // the nodes each node reads or writes, once each: those of node k are children[first[k] ..
    // first[k + 1]), by index
    const size_t count = m_nodes.size();
    // If node 0 uses nodes 2 and 3 and node 1 uses none, first starts 0, 2, 2 and children starts
    // 2, 3. The parents counts only size the later reservations.
    std::vector<size_t> first(count + 1, 0);
    std::vector<size_t> children;
    children.reserve(count * 4);
    std::vector<size_t> parents(count, 0);
    std::vector<CNodeImpl*> reading;
    std::vector<CNodeImpl*> writing;
    for (size_t k = 0; k < count; ++k) {
        reading.clear();
        writing.clear();
        m_nodes[k]->collectLinks(reading, writing);
        reading.insert(reading.end(), writing.begin(), writing.end());
        // A node that is both read and written, or named twice, appears once after this, so it
        // gets this node as a parent only once.
        std::sort(reading.begin(), reading.end());
        reading.erase(std::unique(reading.begin(), reading.end()), reading.end());
        for (const CNodeImpl* child : reading) {
            children.push_back(child->index());
            ++parents[child->index()];
        }
        first[k + 1] = children.size();
        if (CEnumerationNode* enumeration = m_nodes[k]->views().enumerationNode) {
            for (const CEnumEntryNode* entry : enumeration->entries())
                ++parents[entry->index()];
        }
    }
    breakCycles(first, children);

    // The reverse links are added in a second pass, when the counts are complete, so each parent
    // list is allocated once at its final size.
    for (size_t k = 0; k < count; ++k)
        m_nodes[k]->reserveParents(parents[k]);
    for (size_t k = 0; k < count; ++k) {
        CNodeImpl* node = m_nodes[k].get();
        for (size_t e = first[k]; e < first[k + 1]; ++e)
            m_nodes[children[e]]->addParent(node);
        // These two relations stay out of the value links: they tell what a change touches, not
        // what a value is computed from, so they take no part in the search for cycles.
        for (const SLink& link : node->invalidators())
            link.node->addInvalidated(node);
        for (const SLink& link : node->selected())
            link.node->addSelecting(node);
        if (node->GetPollingTime() > 0)
            m_polled.push_back(node);
        // an entry's state (pIsAvailable, pIsImplemented) is part of its enumeration's; kept out of
        // the value links so that an entry reading its own enumeration is no cycle
        if (CEnumerationNode* enumeration = node->views().enumerationNode) {
            for (CEnumEntryNode* entry : enumeration->entries())
                entry->addParent(enumeration);
        }
    }

    // features: what the category Root reaches through pFeature
    std::unordered_set<CNodeImpl*> seen;
    // An explicit stack and the seen set let categories nest deeply, share features or even refer
    // back to each other. Without a node named Root, nothing is marked here.
    std::vector<CNodeImpl*> pending;
    if (CNodeImpl* root = find("Root"))
        pending.push_back(root);
    while (!pending.empty()) {
        CNodeImpl* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        node->setFeature();
        if (CCategoryNode* category = node->views().categoryNode)
            pending.insert(pending.end(), category->features().begin(), category->features().end());
    }
}

// Every node on a cycle of value links would evaluate forever: Tarjan's strongly connected
// components, iteratively (a description can hold long chains), mark them unusable.
void CNodeMap::breakCycles(const std::vector<size_t>& first, const std::vector<size_t>& edges)
{
    const size_t count = m_nodes.size();
    constexpr size_t kUnvisited = static_cast<size_t>(-1);
    // order is the visiting number of a node, low the smallest number known to be reachable from
    // it through nodes still on the stack. For edges 0 to 1, 1 to 2 and 2 to 1, low of node 2
    // becomes 1, so nodes 2 and 1 form a component while node 0, which only leads there, stays
    // usable.
    std::vector<size_t> order(count, kUnvisited);
    std::vector<size_t> low(count, 0);
    std::vector<bool> onStack(count, false);
    std::vector<size_t> stack;
    std::vector<std::pair<size_t, size_t>> frames;  // node, next edge
    std::vector<size_t> component;
    size_t counter = 0;
    for (size_t start = 0; start < count; ++start) {
        if (order[start] != kUnvisited)
            continue;
        frames.emplace_back(start, 0);
        order[start] = low[start] = counter++;
        stack.push_back(start);
        onStack[start] = true;
        while (!frames.empty()) {
            const size_t v = frames.back().first;
            size_t& next = frames.back().second;
            if (first[v] + next < first[v + 1]) {
                // The edge position is advanced before emplace_back below, which may move the
                // frames and leave the reference next dangling.
                const size_t w = edges[first[v] + next++];
                if (order[w] == kUnvisited) {
                    order[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    frames.emplace_back(w, 0);
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], order[w]);
                }
                continue;
            }
            frames.pop_back();
            // Hands the finished node's low up to the one that led to it, as the return of a
            // recursive call would.
            if (!frames.empty())
                low[frames.back().first] = std::min(low[frames.back().first], low[v]);
            // Only the first visited node of a component keeps low equal to order; the others stay
            // on the stack until that one is finished.
            if (low[v] != order[v])
                continue;
            component.clear();
            size_t w = kUnvisited;
            do {
                w = stack.back();
                stack.pop_back();
                onStack[w] = false;
                component.push_back(w);
            } while (w != v);
            const auto links = edges.begin();
            // A component of one node is normally no cycle, so a node that refers to itself has to
            // be looked for among its own edges.
            const bool selfLoop = std::find(links + first[v], links + first[v + 1], v) != links + first[v + 1];
            if (component.size() > 1 || selfLoop) {
                for (size_t member : component)
                    m_nodes[member]->markDefective("is on a cycle of references through '" + m_nodes[v]->name() + "'");
            }
        }
    }
}

void CNodeMap::registerWritten(const CRegisterNode& writer, const CPortNode* port, int64_t address, int64_t length)
{
    // Held over the whole loop, so that callbacks wait until all overlapping registers are
    // handled. The writer is left out because its cache already holds what was written; the others
    // must drop theirs, hence the true.
    CLock lock(*this);
    for (CRegisterNode* reg : m_registers) {
        if (reg != &writer && reg->cacheOverlaps(port, address, length))
            changed(reg, true);
    }
}

void CNodeMap::markChanged(CNodeImpl* node)
{
    if (!node->walkMarks().changed) {
        node->walkMarks().changed = true;
        m_changed.push_back(node);
    }
}

// Works out once what a change of root touches. In nodes, the first known entries are root and
// what reads it, followed by the invalidated nodes and their readers. The result may be the shared
// scratch, which the next call can overwrite, so it must not be held across calls. Keeping results
// relies on the links staying as finish left them.
const CNodeMap::SReach& CNodeMap::reachOf(CNodeImpl* root)
{
    const auto kept = m_reaches.find(root);
    if (kept != m_reaches.end())
        return kept->second;
    SReach& reach = m_reachScratch;
    reach = SReach{};
    std::unordered_set<const CNodeImpl*> seen{root};
    reach.nodes.push_back(root);
    auto add = [&reach, &seen](CNodeImpl* node) {
        if (seen.insert(node).second)
            reach.nodes.push_back(node);
    };
    // what has a new value: root and what reads it
    size_t next = 0;
    for (; next < reach.nodes.size(); ++next) {
        for (CNodeImpl* parent : reach.nodes[next]->parents())
            add(parent);
    }
    // what the device may have changed with them: the nodes naming one as pInvalidator and the
    // features one selects
    reach.known = reach.nodes.size();
    // The bound stays at known while add appends behind it, so invalidation goes one step and does
    // not spread from one invalidated node to the next.
    for (size_t k = 0; k < reach.known; ++k) {
        for (const std::vector<CNodeImpl*>* related :
             {&reach.nodes[k]->invalidatedNodes(), &reach.nodes[k]->selectedNodes()}) {
            for (CNodeImpl* other : *related) {
                // Nodes already reached have just received a new value and are not listed as
                // invalidated, or that value would be dropped.
                if (seen.count(other) == 0) {
                    reach.invalidated.push_back(other);
                    add(other);
                }
            }
        }
    }
    // and what reads those, which is told but invalidates nothing further
    for (; next < reach.nodes.size(); ++next) {
        for (CNodeImpl* parent : reach.nodes[next]->parents())
            add(parent);
    }
    // The registers of all invalidated nodes lie in one list; with two below the first node and
    // three below the second, registersEnd is 2, 5.
    for (CNodeImpl* other : reach.invalidated) {
        appendRegistersBelow(other, reach.registers);
        reach.registersEnd.push_back(reach.registers.size());
    }
    const size_t size = reach.nodes.size() + reach.registers.size();
    // The limit covers the entries of all kept results together. A result that would exceed it
    // stays in the scratch and is worked out again at the next change.
    if (m_keptReach + size > kMaxKeptReach)
        return reach;
    m_keptReach += size;
    return m_reaches.emplace(root, std::move(reach)).first->second;
}

// With dropRootCache false, root keeps its cached value, as after a poll that has just read it;
// true is for a root whose register was overwritten through another one.
void CNodeMap::changed(CNodeImpl* root, bool dropRootCache)
{
    CLock lock(*this);
    // not reentrant: nothing below calls back into changed()
    const uint64_t walk = ++m_walk;
    const SReach& reach = reachOf(root);
    m_accessSeeds.clear();
    // These stamps must be set before the loop below, which uses them to spare registers that
    // already hold their new value.
    for (size_t k = 0; k < reach.known; ++k)
        reach.nodes[k]->walkMarks().seen = walk;
    // the values what the invalidated nodes read are read afresh, but for what this operation already
    // reached (a register just written holds its new value)
    const uint64_t below = ++m_belowWalk;  // what one of them reads is dropped once
    size_t first = 0;
    for (size_t k = 0; k < reach.invalidated.size(); ++k) {
        CNodeImpl* other = reach.invalidated[k];
        invalidateBelow(other, reach.registers.data() + first, reach.registers.data() + reach.registersEnd[k], walk,
                        below);
        first = reach.registersEnd[k];
        other->walkMarks().seen = walk;
    }
    for (CNodeImpl* node : reach.nodes) {
        node->walkMarks().seen = walk;
        markChanged(node);
        node->dropAccessMode();
        if (node != root || dropRootCache)
            node->dropCache();
    }
    // Registers dropped by invalidateBelow may be read by nodes outside this reach, whose kept
    // modes could rest on the old value.
    if (!m_accessSeeds.empty())
        dropAccessAbove(m_accessSeeds);
}

void CNodeMap::invalidateBelow(CNodeImpl* top, CRegisterNode* const* begin, CRegisterNode* const* end, uint64_t walk,
                               uint64_t below)
{
    for (CRegisterNode* const* at = begin; at != end; ++at) {
        CRegisterNode* reg = *at;
        CNodeImpl::SWalkMarks& marks = reg->walkMarks();
        // Two invalidated features reading the same register meet it twice; the second time this
        // stamp skips it.
        if (marks.below == below)
            continue;
        marks.below = below;
        // what this operation changed already holds its new value (a register just written)
        if (reg != top && (marks.seen == walk || marks.changed))
            continue;
        if (reg->dropCache())
            m_accessSeeds.push_back(reg);
    }
}

void CNodeMap::appendRegistersBelow(CNodeImpl* top, std::vector<CRegisterNode*>& registers) const
{
    std::unordered_set<const CNodeImpl*> seen;
    std::vector<CNodeImpl*> pending{top};
    std::vector<CNodeImpl*> written;
    while (!pending.empty()) {
        CNodeImpl* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        if (CRegisterNode* reg = node->views().registerNode)
            registers.push_back(reg);
        // Follows state links as well as value links, so a register behind a pIsAvailable test is
        // found too. What the node only writes is collected apart and thrown away.
        node->collectLinks(pending, written);
        written.clear();
    }
}

// Drops caches and modes from top downwards without queuing any callbacks: it forces fresh reads
// but reports no change.
void CNodeMap::invalidateTree(CNodeImpl* top)
{
    CLock lock(*this);
    const uint64_t below = ++m_belowWalk;
    std::vector<CNodeImpl*>& pending = m_belowPending;
    pending.clear();
    m_accessSeeds.clear();
    pending.push_back(top);
    while (!pending.empty()) {
        CNodeImpl* node = pending.back();
        pending.pop_back();
        if (node->walkMarks().below == below)
            continue;
        node->walkMarks().below = below;
        node->dropCache();
        // a port's mode changes with what is attached, which is a change of its own, or with the
        // application's port, which every operation asks
        if (node->views().portNode == nullptr)
            m_accessSeeds.push_back(node);
        node->collectValueLinks(pending, m_belowIgnored);
        m_belowIgnored.clear();
    }
    // Done after the walk because modes depend upwards: nodes outside this tree may read something
    // inside it.
    dropAccessAbove(m_accessSeeds);
}

void CNodeMap::valueChangedUnseen(CNodeImpl* node)
{
    // Takes no lock, so the caller must hold it. Only access modes are dropped; the node's cache
    // and the callback queue stay as they are.
    m_accessSeeds.clear();
    m_accessSeeds.push_back(node);
    dropAccessAbove(m_accessSeeds);
}

// Climbs from the seeds through the parents. A seed is always expanded, while a parent without a
// kept mode ends its branch. This relies on no node above it still keeping a mode that was
// computed through it.
void CNodeMap::dropAccessAbove(const std::vector<CNodeImpl*>& seeds)
{
    const uint64_t walk = ++m_accessWalk;
    std::vector<CNodeImpl*>& pending = m_accessPending;
    pending.clear();
    for (CNodeImpl* seed : seeds) {
        if (seed->walkMarks().access != walk) {
            seed->walkMarks().access = walk;
            seed->dropAccessMode();
            pending.push_back(seed);
        }
    }
    while (!pending.empty()) {
        CNodeImpl* node = pending.back();
        pending.pop_back();
        for (CNodeImpl* parent : node->parents()) {
            CNodeImpl::SWalkMarks& marks = parent->walkMarks();
            if (marks.access == walk)
                continue;
            // Stamped before the test, so a parent reached over several paths is looked at once
            // per walk.
            marks.access = walk;
            if (!parent->accessModeKnown())
                continue;
            parent->dropAccessMode();
            pending.push_back(parent);
        }
    }
}

void CNodeMap::GetNodes(node_vector& Nodes) const
{
    // Appends in the order of loading and leaves what the caller's list already holds.
    Nodes.reserve(Nodes.size() + m_nodes.size());
    for (const auto& node : m_nodes)
        Nodes.push_back(node.get());
}

INode* CNodeMap::GetNode(const gcstring& Name) const
{
    std::string_view name = Name.str();
    // At most one prefix is taken off, and it does not narrow the search: Std::Gain and Cust::Gain
    // both find Gain. For a name shorter than the prefix, substr gives what there is and the
    // comparison fails.
    for (std::string_view prefix : {"Std::", "Cust::"}) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    return find(name);
}

void CNodeMap::checkPortModes() noexcept
{
    bool moved = false;
    for (auto& [port, mode] : m_portModes) {
        EAccessMode now = _UndefinedAccesMode;
        try {
            now = port->applicationMode();
        } catch (...) {
            // asked again by the nodes, which report what it throws
        }
        // An undefined mode counts as moved even when it was undefined before, so while a port
        // keeps throwing, modes are computed afresh in each outermost operation.
        moved = moved || now != mode || now == _UndefinedAccesMode;
        mode = now;
    }
    if (moved) {
        // Any node may depend on the port through a long chain, so all modes go, without a walk.
        for (const auto& node : m_nodes)
            node->dropAccessMode();
    }
}

void CNodeMap::recordPortModes()
{
    // Rebuilt from scratch after each Connect. The entries start undefined, so the check below
    // drops all modes once, and with no connected port the list stays empty and CLock skips the
    // check.
    m_portModes.clear();
    for (CPortNode* port : m_ports) {
        if (port->connected())
            m_portModes.emplace_back(port, _UndefinedAccesMode);
    }
    checkPortModes();
}

void CNodeMap::InvalidateNodes() const
{
    // Clears caches and modes but queues nothing, so no callbacks fire from here.
    CLock lock(*this);
    for (const auto& node : m_nodes) {
        node->dropCache();
        node->dropAccessMode();
    }
}

bool CNodeMap::Connect(IPort* pPort, const gcstring& PortName) const
{
    // A missing name and a node that is not a port both give null here, hence false. The name must
    // match exactly, since find, unlike GetNode, strips no prefix.
    auto* port = dynamic_cast<CPortNode*>(find(PortName.str()));
    if (port == nullptr)
        return false;
    CLock lock(*this);
    port->connect(pPort);
    // Cached values came through the former connection and must go before anything is read through
    // the new one.
    InvalidateNodes();
    const_cast<CNodeMap*>(this)->recordPortModes();
    return true;
}

bool CNodeMap::Connect(IPort* pPort) const
{
    // A node with the device's name decides alone: if it is not a port, the result is false and
    // the other ports are not tried.
    if (find(m_deviceName) != nullptr)
        return Connect(pPort, gcstring(m_deviceName));
    CLock lock(*this);
    bool connected = false;
    for (CPortNode* port : m_ports) {
        if (!port->isChunkPort() && !port->isEventPort()) {
            port->connect(pPort);
            connected = true;
        }
    }
    InvalidateNodes();
    const_cast<CNodeMap*>(this)->recordPortModes();
    return connected;
}

void CNodeMap::Poll(int64_t ElapsedTime)
{
    if (ElapsedTime <= 0)
        return;
    CLock lock(*this);
    for (CNodeImpl* node : m_polled) {
        SPollState& state = m_poll[node];
        // Subtracting avoids the overflow that adding the times could cause. With a polling time
        // of 1000 and 700 elapsed, 200 < 300 only raises the sum to 900; another 200 makes the
        // node due. The count then restarts at 0 and the surplus of 100 is not carried over.
        if (ElapsedTime < node->GetPollingTime() - state.elapsedMs) {
            state.elapsedMs += ElapsedTime;
            continue;
        }
        state.elapsedMs = 0;
        node->InvalidateNode();
        bool readable = false;
        std::string text;
        try {
            text = node->ToString(false, true).str();
            readable = true;
        } catch (const std::exception&) {
            // unreadable now (not available, the device refused): a state of its own, compared below
        }
        // The first poll has nothing to compare with and reports a change. Failing twice in a row
        // is no change, as text is empty both times.
        if (state.known && readable == state.readable && text == state.text)
            continue;
        state.known = true;
        state.readable = readable;
        state.text = std::move(text);
        // The cache is kept because it was read just now; the callbacks wait until the lock is
        // released after the loop.
        changed(node, false);
    }
}

}  // namespace GenApi_3_0::Detail
