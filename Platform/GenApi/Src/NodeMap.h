// CNodeMap: the node map a description builds; owns its nodes and routes invalidation between them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "GenApi/Interfaces.h"
#include "GenApi/Src/Formula.h"

namespace GenApi_3_0::Detail {

class CNodeImpl;
class CPortNode;
class CRegisterNode;

// Owns:      every node of one description, for its whole life, and the callbacks registered on them.
// Calls in:  thread-safe. Every operation of the map and of its nodes that reads or changes state runs
//            under m_mutex, held recursively through CLock (one lock per map), so application threads,
//            the frame path (chunk adapter), the message thread (event adapter) and the poller may call
//            at once.
// Calls out: node callbacks. cbPostInsideLock callbacks run on the thread whose operation changed the
//            nodes, when its outermost CLock ends, still holding m_mutex; cbPostOutsideLock ones right
//            after m_mutex is released. Each changed node's callbacks run once per outermost operation,
//            whatever number of paths reached it.
// Locks:     m_mutex, then the callback registry's mutex; never the other way round.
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
    // Room for about that many nodes, so that adding them moves nothing.
    void reserve(size_t nodes);
    // Takes the node; false when its name is taken, and the node stays with the caller then.
    bool add(std::unique_ptr<CNodeImpl>& node);
    CNodeImpl* find(std::string_view name) const;
    const std::vector<std::unique_ptr<CNodeImpl>>& nodes() const { return m_nodes; }
    // Resolves references, breaks cycles and builds the reverse links; run once after every add.
    void finish();
    void setDeviceName(std::string deviceName) { m_deviceName = std::move(deviceName); }

    // --- loading, while finish resolves: descriptions repeat formulas over the same names, so each is
    // compiled once. Null when this key was not compiled yet.
    const CFormula* compiledFormula(const std::string& key) const;
    void keepCompiledFormula(std::string key, const CFormula& formula);

    // --- used by nodes
    const std::string& deviceName() const { return m_deviceName; }
    // A register wrote [address, address + length) through port: other registers' cached copies of
    // those bytes are dropped.
    void registerWritten(const CRegisterNode& writer, const CPortNode* port, int64_t address, int64_t length);

    // Takes the map's lock for one operation; the outermost one fires the callbacks of the nodes its
    // operation changed before it releases the lock.
    class CLock
    {
    public:
        explicit CLock(const CNodeMap& map);
        ~CLock();
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;

    private:
        CNodeMap& m_map;
    };

    // Records that root changed (written, re-read by a poll, or fed by a chunk or an event). Root and
    // every node that reads it, transitively, have new values: they drop their cached values (root
    // keeps its own unless dropRootCache) and access modes, and are marked for their callbacks. The
    // nodes that name one of those as pInvalidator, and the features one of them selects, may have
    // been changed by the device: the values they read are dropped, and they and what reads them are
    // marked too; being only invalidated, they pass nothing on through their own invalidators or
    // selections. Every node whose access mode may depend on a dropped value drops it. Runs under
    // the lock.
    void changed(CNodeImpl* root, bool dropRootCache);
    // InvalidateNode of top: the values top reads are dropped, and the access modes of top, of what
    // it reads and of what reads any of them are asked afresh (a port asks the application's again).
    void invalidateTree(CNodeImpl* top);
    // Under the lock: a register that was read afresh now holds other bytes than it had kept, so the
    // access modes computed from them are dropped.
    void valueChangedUnseen(CNodeImpl* node);

    // An access mode computed while this count moves is not kept: something it was computed from
    // can change without a change walk (a NoCache register read, a failed evaluation). Under the lock.
    uint64_t uncertainCount() const { return m_uncertain; }
    void noteUncertain() const { ++m_uncertain; }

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
    // Re-reads each node whose PollingTime has passed since it was last polled (IgnoreCache). Its
    // callbacks, and those of the nodes depending on it, fire when the value text differs from the
    // one the previous poll read, when the node became readable or unreadable, and on the first poll
    // of the node (no earlier value is known). A read that fails counts as unreadable; nothing throws.
    void Poll(int64_t ElapsedTime) override;
    uint64_t GetNumNodes() const override { return m_nodes.size(); }

private:
    struct SPollState
    {
        int64_t elapsedMs = 0;
        bool known = false;
        bool readable = false;
        std::string text;
    };

