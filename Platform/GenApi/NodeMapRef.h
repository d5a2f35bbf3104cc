// CNodeMapRef: a counted reference to one node map, with its device name.
#pragma once

#include <memory>

#include "GenApi/Interfaces.h"

namespace GenApi_3_0 {

// Copies share the node map; the last reference deletes it. Every operation on a reference that
// holds no node map throws AccessException, except _Attach, _Destroy, _GetDeviceName and the tests
// of _Ptr. Several threads may call one reference at once, except _Attach and _Destroy, which must
// not overlap another call on it; the node map it holds is thread-safe.
class CNodeMapRef
{
public:
    explicit CNodeMapRef(const gcstring& DeviceName = "Device");
    // Takes ownership of pNodeMap (null leaves the reference empty).
    CNodeMapRef(INodeMap* pNodeMap, const gcstring& DeviceName = "Device");
    CNodeMapRef(const CNodeMapRef& other) = default;
    CNodeMapRef& operator=(const CNodeMapRef& other) = default;
    ~CNodeMapRef() = default;

    // Takes ownership of pNodeMap, dropping this reference's share of the previous one.
    void _Attach(INodeMap* pNodeMap);
    void _Destroy();

    void _GetNodes(node_vector& Nodes) const;
    // Null when absent.
    INode* _GetNode(const gcstring& Name) const;
    // See INodeMap::Connect; the port is kept (not owned) and must outlive the node map's use of it.
    bool _Connect(IPort* pPort, const gcstring& PortName) const;
    bool _Connect(IPort* pPort) const;
    void _Poll(int64_t ElapsedTime);
    void _InvalidateNodes() const;
    gcstring _GetDeviceName() const { return m_deviceName; }

    operator INodeMap*() const { return _Ptr; }

    // The node map, null when the reference holds none. Read it; change it only through _Attach.
    INodeMap* _Ptr = nullptr;

private:
    INodeMap& checked() const;

    gcstring m_deviceName;
    std::shared_ptr<INodeMap> m_owner;
};

}  // namespace GenApi_3_0
