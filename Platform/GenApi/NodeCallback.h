// Callbacks on node changes: the callback objects, and Register/Deregister by handle.
// A callback runs on the thread whose operation changed its node (a write, a poll, a chunk or event
// adapter), once per outermost operation: cbPostInsideLock ones still under the node map's lock,
// cbPostOutsideLock ones right after it is released. An exception a callback throws is dropped.
#pragma once

#include "GenApi/Interfaces.h"

namespace GenApi_3_0 {

// One registration of a change callback on one node. The node owns it once registered.
class CNodeCallback
{
public:
    CNodeCallback(INode* pNode, ECallbackType CallbackType)
        : m_pNode(pNode)
        , m_callbackType(CallbackType)
    {}
    virtual ~CNodeCallback() = default;
    CNodeCallback(const CNodeCallback&) = delete;
    CNodeCallback& operator=(const CNodeCallback&) = delete;

    // Runs the callback when its type matches the phase the node map is in.
    virtual void operator()(ECallbackType CallbackType) const = 0;
    virtual void Destroy() { delete this; }
    INode* GetNode() const { return m_pNode; }
    ECallbackType GetCallbackType() const { return m_callbackType; }

private:
    INode* m_pNode;
    ECallbackType m_callbackType;
};

// Calls client.*member(node). The client is borrowed and must outlive the registration.
template <class TClient, class TMember>
class Member_NodeCallback : public CNodeCallback
{
public:
    Member_NodeCallback(INode* pNode, TClient& client, TMember member, ECallbackType CallbackType)
        : CNodeCallback(pNode, CallbackType)
        , m_client(client)
        , m_member(member)
    {}
    void operator()(ECallbackType CallbackType) const override
    {
        if (m_member != nullptr && CallbackType == GetCallbackType())
            (m_client.*m_member)(GetNode());
    }

private:
    TClient& m_client;
    TMember m_member;
};

// Calls function(node).
template <class TFunction>
class Function_NodeCallback : public CNodeCallback
{
public:
    Function_NodeCallback(INode* pNode, const TFunction& function, ECallbackType CallbackType)
        : CNodeCallback(pNode, CallbackType)
        , m_function(function)
    {}
    void operator()(ECallbackType CallbackType) const override
    {
        if (CallbackType == GetCallbackType())
            m_function(GetNode());
    }

private:
    TFunction m_function;
};

template <class TClient, class TMember>
CNodeCallback* make_NodeCallback(INode* pNode, TClient& client, TMember member, ECallbackType CallbackType)
{
    return new Member_NodeCallback<TClient, TMember>(pNode, client, member, CallbackType);
}

template <class TFunction>
CNodeCallback* make_NodeCallback(INode* pNode, TFunction function, ECallbackType CallbackType)
{
    return new Function_NodeCallback<TFunction>(pNode, function, CallbackType);
}

// Registers client.*member(node) on the node; returns the handle for Deregister.
template <class TClient, class TMember>
CallbackHandleType Register(INode* pNode, TClient& client, TMember member,
                            ECallbackType CallbackType = cbPostInsideLock)
{
    return pNode->RegisterCallback(make_NodeCallback(pNode, client, member, CallbackType));
}

template <class TFunction>
CallbackHandleType Register(INode* pNode, TFunction function, ECallbackType CallbackType = cbPostInsideLock)
{
    return pNode->RegisterCallback(make_NodeCallback(pNode, function, CallbackType));
}

// Removes and deletes the callback with that handle, wherever it is registered. False for a
// handle that is unknown, already removed, or whose node map is gone. Thread-safe: it takes the
// node map's lock, so once it returns no cbPostInsideLock call of that callback runs on another
// thread (a cbPostOutsideLock call already under way may still finish). Not to be called while the
// node map is destroyed on another thread, nor while holding a lock that a callback of the map takes.
bool Deregister(CallbackHandleType hCallback);

}  // namespace GenApi_3_0
