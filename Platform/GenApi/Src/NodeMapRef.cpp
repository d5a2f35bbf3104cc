/*
 * Holds a node map for its user and forwards calls to it through checked(), which throws an access
 * exception naming the device while no map is attached.
 */
#include "GenApi/NodeMapRef.h"

#include "GenApi/GCException.h"

namespace GenApi_3_0 {

CNodeMapRef::CNodeMapRef(const gcstring& DeviceName)
    : m_deviceName(DeviceName)
{}

CNodeMapRef::CNodeMapRef(INodeMap* pNodeMap, const gcstring& DeviceName)
    : m_deviceName(DeviceName)
{
    _Attach(pNodeMap);
}

// Takes over the map: m_owner holds it and _Ptr is the plain pointer calls go through, so both
// must change together.
void CNodeMapRef::_Attach(INodeMap* pNodeMap)
{
    m_owner.reset(pNodeMap);
    _Ptr = pNodeMap;
}

void CNodeMapRef::_Destroy()
{
    // Clearing _Ptr as well makes later calls throw instead of following a stale pointer.
    m_owner.reset();
    _Ptr = nullptr;
}

INodeMap& CNodeMapRef::checked() const
{
    if (_Ptr == nullptr)
        throw ACCESS_EXCEPTION("the node map reference '%s' holds no node map", m_deviceName.c_str());
    return *_Ptr;
}

void CNodeMapRef::_GetNodes(node_vector& Nodes) const
{
    checked().GetNodes(Nodes);
}
INode* CNodeMapRef::_GetNode(const gcstring& Name) const
{
    return checked().GetNode(Name);
}
bool CNodeMapRef::_Connect(IPort* pPort, const gcstring& PortName) const
{
    return checked().Connect(pPort, PortName);
}
bool CNodeMapRef::_Connect(IPort* pPort) const
{
    return checked().Connect(pPort);
}
void CNodeMapRef::_Poll(int64_t ElapsedTime)
{
    checked().Poll(ElapsedTime);
}
void CNodeMapRef::_InvalidateNodes() const
{
    checked().InvalidateNodes();
}

}  // namespace GenApi_3_0