    // What a change of root reaches (changed's description): found once per root, as the links
    // never change, and kept while the kept ones stay below kMaxKeptReach nodes in all.
    struct SReach
    {
        std::vector<CNodeImpl*> nodes;  // root and what reads it (the first known), then the rest
        size_t known = 0;
        std::vector<CNodeImpl*> invalidated;  // the nodes invalidated, in the order they are reached
        // the registers each of those reads, its conditions' included: invalidated[k]'s end at
        // registersEnd[k]
        std::vector<CRegisterNode*> registers;
        std::vector<size_t> registersEnd;
    };
    static constexpr size_t kMaxKeptReach = 256 * 1024;
    const SReach& reachOf(CNodeImpl* root);

    // Over the links by index: those of node k are edges[first[k] .. first[k + 1]).
    void breakCycles(const std::vector<size_t>& first, const std::vector<size_t>& edges);
    // The outermost CLock's end, the lock still held: fires the cbPostInsideLock callbacks of what
    // changed (rounds of them, as callbacks change nodes too) and returns the cbPostOutsideLock ones.
    std::vector<std::shared_ptr<CNodeCallback>> fireInsideLock();
    // One CLock less; the last releases m_mutex.
    void release();
    // Asks each connected application port for its mode at the start of every outermost operation:
    // nodes keep the modes computed from them, so a port that changed drops them all.
    void checkPortModes() noexcept;
    void recordPortModes();
    void markChanged(CNodeImpl* node);
    // Drops the cached values of the registers [begin, end) that top reads, but for those the change
    // walk walk reached, those the current operation changed, and those this walk's invalidation
    // below already reached; the registers that held a value go to m_accessSeeds.
    void invalidateBelow(CNodeImpl* top, CRegisterNode* const* begin, CRegisterNode* const* end, uint64_t walk,
                         uint64_t below);
    // The registers top reads, its conditions' included, itself too when it is one.
    void appendRegistersBelow(CNodeImpl* top, std::vector<CRegisterNode*>& registers) const;
    // Drops the access modes of the seeds and of what reads them, transitively. A node whose mode is
    // not kept is not passed: what reads it computed its own with it, so keeps none either.
    void dropAccessAbove(const std::vector<CNodeImpl*>& seeds);

    std::string m_deviceName;
    std::vector<std::unique_ptr<CNodeImpl>> m_nodes;
    std::unordered_map<std::string, CFormula> m_compiledFormulas;  // during finish only
    // the nodes by name, open addressing over a power-of-two table at most half full: a description's
    // links are resolved by name, thousands per map; the views are of the nodes' own names
    struct SNameSlot
    {
        size_t hash = 0;
        std::string_view name;
        CNodeImpl* node = nullptr;
    };
    std::vector<SNameSlot> m_byName;
    size_t m_named = 0;
    void growNames(size_t nodes);
    std::vector<CRegisterNode*> m_registers;
    std::vector<CPortNode*> m_ports;
    std::vector<CNodeImpl*> m_polled;

    mutable std::mutex m_mutex;
    // the thread holding m_mutex, or none: written only by that thread while it holds it, so a thread
    // reading its own id there holds the lock
    mutable std::atomic<std::thread::id> m_owner{};
    mutable int m_lockDepth = 0;                              // guarded by m_mutex
    mutable int m_depth = 0;                                  // guarded by m_mutex
    std::unordered_map<const CNodeImpl*, SPollState> m_poll;  // guarded by m_mutex
    std::vector<CNodeImpl*> m_changed;                        // guarded by m_mutex; in the order they changed
    std::vector<CNodeImpl*> m_firingBatch;                    // guarded by m_mutex; the round being fired
    bool m_firing = false;                                    // guarded by m_mutex
    // the graph walks' state, reused so that a write allocates nothing; guarded by m_mutex
    uint64_t m_walk = 0;
    uint64_t m_belowWalk = 0;
    std::vector<CNodeImpl*> m_belowPending;
    std::vector<CNodeImpl*> m_belowIgnored;
    std::unordered_map<const CNodeImpl*, SReach> m_reaches;
    size_t m_keptReach = 0;
    SReach m_reachScratch;  // a reach not kept
    uint64_t m_accessWalk = 0;
    std::vector<CNodeImpl*> m_accessSeeds;
    std::vector<CNodeImpl*> m_accessPending;
    mutable uint64_t m_uncertain = 0;  // guarded by m_mutex
    // the ports connected to the application's, with the mode each gave last; guarded by m_mutex
    std::vector<std::pair<CPortNode*, EAccessMode>> m_portModes;
};

}  // namespace GenApi_3_0::Detail
