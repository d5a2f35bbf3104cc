/*
 * Passes subscription calls for connection, parameter, stream and message-channel events to one
 * shared CInternalEventManager and returns its result as it comes. Each event has a plain form and
 * an Ex form that also carries a user pointer; both go to the manager's method of the same name.
 * There is no lock, list or check at this level, so how duplicates, unknown procs and concurrent
 * calls are treated is decided by the manager alone.
 */
#include "GenICam/Src/Interface/EventSubscribe.h"

#include "GenICam/Src/InternalEventManager.h"

namespace Vorna {
namespace GenICam {

IEventSubscribe::~IEventSubscribe() = default;

CEventSubscribe::CEventSubscribe(const Memory::TSharedPtr<CInternalEventManager>& manager)
    : m_manager(manager)
{}

// Unsubscribes nothing itself: it only gives up this object's share of the manager. Procs
// registered through it are not withdrawn here while others still hold the manager.
CEventSubscribe::~CEventSubscribe() = default;

bool CEventSubscribe::subscribeConnectArgs(const ConnectProc& proc)
{
    return m_manager->subscribeConnectArgs(proc);
}

bool CEventSubscribe::unsubscribeConnectArgs(const ConnectProc& proc)
{
    return m_manager->unsubscribeConnectArgs(proc);
}

bool CEventSubscribe::subscribeParamUpdate(const ParamUpdateProc& proc)
{
    return m_manager->subscribeParamUpdate(proc);
}

bool CEventSubscribe::unsubscribeParamUpdate(const ParamUpdateProc& proc)
{
    return m_manager->unsubscribeParamUpdate(proc);
}

bool CEventSubscribe::subscribeStreamArg(const StreamProc& proc)
{
    return m_manager->subscribeStreamArg(proc);
}

bool CEventSubscribe::unsubscribeStreamArg(const StreamProc& proc)
{
    return m_manager->unsubscribeStreamArg(proc);
}

bool CEventSubscribe::subscribeConnectArgsEx(const ConnectProcEx& proc, void* user)
{
    return m_manager->subscribeConnectArgsEx(proc, user);
}

// Both proc and user are handed on, so the manager can tell apart subscriptions that share a proc
// but differ in user.
bool CEventSubscribe::unsubscribeConnectArgsEx(const ConnectProcEx& proc, void* user)
{
    return m_manager->unsubscribeConnectArgsEx(proc, user);
}

bool CEventSubscribe::subscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user)
{
    return m_manager->subscribeParamUpdateEx(proc, user);
}

bool CEventSubscribe::unsubscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user)
{
    return m_manager->unsubscribeParamUpdateEx(proc, user);
}

bool CEventSubscribe::subscribeStreamArgEx(const StreamProcEx& proc, void* user)
{
    return m_manager->subscribeStreamArgEx(proc, user);
}

bool CEventSubscribe::unsubscribeStreamArgEx(const StreamProcEx& proc, void* user)
{
    return m_manager->unsubscribeStreamArgEx(proc, user);
}

bool CEventSubscribe::subscribeMsgChannel(const MsgChannelProc& proc)
{
    return m_manager->subscribeMsgChannel(proc);
}

bool CEventSubscribe::unsubscribeMsgChannel(const MsgChannelProc& proc)
{
    return m_manager->unsubscribeMsgChannel(proc);
}

bool CEventSubscribe::subscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user)
{
    return m_manager->subscribeMsgChannelEx(proc, user);
}

bool CEventSubscribe::unsubscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user)
{
    return m_manager->unsubscribeMsgChannelEx(proc, user);
}

// The size is not range-checked here; zero and negative values reach the manager too.
bool CEventSubscribe::setMaxEventMsgQSize(int size)
{
    return m_manager->setMaxEventMsgQSize(size);
}

}  // namespace GenICam
}  // namespace Vorna
