// CInternalEventManager: one camera's event subscriptions, handed to the event hub for the camera's
// device wrapper; subscriptions with a user pointer go through records in one process-wide list.
#pragma once

#include <memory>

#include <Infra/Function.h>
#include <Infra/SharedPtr.h>

#include "GenICam/EventArgs.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// Calls in:  any thread. Subscriptions outlive this object: its destructor withdraws nothing.
// Calls out: the event hub; never under the record list's lock.
// Every operation is false (logged "param invalid.") without implementation; a camera without device
// wrapper makes every subscription fail in the hub.
class CInternalEventManager
{
public:
    using ConnectProc = Infra::TFunction1<void, const SConnectArg&>;
    using ParamUpdateProc = Infra::TFunction1<void, const SParamUpdataArg&>;
    using StreamProc = Infra::TFunction1<void, const SStreamArg&>;
    using MsgChannelProc = Infra::TFunction1<void, const SMsgChannelArg&>;
    using ConnectProcEx = Infra::TFunction2<void, const SConnectArg&, void*>;
    using ParamUpdateProcEx = Infra::TFunction2<void, const SParamUpdataArg&, void*>;
    using StreamProcEx = Infra::TFunction2<void, const SStreamArg&, void*>;
    using MsgChannelProcEx = Infra::TFunction2<void, const SMsgChannelArg&, void*>;

    // A null camera, or one without implementation, logs "camera is invalid." and subscribes nothing.
    explicit CInternalEventManager(const Memory::TSharedPtr<CInternalCamera>& camera);
    ~CInternalEventManager();
    CInternalEventManager(const CInternalEventManager&) = delete;
    CInternalEventManager& operator=(const CInternalEventManager&) = delete;

    bool subscribeConnectArgs(const ConnectProc& proc);
    bool unsubscribeConnectArgs(const ConnectProc& proc);
    bool subscribeParamUpdate(const ParamUpdateProc& proc);
    bool unsubscribeParamUpdate(const ParamUpdateProc& proc);
    bool subscribeStreamArg(const StreamProc& proc);
    bool unsubscribeStreamArg(const StreamProc& proc);
    // On success opens message channel 0 of the device, which stays open after an unsubscribe.
    bool subscribeMsgChannel(const MsgChannelProc& proc);
    bool unsubscribeMsgChannel(const MsgChannelProc& proc);

    // A (function, user) pair is subscribed once per kind across all cameras ("the proc has already been
    // attached."); user is passed back with every call. An unsubscribe returns after a call running on
    // another thread has ended; the record is freed after the last call that uses it.
    bool subscribeConnectArgsEx(const ConnectProcEx& proc, void* user);
    bool unsubscribeConnectArgsEx(const ConnectProcEx& proc, void* user);
    bool subscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user);
    bool unsubscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user);
    bool subscribeStreamArgEx(const StreamProcEx& proc, void* user);
    bool unsubscribeStreamArgEx(const StreamProcEx& proc, void* user);
    bool subscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user);
    bool unsubscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user);

    // The hub's parameter-update queue capacity, process-wide; always true.
    bool setMaxEventMsgQSize(int size);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
