// CNodeMap: the node map a description builds; owns its nodes and routes invalidation between them.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "GenApi/Interfaces.h"

namespace GenApi_3_0::Detail {

class CNodeImpl;
class CPortNode;
class CRegisterNode;

// Owns:     every node of one description, for its whole life.
// Calls in: not thread-safe; one caller at a time (see Interfaces.h).
class CNodeMap final : public INodeMap
{
public:
    // Hops from node to node in one evaluation before it is refused: a bound on stack use that
    // no real description comes near.
    static constexpr int kMaxEvaluationDepth = 128;

    explicit CNodeMap(std::string deviceName);
    ~CNodeMap() override;
    CNodeMap(const CNodeMap&) = delete;
    CNodeMap& operator=(const CNodeMap&) = delete;

    // --- building (XmlLoader)
    // False when the name is taken; the node is dropped then.
    bool add(std::unique_ptr<CNodeImpl> node);
    CNodeImpl* find(const std::string& name) const;
    const std::vector<std::unique_ptr<CNodeImpl>>& nodes() const { return m_nodes; }
    // Resolves references, breaks cycles and builds the reverse links; run once after every add.
    void finish();
    void setDeviceName(std::string deviceName) { m_deviceName = std::move(deviceName); }

    // --- used by nodes
    const std::string& deviceName() const { return m_deviceName; }
    // A register wrote [address, address + length) through port: other registers' cached copies of
    // those bytes are dropped.
    void registerWritten(const CRegisterNode& writer, const CPortNode* port, int64_t address, int64_t length);

    // Counts one hop of an evaluation; throws when the chain is too deep.
    class CDepthGuard
    {
    public:
        explicit CDepthGuard(const CNodeMap& map);
        ~CDepthGuard() { --m_map.m_depth; }
        CDepthGuard(const CDepthGuard&) = delete;
        CDepthGuard& operator=(const CDepthGuard&) = delete;

    private:
        const CNodeMap& m_map;
    };

    // --- INodeMap
    void GetNodes(node_vector& Nodes) const override;
    INode* GetNode(const gcstring& Name) const override;
    void InvalidateNodes() const override;
    bool Connect(IPort* pPort, const gcstring& PortName) const override;
    bool Connect(IPort* pPort) const override;
    gcstring GetDeviceName() const override { return gcstring(m_deviceName); }
    void Poll(int64_t ElapsedTime) override;
    uint64_t GetNumNodes() const override { return m_nodes.size(); }

private:
    void breakCycles();

    std::string m_deviceName;
    std::vector<std::unique_ptr<CNodeImpl>> m_nodes;
    std::unordered_map<std::string, CNodeImpl*> m_byName;
    std::vector<CRegisterNode*> m_registers;
    std::vector<CPortNode*> m_ports;
    std::vector<CNodeImpl*> m_polled;
    std::unordered_map<const CNodeImpl*, int64_t> m_pollElapsed;
    mutable int m_depth = 0;
};

}  // namespace GenApi_3_0::Detail
