#include "GenApi/Src/NodeMap.h"

#include <algorithm>
#include <unordered_set>

#include "GenApi/GCException.h"
#include "GenApi/Src/CallbackRegistry.h"
#include "GenApi/Src/Node.h"
#include "GenApi/Src/RegisterNodes.h"
#include "GenApi/Src/StructureNodes.h"

namespace GenApi_3_0::Detail {

CNodeMap::CDepthGuard::CDepthGuard(const CNodeMap& map)
    : m_map(map)
{
    if (++m_map.m_depth > kMaxEvaluationDepth) {
        --m_map.m_depth;
        throw RUNTIME_EXCEPTION("evaluation goes deeper than %d nodes", kMaxEvaluationDepth);
    }
}

CNodeMap::CNodeMap(std::string deviceName)
    : m_deviceName(std::move(deviceName))
{}

CNodeMap::~CNodeMap()
{
    CCallbackRegistry::instance().removeMap(this);
}

bool CNodeMap::add(std::unique_ptr<CNodeImpl> node)
{
    if (!m_byName.emplace(node->name(), node.get()).second)
        return false;
    if (auto* reg = dynamic_cast<CRegisterNode*>(node.get()))
        m_registers.push_back(reg);
    if (auto* port = dynamic_cast<CPortNode*>(node.get()))
        m_ports.push_back(port);
    m_nodes.push_back(std::move(node));
    return true;
}

CNodeImpl* CNodeMap::find(const std::string& name) const
{
    const auto it = m_byName.find(name);
    return it != m_byName.end() ? it->second : nullptr;
}

void CNodeMap::finish()
{
    for (const auto& node : m_nodes)
        node->resolve();
    breakCycles();

    std::vector<CNodeImpl*> reading;
    std::vector<CNodeImpl*> writing;
    for (const auto& node : m_nodes) {
        reading.clear();
        writing.clear();
        node->collectLinks(reading, writing);
        reading.insert(reading.end(), writing.begin(), writing.end());
        std::sort(reading.begin(), reading.end());
        reading.erase(std::unique(reading.begin(), reading.end()), reading.end());
        for (CNodeImpl* child : reading)
            child->addParent(node.get());
        for (const SLink& link : node->invalidators())
            link.node->addInvalidated(node.get());
        for (const SLink& link : node->selected())
            link.node->addSelecting(node.get());
        if (node->GetPollingTime() > 0)
            m_polled.push_back(node.get());
    }

    // features: what the category Root reaches through pFeature
    std::unordered_set<CNodeImpl*> seen;
    std::vector<CNodeImpl*> pending;
    if (CNodeImpl* root = find("Root"))
        pending.push_back(root);
    while (!pending.empty()) {
        CNodeImpl* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        node->setFeature();
        if (auto* category = dynamic_cast<CCategoryNode*>(node))
            pending.insert(pending.end(), category->features().begin(), category->features().end());
    }
}

// Every node on a cycle of value links would evaluate forever: Tarjan's strongly connected
// components, iteratively (a description can hold long chains), mark them unusable.
void CNodeMap::breakCycles()
{
    const size_t count = m_nodes.size();
    std::unordered_map<const CNodeImpl*, size_t> indexOf;
    indexOf.reserve(count);
    for (size_t k = 0; k < count; ++k)
        indexOf.emplace(m_nodes[k].get(), k);
    std::vector<std::vector<size_t>> edges(count);
    std::vector<CNodeImpl*> reading;
    std::vector<CNodeImpl*> writing;
    for (size_t k = 0; k < count; ++k) {
        reading.clear();
        writing.clear();
        m_nodes[k]->collectLinks(reading, writing);
        for (const std::vector<CNodeImpl*>* list : {&reading, &writing}) {
            for (const CNodeImpl* child : *list)
                edges[k].push_back(indexOf.at(child));
        }
    }

    constexpr size_t kUnvisited = static_cast<size_t>(-1);
    std::vector<size_t> order(count, kUnvisited);
    std::vector<size_t> low(count, 0);
    std::vector<bool> onStack(count, false);
    std::vector<size_t> stack;
    std::vector<std::pair<size_t, size_t>> frames;  // node, next edge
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
            if (next < edges[v].size()) {
                const size_t w = edges[v][next++];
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
            if (!frames.empty())
                low[frames.back().first] = std::min(low[frames.back().first], low[v]);
            if (low[v] != order[v])
                continue;
            std::vector<size_t> component;
            size_t w = kUnvisited;
            do {
                w = stack.back();
                stack.pop_back();
                onStack[w] = false;
                component.push_back(w);
            } while (w != v);
            const bool selfLoop = std::find(edges[v].begin(), edges[v].end(), v) != edges[v].end();
            if (component.size() > 1 || selfLoop) {
                for (size_t member : component)
                    m_nodes[member]->markDefective("is on a cycle of references through '" + m_nodes[v]->name() + "'");
            }
        }
    }
}

void CNodeMap::registerWritten(const CRegisterNode& writer, const CPortNode* port, int64_t address, int64_t length)
{
    for (CRegisterNode* reg : m_registers) {
        if (reg != &writer && reg->cacheOverlaps(port, address, length))
            reg->dropCache();
    }
}

void CNodeMap::GetNodes(node_vector& Nodes) const
{
    Nodes.reserve(Nodes.size() + m_nodes.size());
    for (const auto& node : m_nodes)
        Nodes.push_back(node.get());
}

INode* CNodeMap::GetNode(const gcstring& Name) const
{
    std::string name = Name.str();
    for (const char* prefix : {"Std::", "Cust::"}) {
        const size_t length = std::char_traits<char>::length(prefix);
        if (name.compare(0, length, prefix) == 0) {
            name.erase(0, length);
            break;
        }
    }
    return find(name);
}

void CNodeMap::InvalidateNodes() const
{
    for (const auto& node : m_nodes)
        node->dropCache();
}

bool CNodeMap::Connect(IPort* pPort, const gcstring& PortName) const
{
    auto* port = dynamic_cast<CPortNode*>(find(PortName.str()));
    if (port == nullptr)
        return false;
    port->connect(pPort);
    InvalidateNodes();
    return true;
}

bool CNodeMap::Connect(IPort* pPort) const
{
    if (find(m_deviceName) != nullptr)
        return Connect(pPort, gcstring(m_deviceName));
    bool connected = false;
    for (CPortNode* port : m_ports) {
        if (!port->isChunkPort() && !port->isEventPort()) {
            port->connect(pPort);
            connected = true;
        }
    }
    InvalidateNodes();
    return connected;
}

void CNodeMap::Poll(int64_t ElapsedTime)
{
    if (ElapsedTime <= 0)
        return;
    for (CNodeImpl* node : m_polled) {
        int64_t& elapsed = m_pollElapsed[node];
        elapsed += ElapsedTime;
        if (elapsed >= node->GetPollingTime()) {
            elapsed = 0;
            node->InvalidateNode();
        }
    }
}

}  // namespace GenApi_3_0::Detail
